/*
 * Fills one account's address book through prepared inserts, either with generated groups and
 * contacts or with those of a parsed JSON document. Both entry points take the connection's lock
 * first and then open a transaction, so on an exception the rollback runs before the lock is
 * released and no partial book stays. The generator writes the groups first, remembers the codes
 * that may receive contacts, and then draws each contact's group, number, name and memos from one
 * seeded random stream. The JSON path checks each object just before inserting it.
 */
#include "book.h"

#include "util.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace svc {

namespace {

const char *const kSurnames[] = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임",
                                 "한", "오", "서", "신", "권", "황", "안", "송", "류", "홍"};
const char *const kGiven[] = {"민준", "서연", "도윤", "지우", "하준", "서윤", "시우", "하은", "주원", "지민",
                              "예준", "수아", "건우", "지아", "현우", "윤서", "우진", "채원", "선우", "다은",
                              "유준", "지유", "연우", "서현", "정우", "민서", "승우", "예은", "준서", "소율"};
const char *const kMemos[] = {"정기 고객",      "신규 가입",   "이벤트 참여", "재구매",    "상담 요청",
                              "휴면 전환 예정", "배송지 확인", "VIP 승급",    "수신 동의", "방문 예약"};

struct MainGroup
{
    const char *name;
    std::vector<const char *> subs;
    bool empty; // no contacts at all
};

// One main group keeps no contacts, one has no sub groups; the last sub group of 거래처 stays empty.
const MainGroup kMains[] = {
    {"고객", {"VIP", "일반", "신규", "휴면"}, false},
    {"거래처", {"서울", "부산", "대구", "제주"}, false},
    {"협력사", {"제조", "물류"}, false},
    {"임직원", {}, false},
    {"동호회", {"등산", "낚시", "골프"}, false},
    {"학부모회", {"1학년", "2학년", "3학년"}, false},
    {"행사 참가자", {"2023년", "2024년"}, false},
    {"빈 그룹", {}, true},
};
constexpr const char *kEmptySub = "제주";

struct Target
{
    std::optional<std::string> top, mid;
};

} // namespace

SeededBook seedAddressBook(Store &store, long long accountId, long long count, uint32_t seed)
{
    SeededBook out;
    Db &db = store.db();
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    // A negative size counts KiB, so this is 256 MiB. It belongs to the connection and stays in
    // force after this function returns.
    db.exec("PRAGMA cache_size = -262144"); // the indexes of a big book stay in memory
    Transaction t(db);

    // Codes of this batch carry a number no earlier batch used.
    std::string tag;
    {
        // An empty table gives 1 and so the tag "B1". The block ends the statement while it still
        // stands on its row: an open read would make the later DROP INDEX fail.
        Stmt next(db, "SELECT COALESCE(MAX(id), 0) + 1 FROM groups");
        next.step();
        tag = "B" + std::to_string(next.integer(0));
    }

    // Codes that contacts may be filed under: 7 main groups and 17 sub groups. Both lists must be
    // non-empty, since pick() divides by their size.
    std::vector<Target> mainOnly, subs;
    {
        Stmt g(db, "INSERT INTO groups (account_id, code, parent_code, name) VALUES (?1, ?2, ?3, ?4)");
        int i = 0;
        for (const MainGroup &m : kMains) {
            // With tag "B1" the second main group gets "B1-2" and its fourth sub group "B1-2-4".
            const std::string code = tag + "-" + std::to_string(++i);
            g.reset();
            g.bind(1, accountId).bind(2, code).bindNull(3).bind(4, m.name).run();
            ++out.mainGroups;
            if (!m.empty)
                mainOnly.push_back({code, std::nullopt});
            int j = 0;
            for (const char *sub : m.subs) {
                const std::string subCode = code + "-" + std::to_string(++j);
                g.reset();
                g.bind(1, accountId).bind(2, subCode).bind(3, code).bind(4, sub).run();
                ++out.subGroups;
                if (!m.empty && std::string(sub) != kEmptySub)
                    subs.push_back({code, subCode});
            }
        }
    }

    std::mt19937 rng(seed);
    // The draws share one stream, so adding, removing or reordering a pick() changes all values
    // after it for a given seed. n must not be 0.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % static_cast<uint32_t>(n)); };
    // Distinct mobile numbers: the counter times a number prime to 10^8, shifted by the seed.
    const uint64_t shift = rng() % 100000000u;
    // Counts just the generated mobile numbers. They stay distinct for the first 10^8, after which
    // the remainder starts over.
    uint64_t unique = 0;
    std::vector<std::string> recent; // numbers to repeat
    recent.reserve(4096);
    const long long now = nowSeconds();

    // The group index would take its entries in random order, which costs most of the time of a big
    // book: it is made again, by sorting, once the contacts are in (same definition as the schema's).
    const bool rebuildIndex = count >= 100000;
    // The drop is part of the transaction, so a rollback brings the index back. A count of 99999
    // still inserts with the index in place.
    if (rebuildIndex)
        db.exec("DROP INDEX IF EXISTS contacts_by_group");
    Stmt s(db, "INSERT INTO contacts (account_id, top_code, mid_code, name, phone, memo1, memo2, created_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    char buf[48];
    for (long long i = 0; i < count; ++i) {
        const size_t where = pick(100);
        // 0 to 4 gives no group, 5 to 9 a main group alone, 10 to 99 a main and sub group pair.
        // The named empty target lets all three cases yield a reference, without copying strings.
        const Target none;
        const Target &target = where < 5    ? none
                               : where < 10 ? mainOnly[pick(mainOnly.size())]
                                            : subs[pick(subs.size())];

        const size_t kind = pick(100);
        std::string phone;
        // While no mobile number has been made yet, a roll of 0 to 2 falls through to the next
        // branch and gives a 02 number. A repeat copies the earlier text exactly, separators
        // included.
        if (kind < 3 && !recent.empty()) {
            phone = recent[pick(recent.size())];
        } else if (kind < 5) {
            std::snprintf(buf, sizeof buf, "02-%03zu-%04zu", 200 + pick(800), pick(10000));
            phone = buf;
        } else if (kind < 6) {
            // Two digits short of a full mobile number, for example "010-123-45".
            std::snprintf(buf, sizeof buf, "010-%03zu-%02zu", pick(1000), pick(100));
            phone = buf;
        } else {
            // With a shift of 12345678 the first number is 1234 and 5678, the next (12353597) 1235
            // and 3597. The padding in the formats keeps leading zeros, so distinct values stay
            // distinct as digits.
            const uint64_t n = (unique++ * 7919u + shift) % 100000000u;
            const unsigned hi = static_cast<unsigned>(n / 10000), lo = static_cast<unsigned>(n % 10000);
            const char *format = kind < 60 ? "010-%04u-%04u" : kind < 95 ? "010%04u%04u" : "010 %04u %04u";
            std::snprintf(buf, sizeof buf, format, hi, lo);
            phone = buf;
            // Once 4096 numbers are held, a new one overwrites a random slot. Memory stays bounded
            // and repeats can still reach back to older contacts.
            if (recent.size() < 4096)
                recent.push_back(phone);
            else
                recent[pick(recent.size())] = phone;
        }

        s.reset();
        s.bind(1, accountId).bind(2, target.top).bind(3, target.mid);
        // One roll in a hundred gives NULL and one an empty string, which the table stores as
        // different values.
        const size_t nameRoll = pick(100);
        if (nameRoll == 0)
            s.bindNull(4);
        else if (nameRoll == 1)
            s.bind(4, std::string());
        else
            s.bind(4, std::string(kSurnames[pick(20)]) + kGiven[pick(30)]);
        s.bind(5, phone);
        const size_t memoRoll = pick(100);
        if (memoRoll < 30)
            s.bindNull(6);
        else if (memoRoll < 35)
            s.bind(6, std::string());
        else
            s.bind(6, kMemos[pick(10)]);
        if (pick(4) == 0)
            s.bind(7, "메모 " + std::to_string(i + 1));
        else
            s.bindNull(7);
        // Creation times rise by one second per contact and end just before now: with now = 1000
        // and count = 3 they are 997, 998 and 999.
        s.bind(8, now - count + i).run();
        ++out.contacts;
    }
    // Built before the commit, so other connections do not see the book without its index.
    if (rebuildIndex)
        db.exec("CREATE INDEX IF NOT EXISTS contacts_by_group ON contacts (account_id, top_code, mid_code)");
    t.commit();
    return out;
}

namespace {

// A missing key and a JSON null both give nullopt, while "" stays an empty string. `what` starts
// the error text, as in "a contact's memo1 must be text or null".
std::optional<std::string> optionalText(const Json &object, const char *key, const char *what)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string(what) + " " + key + " must be text or null");
    return it->get<std::string>();
}

// Rejects a missing or null value; an empty string counts as present.
std::string requiredText(const Json &object, const char *key, const char *what)
{
    std::optional<std::string> v = optionalText(object, key, what);
    if (!v)
        throw std::runtime_error(std::string(what) + " needs " + key);
    return *v;
}

} // namespace

SeededBook addBook(Store &store, long long accountId, const Json &book)
{
    if (!book.is_object())
        throw std::runtime_error("the book must be a JSON object");
    // A missing key becomes an empty array, so {} is accepted and adds nothing. An explicit null
    // is not an array and is refused below.
    const Json groups = book.value("groups", Json::array());
    const Json contacts = book.value("contacts", Json::array());
    if (!groups.is_array() || !contacts.is_array())
        throw std::runtime_error("groups and contacts must be arrays");
    SeededBook out;
    Db &db = store.db();
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    // Objects are checked while rows are already going in, so a bad contact near the end relies on
    // this rollback to remove everything before it.
    Transaction t(db);
    Stmt g(db, "INSERT INTO groups (account_id, code, parent_code, name) VALUES (?1, ?2, ?3, ?4)");
    for (const Json &group : groups) {
        if (!group.is_object())
            throw std::runtime_error("a group must be an object");
        // The parent code is passed on as given, without a lookup here. Its presence also decides
        // which counter goes up.
        const std::optional<std::string> parent = optionalText(group, "parent", "a group's");
        g.reset();
        g.bind(1, accountId).bind(2, requiredText(group, "code", "a group")).bind(3, parent);
        g.bind(4, requiredText(group, "name", "a group")).run();
        ++(parent ? out.subGroups : out.mainGroups);
    }
    Stmt c(db, "INSERT INTO contacts (account_id, top_code, mid_code, name, phone, memo1, memo2, created_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    // Read once, so all contacts of the book share one creation time.
    const long long now = nowSeconds();
    for (const Json &contact : contacts) {
        if (!contact.is_object())
            throw std::runtime_error("a contact must be an object");
        c.reset();
        c.bind(1, accountId)
            .bind(2, optionalText(contact, "top", "a contact's"))
            .bind(3, optionalText(contact, "mid", "a contact's"))
            .bind(4, optionalText(contact, "name", "a contact's"))
            .bind(5, requiredText(contact, "phone", "a contact"))
            .bind(6, optionalText(contact, "memo1", "a contact's"))
            .bind(7, optionalText(contact, "memo2", "a contact's"))
            .bind(8, now)
            .run();
        ++out.contacts;
    }
    t.commit();
    return out;
}

} // namespace svc
