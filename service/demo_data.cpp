// The demo account of a first start: balance and prices, sender numbers, an address book with
// groups, saved messages and some history.
#include "service.h"
#include "util.h"

#include <cstdio>
#include <random>

namespace svc {

namespace {

const char *const kSurnames[] = {"김", "이", "박", "최", "정", "강", "조", "윤",
                                 "장", "임", "한", "오", "서", "신", "권"};
const char *const kGiven[] = {"민준", "서연", "도윤", "지우", "하준", "서윤", "시우", "하은", "주원", "지민",
                              "예준", "수아", "건우", "지아", "현우", "윤서", "우진", "채원", "선우", "다은"};
const char *const kMemos[] = {"정기 고객", "신규 가입", "이벤트 참여",
                              "재구매",    "상담 요청", "휴면 전환 예정"};

struct DemoGroup
{
    const char *code, *parent, *name;
};
const DemoGroup kGroups[] = {{"G100", nullptr, "고객"}, {"G101", "G100", "VIP"},     {"G102", "G100", "일반"},
                             {"G103", "G100", "휴면"},  {"G200", nullptr, "거래처"}, {"G201", "G200", "서울"},
                             {"G202", "G200", "부산"}};

const char *const kSaved[][2] = {
    {"신년 인사", "새해 복 많이 받으세요. 올해도 플루모라와 함께해 주셔서 감사합니다."},
    {"배송 안내", "[이름]님, 주문하신 상품이 오늘 발송되었습니다."},
    {"예약 확인", "[이름]님의 예약이 확정되었습니다. 방문 일정에 맞춰 와 주세요."},
    {"결제 완료", "결제가 정상적으로 완료되었습니다. 이용해 주셔서 감사합니다."},
    {"이벤트 안내", "(광고)이번 주말 전 품목 20% 할인 행사를 진행합니다."},
    {"휴무 안내", "내일은 정기 휴무일입니다. 모레부터 정상 영업합니다."},
    {"설문 요청", "서비스 개선을 위한 짧은 설문에 참여해 주세요."},
    {"생일 축하", "[이름]님, 생일을 진심으로 축하드립니다!"},
    {"회의 공지", "이번 주 금요일 오후 3시 정기 회의가 있습니다."},
    {"점검 안내", "시스템 점검으로 오늘 밤 12시부터 2시간 동안 서비스가 중단됩니다."},
    {"쿠폰 발급", "(광고)감사 쿠폰이 발급되었습니다. 마이페이지에서 확인하세요."},
    {"방문 감사", "오늘 방문해 주셔서 감사합니다. 다음에 또 뵙겠습니다."},
    {"장문 안내",
     "안녕하세요. 플루모라 고객센터입니다.\n\n이번 달부터 상담 시간이 평일 오전 9시부터 오후 6시까지로 "
     "변경됩니다. 점심시간(12시~1시)에는 상담이 어렵습니다.\n\n늘 이용해 주셔서 감사합니다."},
};

} // namespace

std::string seedDemoData(Store &store, const std::string &demoId)
{
    const std::string password = randomPassword(12);
    NewAccount n;
    n.userid = demoId;
    n.password = password;
    n.company = "플루모라 데모상사";
    n.email = "demo@plumora.test";
    n.hp = "01023456789";
    n.money = 12500000; // 125,000 won
    n.paySms = 990;     // 9.9 won
    n.payLms = 2900;
    n.payMms = 6000;
    const Account a = store.createAccount(n);

    Db &db = store.db();
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    Transaction t(db);
    store.addSender(a.id, "01023456789", false);
    store.addSender(a.id, "0212345678", true);
    store.addSender(a.id, "15881234", false);
    for (const char *reject : {"01099990000", "01099990001", "01099990002"})
        store.addReject(a.id, reject);

    {
        Stmt s(db, "INSERT INTO groups (account_id, code, parent_code, name) VALUES (?1, ?2, ?3, ?4)");
        for (const DemoGroup &g : kGroups) {
            s.reset();
            s.bind(1, a.id).bind(2, g.code).bind(3, g.parent ? std::optional<std::string>(g.parent)
                                                             : std::nullopt);
            s.bind(4, g.name).run();
        }
    }

    // A fixed seed: every demo folder holds the same address book.
    std::mt19937 rng(20240115);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const long long now = nowSeconds();
    {
        Stmt s(db,
               "INSERT INTO contacts (account_id, top_code, mid_code, name, phone, memo1, memo2, created_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        std::vector<std::string> phones;
        for (int i = 0; i < 1000; ++i) {
            const int roll = pick(100);
            char buf[32];
            std::string phone;
            if (roll < 3 && !phones.empty()) {
                phone = phones[static_cast<size_t>(pick(static_cast<int>(phones.size())))]; // repeated
            } else if (roll < 5) {
                std::snprintf(buf, sizeof buf, "02-%03d-%04d", 200 + pick(800), pick(10000)); // landline
                phone = buf;
            } else if (roll < 7) {
                std::snprintf(buf, sizeof buf, "010-%03d-%02d", pick(1000), pick(100)); // too short
                phone = buf;
            } else {
                std::snprintf(buf, sizeof buf, roll < 60 ? "010-%04d-%04d" : "010%04d%04d", 2000 + pick(8000),
                              pick(10000));
                phone = buf;
            }
            phones.push_back(phone);
            const DemoGroup &sub = kGroups[i % 10 < 6 ? 1 + pick(3) : 5 + pick(2)];
            const std::string name = std::string(kSurnames[pick(15)]) + kGiven[pick(20)];
            s.reset();
            s.bind(1, a.id).bind(2, sub.parent).bind(3, sub.code);
            if (i % 97 == 0)
                s.bindNull(4);
            else
                s.bind(4, name);
            s.bind(5, phone);
            if (pick(3) == 0)
                s.bindNull(6);
            else
                s.bind(6, kMemos[pick(6)]);
            if (pick(5) == 0)
                s.bind(7, "메모 " + std::to_string(i + 1));
            else
                s.bindNull(7);
            s.bind(8, now - 86400LL * 200 + i * 600).run();
        }
    }

    {
        Stmt s(db, "INSERT INTO saved_messages (account_id, title, content, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?4)");
        int i = 0;
        for (const auto &m : kSaved) {
            s.reset();
            s.bind(1, a.id).bind(2, m[0]).bind(3, m[1]).bind(4, now - 86400LL * (30 - i++)).run();
        }
    }

    {
        struct DemoJob
        {
            int msgtype;
            const char *title, *content;
            int daysAgo, count;
            bool reserved;
        };
        const DemoJob jobs[] = {{1, "", "[이름]님, 주문하신 상품이 오늘 발송되었습니다.", 20, 3, false},
                                {2, "이벤트 안내",
                                 "(광고)이번 주말 전 품목 20% 할인 행사를 진행합니다.\n무료거부 0801234567",
                                 12, 5, false},
                                {3, "신상품", "새로 들어온 상품을 사진으로 확인해 보세요.", 5, 2, false},
                                {1, "", "내일 오전 10시 방문 예정입니다.", 1, 4, true}};
        Stmt job(db,
                 "INSERT INTO jobs (account_id, created_at, msgtype, sendernum, title, content, reserved_at, "
                 "split_minutes, split_count, allowphone, denyoption, adddiary, images, total, sent, fail, "
                 "samenumber, notnumber, denyphone, price, cost, payload, payload_keys) VALUES (?1, ?2, ?3, "
                 "'0212345678', ?4, ?5, ?6, NULL, NULL, '', 'Y', '', '[]', ?7, ?7, 0, 0, 0, 0, ?8, ?9, '{}', "
                 "'[]')");
        Stmt msg(db, "INSERT INTO job_messages (job_id, seq, phone, name, content, scheduled_at, result) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        for (const DemoJob &j : jobs) {
            const long long created = now - 86400LL * j.daysAgo;
            const long long at = j.reserved ? now + 86400 : created;
            const long long price = j.msgtype == 1 ? a.paySms : j.msgtype == 2 ? a.payLms : a.payMms;
            job.reset();
            job.bind(1, a.id).bind(2, created).bind(3, j.msgtype).bind(4, j.title).bind(5, j.content);
            if (j.reserved)
                job.bind(6, at);
            else
                job.bindNull(6);
            job.bind(7, j.count).bind(8, price).bind(9, price * j.count).run();
            const long long jobId = db.lastInsertId();
            for (int k = 0; k < j.count; ++k) {
                char phone[32];
                std::snprintf(phone, sizeof phone, "0105555%04d", 1000 + k + 10 * j.daysAgo);
                const std::string name = std::string(kSurnames[k % 15]) + kGiven[(k * 7) % 20];
                std::string content = j.content;
                for (size_t p; (p = content.find("[이름]")) != std::string::npos;)
                    content.replace(p, std::string("[이름]").size(), name);
                msg.reset();
                msg.bind(1, jobId).bind(2, k + 1).bind(3, phone).bind(4, name).bind(5, content).bind(6, at);
                msg.bind(7, j.reserved ? "reserved" : "delivered").run();
            }
        }
    }

    {
        Stmt s(db, "INSERT INTO orders (account_id, created_at, amount, method, status) VALUES (?1, ?2, ?3, "
                   "?4, ?5)");
        const struct
        {
            int daysAgo;
            long long amount;
            const char *method, *status;
        } orders[] = {{60, 10000000, "무통장입금", "입금완료"},
                      {25, 5000000, "신용카드", "결제완료"},
                      {2, 3000000, "가상계좌", "입금대기"}};
        for (const auto &o : orders) {
            s.reset();
            s.bind(1, a.id)
                .bind(2, now - 86400LL * o.daysAgo)
                .bind(3, o.amount)
                .bind(4, o.method)
                .bind(5, o.status)
                .run();
        }
    }

    {
        Stmt s(
            db,
            "INSERT INTO subusers (account_id, userid, name, phone, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
        const char *const users[][3] = {{"demo_sales", "영업팀", "01031112222"},
                                        {"demo_cs", "고객지원팀", "01041113333"},
                                        {"demo_hr", "인사팀", "01051114444"}};
        int i = 0;
        for (const auto &u : users) {
            s.reset();
            s.bind(1, a.id)
                .bind(2, u[0])
                .bind(3, u[1])
                .bind(4, u[2])
                .bind(5, now - 86400LL * (90 - 10 * i++))
                .run();
        }
    }
    t.commit();
    return password;
}

} // namespace svc
