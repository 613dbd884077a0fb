// HTML pages: the notice view, the service pages under /appweb2/ (session-bound), the browser pages,
// the spreadsheet downloads and the installer.
#include "log.h"
#include "service.h"
#include "util.h"
#include "xlsx.h"

#include <algorithm>
#include <fstream>
#include <memory>

// Declared outside svc to match definitions at global scope. The length is a symbol of its own
// because the array type is incomplete here and sizeof cannot be applied to it.
extern const char kQWebChannelJs[];
extern const unsigned long kQWebChannelJsSize;

namespace svc {

namespace {

// Goes unescaped into the style element of servicePage, browserPage, popup and notice, so it must
// not contain a closing style tag.
const char *const kStyle = R"CSS(
body { font-family: "Noto Sans CJK KR", "Malgun Gothic", sans-serif; margin: 16px; color: #222; font-size: 14px; }
h1 { font-size: 20px; margin: 0 0 12px; }
table { border-collapse: collapse; width: 100%; margin: 8px 0; }
th, td { border: 1px solid #d9e0e9; padding: 6px 8px; text-align: left; vertical-align: top; }
th { background: #edf2f8; }
#toolbar { margin: 8px 0 12px; display: flex; gap: 6px; flex-wrap: wrap; align-items: center; }
button, .button { background: #316bbc; color: #fff; border: 0; border-radius: 4px; padding: 6px 12px; cursor: pointer;
  text-decoration: none; font-size: 13px; }
.muted { color: #777; font-size: 12px; }
.status { display: inline-block; min-width: 2em; }
form.inline { margin: 12px 0; }
input[type=text], input[type=password], textarea { border: 1px solid #ccc; padding: 4px 6px; }
)CSS";

// The page script: its own web channel when the program's transport is there, the activity reports,
// the dialog and pop-up buttons, and the three console levels on load. Pages work without `qt` too.
const char *const kPageJs = R"JS((function () {
  'use strict';
  var body = document.body;
  var bridge = null;
  function byId(id) { return document.getElementById(id); }
  function setText(id, text) { var e = byId(id); if (e) { e.textContent = text; } }
  function accountQuery() {
    return '?usercode=' + encodeURIComponent(body.getAttribute('data-usercode') || '') +
           '&userid=' + encodeURIComponent(body.getAttribute('data-userid') || '');
  }
  function on(id, handler) { var e = byId(id); if (e) { e.addEventListener('click', handler); } }

  on('alert-btn', function () { alert('플루모라 알림입니다.'); setText('alert-result', 'shown'); });
  on('confirm-btn', function () {
    var answer = confirm('이 작업을 계속하시겠습니까?');
    setText('confirm-result', answer ? 'yes' : 'no');
  });
  function openPopup(n) {
    var w = window.open('/appweb2/popup.html' + accountQuery() + '&n=' + n, 'plumora_popup', 'width=600,height=800');
    setText('popup-result', w ? 'opened-' + n : 'blocked');
  }
  on('popup-btn', function () { openPopup(1); });
  on('popup-btn-2', function () { openPopup(2); });
  on('print-btn', function () {
    if (bridge && bridge.triggerPrint) { bridge.triggerPrint(); setText('print-result', 'requested'); }
    else { setText('print-result', 'no-bridge'); }
  });
  on('close-btn', function () { window.close(); });

  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
      setText('channel-status', 'none');
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.bridge || null;
      if (!bridge) { setText('channel-status', 'no-bridge'); return; }
      var activity = function () { if (bridge.onUserActivity) { bridge.onUserActivity(); } };
      document.addEventListener('click', activity);
      document.addEventListener('keydown', activity);
      setText('channel-status', 'connected');
    });
  }
  connect();
  var page = body.getAttribute('data-page');
  console.log('plumora page loaded: ' + page);
  console.warn('plumora page warning sample: ' + page);
  console.error('plumora page error sample: ' + page);
})();
)JS";

// Works from the right so that an inserted comma does not shift the positions still to come:
// 1234567 has 7 digits, takes commas at 4 and then 1, and becomes 1,234,567. The test i > 0 keeps
// a comma from the front of 123. The sign is added last and so does not count as a digit.
std::string withCommas(long long n)
{
    std::string s = std::to_string(n < 0 ? -n : n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<size_t>(i), ",");
    return (n < 0 ? "-" : "") + s;
}

// Any value other than 1, 2 or 3 gets the last label, so a row with an unexpected type still shows
// something.
std::string msgtypeLabel(long long t)
{
    return t == 1 ? "단문" : t == 2 ? "장문" : t == 3 ? "멀티" : "기타";
}

// The values are URL-encoded, but the '&' between them is bare, so callers that place the result
// in an attribute pass it through htmlEscape first. Links to service pages need both parameters
// because pageAccount checks them.
std::string accountQuery(const Account &a)
{
    return "usercode=" + urlEncode(a.usercode) + "&userid=" + urlEncode(a.userid);
}

// Appends a header and does not replace one, so a handler should call it once per reply.
// forbidden() and browserAccount() already do so for the replies they write.
void noStore(Reply &r)
{
    r.headers.emplace_back("Cache-Control", "no-store");
}

// Frame of the session-bound pages. The title and account fields are escaped here, while pageId
// and content go in as they are and must arrive ready for HTML. page.js reads the data attributes
// back to build the pop-up address and finds the buttons and status fields by these ids. The
// scripts stand at the end of the body because page.js looks up its elements as soon as it runs,
// and the web channel script comes first because page.js tests for QWebChannel at once.
std::string servicePage(const std::string &pageId, const std::string &title, const Account &a,
                        const std::string &content)
{
    // The download link sends pageId as its what parameter, so a page using this frame needs a
    // matching branch in download(), or its link ends in a 404.
    const std::string q = htmlEscape(accountQuery(a));
    return "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
           "</title><style>" + kStyle + "</style></head>\n<body data-page=\"" + pageId +
           "\" data-usercode=\"" + htmlEscape(a.usercode) + "\" data-userid=\"" + htmlEscape(a.userid) +
           "\">\n<h1 id=\"page-title\">" + htmlEscape(title) +
           "</h1>\n<div id=\"toolbar\">"
           "<button type=\"button\" id=\"alert-btn\">알림</button>"
           "<button type=\"button\" id=\"confirm-btn\">확인 요청</button>"
           "<button type=\"button\" id=\"popup-btn\">팝업 열기</button>"
           "<button type=\"button\" id=\"popup-btn-2\">팝업 다른 내용</button>"
           "<button type=\"button\" id=\"print-btn\">인쇄</button>"
           "<a class=\"button\" id=\"download-link\" href=\"/appweb2/download.xlsx?what=" +
           pageId + "&amp;" + q +
           "\">엑셀 다운로드</a>"
           "<input type=\"text\" id=\"activity-input\" placeholder=\"입력\">"
           "</div>\n<p class=\"muted\">채널: <span class=\"status\" id=\"channel-status\">loading</span> "
           "확인: <span class=\"status\" id=\"confirm-result\"></span> "
           "알림: <span class=\"status\" id=\"alert-result\"></span> "
           "팝업: <span class=\"status\" id=\"popup-result\"></span> "
           "인쇄: <span class=\"status\" id=\"print-result\"></span></p>\n<main id=\"content\">" +
           content +
           "</main>\n<script src=\"/appweb2/js/qwebchannel.js\"></script>\n"
           "<script src=\"/appweb2/js/page.js\"></script>\n</body></html>\n";
}

// Frame without toolbar, scripts or account attributes, used for the browser pages and the error
// pages. As in servicePage only the title is escaped, so content must already be valid HTML.
std::string browserPage(const std::string &pageId, const std::string &title, const std::string &content)
{
    return "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
           "</title><style>" + kStyle + "</style></head>\n<body data-page=\"" + pageId +
           "\">\n<h1 id=\"page-title\">" + htmlEscape(title) + "</h1>\n<main id=\"content\">" + content +
           "</main>\n</body></html>\n";
}

// Gives the same 403 page whether there is no session or the query names another account; only the
// note set by pageAccount tells the two apart.
void forbidden(Reply &r)
{
    r.html(
        browserPage(
            "forbidden", "접근 권한이 없습니다",
            "<p id=\"forbidden\">로그인 정보가 확인되지 않았습니다. 프로그램에서 다시 로그인해 주세요.</p>"),
        403);
    noStore(r);
}

// The service pages belong to one logged-in session: its cookie, and the query naming the same account.
std::optional<Account> pageAccount(Context &ctx, const Incoming &in)
{
    const auto account = ctx.store->sessionAccount(in.cookie("PHPSESSID"));
    if (!account) {
        setLogNote("no session");
        return std::nullopt;
    }
    // The cookie alone does not open a service page: the query must also carry the usercode and
    // userid of that same account. A link that leaves out accountQuery therefore ends in
    // forbidden() even for a logged-in user.
    if (!constantTimeEquals(in.query("usercode"), account->usercode) ||
        in.query("userid") != account->userid) {
        setLogNote("query does not match the session");
        return std::nullopt;
    }
    setLogNote("account " + mask(account->userid, 2));
    return account;
}

// Pages count from 1, and a value that does not parse or lies below 1 falls back to 1, which
// msglist turns into offset 0. There is no check against the last page, so a number past the end
// gives an empty table.
long long pageNumber(const Incoming &in)
{
    long long page = 1;
    if (!parseInt(in.query("page"), page) || page < 1)
        page = 1;
    return page;
}

// Common form between the queries and their two outputs, tableHtml and makeXlsx. Cells are
// formatted text that is not yet escaped. rowIds needs one entry per row, because tableHtml
// indexes it by row number; the spreadsheet leaves it out.
struct Table
{
    std::vector<std::string> headings;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> rowIds; // data-code of each row
};

// Reads one slice of the account's jobs, newest id first, and sets total to the number of all its
// jobs whatever the slice. msglist asks for 20 rows at a time, download for up to 100000 from the
// start.
Table historyTable(Context &ctx, const Account &a, long long limit, long long offset, long long &total)
{
    Db &db = ctx.store->db();
    // Held over both queries, so that a thread using the same mutex cannot add a job between the
    // count and the listing and make them disagree. The statements are declared after the lock and
    // so are destroyed while it is still held.
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    Stmt count(db, "SELECT COUNT(*) FROM jobs WHERE account_id = ?1");
    // COUNT without GROUP BY yields exactly one row, so an account without jobs reads as 0 and
    // needs no case of its own.
    count.bind(1, a.id).step();
    total = count.integer(0);
    // Columns are read by position below, from 0 for id to 10 for cost, so the select list and
    // those indexes must change together.
    Stmt s(db,
           "SELECT id, created_at, msgtype, sendernum, title, content, reserved_at, total, sent, fail, cost "
           "FROM jobs WHERE account_id = ?1 ORDER BY id DESC LIMIT ?2 OFFSET ?3");
    s.bind(1, a.id).bind(2, limit).bind(3, offset);
    Table t;
    t.headings = {"접수일시", "유형", "제목", "내용", "발신번호", "요청", "발송", "실패", "차감금액", "상태"};
    const long long now = nowSeconds();
    while (s.step()) {
        // A job counts as waiting only while its reserved time lies ahead; a null or past time
        // shows the plain accepted label. now is read once before the loop, so all rows are judged
        // against the same moment.
        const bool reserved = !s.isNull(6) && s.integer(6) > now;
        std::string content = s.text(5);
        if (utf8Length(content) > 40) {
            // Counts 40 characters and not bytes, so that no UTF-8 sequence is cut in half. Each
            // round takes one leading byte and then its continuation bytes, whose top two bits are
            // 10; 40 Hangul syllables of three bytes each give cut = 120. The spreadsheet gets the
            // shortened text too, because download() uses this same table.
            size_t cut = 0, chars = 0;
            while (cut < content.size() && chars < 40) {
                ++cut;
                while (cut < content.size() && (static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80)
                    ++cut;
                ++chars;
            }
            content = content.substr(0, cut) + "…";
        }
        t.rowIds.push_back(std::to_string(s.integer(0)));
        t.rows.push_back(
            {formatTime(s.integer(1)), msgtypeLabel(s.integer(2)), s.text(4), content, s.text(3),
             withCommas(s.integer(7)), withCommas(s.integer(8)), withCommas(s.integer(9)),
             moneyText(s.integer(10)) + "원",
             reserved ? "예약대기 (" + formatTime(s.integer(6), "%Y-%m-%d %H:%M") + ")" : "접수완료"});
    }
    return t;
}

// Returns all orders of the account, newest id first, with no paging as in the history.
Table orderTable(Context &ctx, const Account &a)
{
    Db &db = ctx.store->db();
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    Stmt s(
        db,
        "SELECT id, created_at, amount, method, status FROM orders WHERE account_id = ?1 ORDER BY id DESC");
    s.bind(1, a.id);
    Table t;
    t.headings = {"주문번호", "주문일시", "충전금액", "결제수단", "상태"};
    while (s.step()) {
        t.rowIds.push_back(std::to_string(s.integer(0)));
        // The visible order number is the row id plus 100000, so id 7 reads P100007, while the
        // row's data-code keeps the plain 7.
        t.rows.push_back({"P" + std::to_string(100000 + s.integer(0)), formatTime(s.integer(1)),
                          moneyText(s.integer(2)) + "원", s.text(3), s.text(4)});
    }
    return t;
}

Table userTable(Context &ctx, const Account &a)
{
    Db &db = ctx.store->db();
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    // Column 0 only feeds the row id; the visible cells start at column 1 with the userid.
    Stmt s(db, "SELECT id, userid, name, phone, created_at FROM subusers WHERE account_id = ?1 ORDER BY id");
    s.bind(1, a.id);
    Table t;
    t.headings = {"아이디", "이름", "연락처", "등록일"};
    while (s.step()) {
        t.rowIds.push_back(std::to_string(s.integer(0)));
        t.rows.push_back({s.text(1), s.text(2), s.text(3), formatTime(s.integer(4), "%Y-%m-%d")});
    }
    return t;
}

// Shared by myinfo and phonelist. A zero is_default leaves the second cell empty, so the cell
// count still matches the headings.
Table senderTable(Context &ctx, const Account &a)
{
    Db &db = ctx.store->db();
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    Stmt s(db, "SELECT id, phone, is_default FROM senders WHERE account_id = ?1 ORDER BY id");
    s.bind(1, a.id);
    Table t;
    t.headings = {"발신번호", "기본"};
    while (s.step()) {
        t.rowIds.push_back(std::to_string(s.integer(0)));
        t.rows.push_back({s.text(1), s.integer(2) ? "기본" : ""});
    }
    return t;
}

// Needs no query and no lock, since all values come from the Account the caller already holds. The
// context parameter is unnamed because nothing is read from it.
Table infoTable(Context &, const Account &a)
{
    Table t;
    t.headings = {"항목", "내용"};
    t.rows = {{"아이디", a.userid},
              {"회원명", a.company},
              {"이메일", a.email},
              {"휴대폰", a.hp},
              {"잔액", moneyText(a.money) + "원"},
              {"단문 단가", moneyText(a.paySms) + "원"},
              {"장문 단가", moneyText(a.payLms) + "원"},
              {"멀티 단가", moneyText(a.payMms) + "원"},
              {"가입일", formatTime(a.createdAt, "%Y-%m-%d")}};
    // One id per row, in the same order as the rows above. They end up as cell ids such as
    // myinfo-money, so a row inserted above needs its id at the same position here.
    t.rowIds = {"userid", "company", "email", "hp", "money", "pay-sms", "pay-lms", "pay-mms", "regdate"};
    return t;
}

// Escapes headings, cells and row ids, but id and rowClass go in as given and must be fixed text.
// With rowIdCells the second cell of each row gets an id made of myinfo- and the row id, which
// suits a table of one value per row such as infoTable's.
std::string tableHtml(const std::string &id, const std::string &rowClass, const Table &t,
                      bool rowIdCells = false)
{
    std::string h = "<table id=\"" + id + "\"><thead><tr>";
    for (const auto &c : t.headings)
        h += "<th>" + htmlEscape(c) + "</th>";
    h += "</tr></thead><tbody>";
    for (size_t r = 0; r < t.rows.size(); ++r) {
        h += "<tr class=\"" + rowClass + "\" data-code=\"" + htmlEscape(t.rowIds[r]) + "\">";
        for (size_t c = 0; c < t.rows[r].size(); ++c) {
            if (rowIdCells && c == 1)
                h += "<td id=\"myinfo-" + htmlEscape(t.rowIds[r]) + "\">";
            else
                h += "<td>";
            h += htmlEscape(t.rows[r][c]) + "</td>";
        }
        h += "</tr>";
    }
    // The placeholder row has a class of its own, so a selector on rowClass does not count it as
    // data. Its colspan follows the headings, so it spans the table whatever the number of
    // columns.
    if (t.rows.empty())
        h += "<tr class=\"empty-row\"><td colspan=\"" + std::to_string(t.headings.size()) +
             "\">내역이 없습니다.</td></tr>";
    return h + "</tbody></table>";
}

// The reply itself tells whether the login still holds: keepalive-status with ok once pageAccount
// accepts the request, or the 403 page of forbidden().
void keepalive(Context &ctx, Incoming &in, Reply &r)
{
    const auto a = pageAccount(ctx, in);
    if (!a)
        return forbidden(r);
    r.html(servicePage("keepalive", "로그인 유지", *a,
                       "<p id=\"keepalive-status\">ok</p><p class=\"muted\" id=\"server-time\">" +
                           formatTime(nowSeconds()) + "</p>"));
    noStore(r);
}

void msglist(Context &ctx, Incoming &in, Reply &r)
{
    const auto a = pageAccount(ctx, in);
    if (!a)
        return forbidden(r);
    const long long perPage = 20, page = pageNumber(in);
    long long total = 0;
    const Table t = historyTable(ctx, *a, perPage, (page - 1) * perPage, total);
    // Rounds up, so 41 jobs at 20 a page give (41 + 19) / 20 = 3 pages. Without jobs there is
    // still one page, which keeps the navigation from being empty.
    const long long pages = total == 0 ? 1 : (total + perPage - 1) / perPage;
    // Each link repeats the account query, because pageAccount checks it again on the next page.
    // The current page is plain bold text and no link.
    std::string nav = "<p id=\"history-pages\">";
    for (long long p = 1; p <= pages; ++p) {
        if (p == page)
            nav += "<strong>" + std::to_string(p) + "</strong> ";
        else
            nav += "<a class=\"page-link\" href=\"/appweb2/msglist.html?" + htmlEscape(accountQuery(*a)) +
                   "&amp;page=" + std::to_string(p) + "\">" + std::to_string(p) + "</a> ";
    }
    nav += "</p>";
    r.html(servicePage("msglist", "발송내역", *a,
                       "<p>전체 <span id=\"history-total\">" + std::to_string(total) + "</span>건</p>" +
                           tableHtml("history-table", "history-row", t) + nav));
    noStore(r);
}

void orderlist(Context &ctx, Incoming &in, Reply &r)
{
    const auto a = pageAccount(ctx, in);
    if (!a)
        return forbidden(r);
    r.html(
        servicePage("orderlist", "충전내역", *a, tableHtml("order-table", "order-row", orderTable(ctx, *a))));
    noStore(r);
}

void myuser(Context &ctx, Incoming &in, Reply &r)
{
    const auto a = pageAccount(ctx, in);
    if (!a)
        return forbidden(r);
    r.html(servicePage("myuser", "사용자 관리", *a, tableHtml("user-table", "user-row", userTable(ctx, *a))));
    noStore(r);
}

void myinfo(Context &ctx, Incoming &in, Reply &r)
{
    const auto a = pageAccount(ctx, in);
    if (!a)
        return forbidden(r);
    // The sender table is drawn without rowIdCells, since its row ids are database numbers; the
    // cell ids are meant for the named rows of infoTable.
    const Table senders = senderTable(ctx, *a);
    r.html(servicePage("myinfo", "내 정보", *a,
                       tableHtml("myinfo-table", "myinfo-row", infoTable(ctx, *a), true) +
                           "<h2>발신번호</h2>" + tableHtml("sender-table", "sender-row", senders)));
    noStore(r);
}

void popup(Context &ctx, Incoming &in, Reply &r)
{
    const auto a = pageAccount(ctx, in);
    if (!a)
        return forbidden(r);
    // Maps the parameter to one of two fixed texts, so it can go into the title and attributes
    // below without escaping. Anything but 2 counts as 1.
    const std::string n = in.query("n") == "2" ? "2" : "1";
    const std::string q = htmlEscape(accountQuery(*a));
    // Written out here without servicePage, but with the same ids for the print and close buttons
    // and the status fields, so page.js drives this page too. That script skips ids it does not
    // find, which is why the missing toolbar buttons do no harm.
    r.html("<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>인쇄 미리보기 " + n +
           "</title><style>" + kStyle + "</style></head>\n<body data-page=\"popup\" data-popup=\"" + n +
           "\" data-usercode=\"" + htmlEscape(a->usercode) + "\" data-userid=\"" + htmlEscape(a->userid) +
           "\">\n<h1 id=\"popup-title\">인쇄 미리보기 " + n + "</h1>\n<p id=\"popup-content\">" +
           htmlEscape(a->company) + " 발송 내역 요약 (" + formatTime(nowSeconds()) +
           ")</p>\n<div id=\"toolbar\"><button type=\"button\" id=\"print-btn\">인쇄</button>"
           "<button type=\"button\" id=\"close-btn\">닫기</button></div>\n<p class=\"muted\">채널: "
           "<span class=\"status\" id=\"channel-status\">loading</span> 인쇄: <span class=\"status\" "
           "id=\"print-result\"></span></p>\n<p><a id=\"back-link\" href=\"/appweb2/msglist.html?" +
           q +
           "\">발송내역</a></p>\n<script src=\"/appweb2/js/qwebchannel.js\"></script>\n"
           "<script src=\"/appweb2/js/page.js\"></script>\n</body></html>\n");
    noStore(r);
}

// Exports the table behind the page named by what, through the same functions that feed the HTML.
// Reply fields are set directly in place of r.html because the body is a binary workbook.
void download(Context &ctx, Incoming &in, Reply &r)
{
    const auto a = pageAccount(ctx, in);
    if (!a)
        return forbidden(r);
    const std::string what = in.query("what");
    Table t;
    std::string name, sheet;
    long long total = 0;
    // keepalive has no table of its own, so it shares the history, as does a missing what. Rows
    // come newest first, so past the cap of 100000 it is the oldest jobs that are left out. total
    // is filled in only because historyTable asks for it.
    if (what == "msglist" || what == "keepalive" || what.empty()) {
        t = historyTable(ctx, *a, 100000, 0, total);
        name = "발송내역";
        sheet = "history";
    } else if (what == "orderlist") {
        t = orderTable(ctx, *a);
        name = "충전내역";
        sheet = "orders";
    } else if (what == "myuser") {
        t = userTable(ctx, *a);
        name = "사용자";
        sheet = "users";
    } else if (what == "myinfo") {
        t = infoTable(ctx, *a);
        name = "내정보";
        sheet = "info";
    } else {
        r.html(browserPage("not-found", "찾을 수 없습니다", "<p>요청한 자료가 없습니다.</p>"), 404);
        return;
    }
    const std::string stamp = formatTime(nowSeconds(), "%Y%m%d");
    r.contentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    r.body = makeXlsx(ctx.dataDir + "/tmp", sheet, t.headings, t.rows);
    // Two names are sent: filename holds the ASCII sheet name for clients that do not read the
    // extended form, and filename* holds the Korean name as percent-encoded UTF-8.
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + sheet + "_" + stamp +
                                                      ".xlsx\"; filename*=UTF-8''" +
                                                      urlEncode(name + "_" + stamp + ".xlsx"));
    noStore(r);
}

void notice(Context &, Incoming &, Reply &r)
{
    // The first field becomes the no parameter of the board link. rboard lists its entries with a
    // loop from 1 to 4, so adding a notice here means changing that loop as well.
    const char *const items[][2] = {{"1", "설 연휴 고객센터 운영 안내"},
                                    {"2", "발신번호 사전 등록제 안내"},
                                    {"3", "멀티 문자 이미지 규격 변경"},
                                    {"4", "서비스 정기 점검 안내"}};
    std::string list = "<ul id=\"notice-list\">";
    for (const auto &i : items)
        list += std::string("<li class=\"notice-item\"><a href=\"/rboard/rboard.html?db=notice&amp;no=") +
                i[0] + "\">" + htmlEscape(i[1]) + "</a></li>";
    list += "</ul><p><a id=\"notice-more\" href=\"/rboard/rboard.html?db=notice\">공지사항 더보기</a> · "
            "<a id=\"notice-order\" href=\"/order/order.html\">요금 충전</a></p>";
    // The extra rules stand after kStyle because the later of two equally specific CSS rules wins;
    // placed before it, the 8px margin and the smaller heading would be overridden.
    r.html("<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>공지사항</title><style>" +
           std::string(kStyle) +
           " body { margin: 8px; overflow: hidden; } h1 { font-size: 16px; }</style></head>\n"
           "<body data-page=\"notice\">\n<h1 id=\"page-title\">공지사항</h1>\n" +
           list + "\n</body></html>\n");
}

void rboard(Context &, Incoming &in, Reply &r)
{
    if (in.query("db") != "notice") {
        r.html(browserPage("not-found", "게시판을 찾을 수 없습니다", "<p>요청한 게시판이 없습니다.</p>"),
               404);
        return;
    }
    const std::string no = in.query("no");
    std::string content = "<ul id=\"board-list\">";
    for (int i = 1; i <= 4; ++i)
        content +=
            "<li class=\"board-item\"><a href=\"/rboard/rboard.html?db=notice&amp;no=" + std::to_string(i) +
            "\">공지 " + std::to_string(i) + "</a></li>";
    content += "</ul>";
    // no is free text from the query and is not compared with the list, so htmlEscape is what
    // keeps it from being read as markup. Without it only the list is shown.
    if (!no.empty())
        content += "<article id=\"board-article\"><h2>공지 " + htmlEscape(no) +
                   "</h2><p>플루모라 서비스 공지 내용입니다.</p></article>";
    r.html(browserPage("rboard", "공지사항", content));
}

// Ties a form to its session without storing anything: the token is computed again from the server
// secret and the session id when the form comes back, so one made for another session does not
// match. The HMAC is 64 hex digits long, and the first 32 of them carry 128 bits. The form: prefix
// separates this use of the secret from others.
std::string formToken(Context &ctx, const std::string &sid)
{
    return toHex(hmacSha256(ctx.secret, "form:" + sid)).substr(0, 32);
}

// A browser page that needs the account: the login form until the browser has a session.
std::optional<Account> browserAccount(Context &ctx, const Incoming &in, Reply &r, const std::string &self)
{
    // Only the cookie is checked, in contrast to pageAccount, so these pages need no account in
    // their address. When the result is nullopt the login form is already in r, and the caller
    // must return without touching the reply.
    if (auto a = ctx.store->sessionAccount(in.cookie("PHPSESSID"))) {
        setLogNote("account " + mask(a->userid, 2));
        return a;
    }
    // self travels in the hidden next field, which webLogin reads to send the user back to the
    // page first asked for.
    r.html(browserPage(
        "login", "로그인",
        "<form id=\"login-form\" method=\"post\" action=\"/member/login.php\">"
        "<input type=\"hidden\" name=\"next\" value=\"" +
            htmlEscape(self) +
            "\"><p><label>아이디 <input type=\"text\" id=\"login-id\" name=\"userid\"></label></p>"
            "<p><label>비밀번호 <input type=\"password\" id=\"login-pw\" name=\"userpw\"></label></p>"
            "<p><button type=\"submit\" id=\"login-submit\">로그인</button></p></form>"));
    noStore(r);
    return std::nullopt;
}

// Serves both halves of the login. A GET shows the form, or redirects at once if the browser
// already has a session. A POST checks the credentials and on success sets the cookie and
// redirects. Status 303 makes the browser fetch the target with GET and not repeat the POST.
void webLogin(Context &ctx, Incoming &in, Reply &r)
{
    std::string next = in.value("next");
    // Carriage return and line feed are among these characters and must not reach the Location
    // header. The cast is needed where char is signed: UTF-8 bytes above 0x7F would be negative
    // there and count as control characters.
    const bool control =
        std::any_of(next.begin(), next.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
    if (next.empty() || next[0] != '/' || next.find("//") != std::string::npos ||
        next.find('\\') != std::string::npos || control)
        next = "/plumolist/denylist.html"; // never a redirect off this service
    if (in.req->method != "POST") {
        if (browserAccount(ctx, in, r, next)) {
            r.headers.emplace_back("Location", next);
            r.html("", 303);
        }
        return;
    }
    // Only the id is trimmed; the password is passed on exactly as typed, since spaces in it may
    // matter.
    const LoginResult result = attemptLogin(ctx, trim(in.value("userid")), in.value("userpw"));
    if (!result.account) {
        std::string msg = result.msg;
        // p is assigned inside the condition. Each round turns one newline into a space, so the
        // search in the end finds none and the loop stops.
        for (size_t p; (p = msg.find('\n')) != std::string::npos;)
            msg.replace(p, 1, " ");
        // next is encoded for two layers, first as a query value and then for the attribute around
        // it; the reverse order would spoil the address.
        r.html(browserPage("login", "로그인",
                           "<p id=\"login-error\">" + htmlEscape(msg) +
                               "</p><p><a href=\"/member/login.php?next=" + htmlEscape(urlEncode(next)) +
                               "\">다시 로그인</a></p>"));
        return;
    }
    r.cookies.push_back(sessionCookie(ctx.store->createSession(result.account->id)));
    r.headers.emplace_back("Location", next);
    r.html("", 303);
}

// Shows the sender numbers and a form that adds one. A GET leaves result empty, and a POST is
// answered with the page itself, so the outcome stands above the refreshed list.
void phonelist(Context &ctx, Incoming &in, Reply &r)
{
    const auto a = browserAccount(ctx, in, r, "/myinfo/phonelist.html");
    if (!a)
        return;
    const std::string sid = in.cookie("PHPSESSID");
    std::string result;
    if (in.req->method == "POST") {
        const std::string digits = digitsOf(in.value("phone"));
        // The token is tested before the input, so a form that does not belong to this session
        // changes nothing. The length is measured on what digitsOf returns, with both 8 and 11
        // accepted.
        if (!constantTimeEquals(in.value("token"), formToken(ctx, sid)))
            result = "요청이 만료되었습니다. 다시 시도해 주세요.";
        else if (digits.size() < 8 || digits.size() > 11)
            result = "발신번호는 8~11자리 숫자로 입력해 주세요.";
        else {
            ctx.store->addSender(a->id, digits, false);
            result = digits + " 번호가 등록되었습니다.";
        }
    }
    // Read after the POST has been handled, so a number added just now already appears in this
    // reply.
    const Table t = senderTable(ctx, *a);
    r.html(browserPage(
        "phonelist", "발신번호 관리",
        "<p id=\"phone-result\">" + htmlEscape(result) + "</p>" + tableHtml("phone-table", "phone-row", t) +
            "<form class=\"inline\" id=\"phone-form\" method=\"post\" action=\"/myinfo/phonelist.html\">"
            "<input type=\"hidden\" name=\"token\" value=\"" +
            formToken(ctx, sid) +
            "\"><input type=\"text\" id=\"phone-number\" name=\"phone\" placeholder=\"발신번호\"> "
            "<button type=\"submit\" id=\"phone-submit\">등록</button></form>"));
    noStore(r);
}

// Works like phonelist but takes many numbers in one field. Valid ones are stored as they are met,
// so a wrong entry further on does not undo those before it.
void denylist(Context &ctx, Incoming &in, Reply &r)
{
    const auto a = browserAccount(ctx, in, r, "/plumolist/denylist.html");
    if (!a)
        return;
    const std::string sid = in.cookie("PHPSESSID");
    std::string result;
    if (in.req->method == "POST") {
        if (!constantTimeEquals(in.value("token"), formToken(ctx, sid))) {
            result = "요청이 만료되었습니다. 다시 시도해 주세요.";
        } else {
            int added = 0, wrong = 0;
            std::string item;
            // The added newline closes the last item; without it a number at the very end of the
            // field would stay in item and not be stored.
            const std::string text = in.value("numbers") + "\n";
            for (char c : text) {
                if (c == '\n' || c == '\r' || c == ',' || c == ';') {
                    // Separators in a row, such as CR and LF, produce blank items, which count
                    // neither as added nor as wrong.
                    if (!trim(item).empty()) {
                        const std::string digits = normaliseMobile(item);
                        if (digits.empty()) {
                            ++wrong;
                        } else {
                            ctx.store->addReject(a->id, digits);
                            // Counts valid entries and not new rows, so a number typed twice in
                            // one post counts as 2.
                            ++added;
                        }
                    }
                    item.clear();
                } else {
                    item.push_back(c);
                }
            }
            result = std::to_string(added) + "건 등록, " + std::to_string(wrong) + "건 오류";
        }
    }
    Table t;
    t.headings = {"수신거부 번호", "등록일"};
    {
        // The block of its own ends the statement and then releases the mutex before the page is
        // put together. It comes after the inserts so that new numbers are in the list.
        Db &db = ctx.store->db();
        std::lock_guard<std::recursive_mutex> lock(db.mutex());
        Stmt s(db,
               "SELECT phone, created_at FROM rejects WHERE account_id = ?1 ORDER BY created_at DESC, phone");
        s.bind(1, a->id);
        while (s.step()) {
            // The query selects no id column, so the phone number itself serves as the row id.
            t.rowIds.push_back(s.text(0));
            t.rows.push_back({s.text(0), formatTime(s.integer(1), "%Y-%m-%d")});
        }
    }
    r.html(browserPage(
        "denylist", "수신거부 관리",
        "<p id=\"deny-result\">" + htmlEscape(result) + "</p>" + tableHtml("deny-table", "deny-row", t) +
            "<form class=\"inline\" id=\"deny-form\" method=\"post\" action=\"/plumolist/denylist.html\">"
            "<input type=\"hidden\" name=\"token\" value=\"" +
            formToken(ctx, sid) +
            "\"><p><textarea id=\"deny-numbers\" name=\"numbers\" rows=\"5\" cols=\"30\" "
            "placeholder=\"한 줄에 한 번호\"></textarea></p>"
            "<button type=\"submit\" id=\"deny-submit\">수신거부 등록</button></form>"));
    noStore(r);
}

// Sets no Cache-Control header, as the text is the same for each visitor.
void staticPage(Reply &r, const std::string &id, const std::string &title, const std::string &content)
{
    r.html(browserPage(id, title, content));
}

void installer(Context &ctx, Incoming &, Reply &r)
{
    const std::string path = ctx.installerPath();
    // Shared, because the file must stay open after this function returns: the lambdas below hold
    // copies of the pointer, and the last one destroyed closes the file. A plain ifstream cannot
    // be copied, which would make the lambdas uncopyable as well.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file) {
        r.html(browserPage("not-found", "파일을 찾을 수 없습니다", "<p>설치 파일이 없습니다.</p>"), 404);
        return;
    }
    // The size is measured by seeking to the end. Going back to 0 is essential, since chunk reads
    // from wherever the file stands.
    file->seekg(0, std::ios::end);
    const size_t size = static_cast<size_t>(file->tellg());
    file->seekg(0);
    const bool chunked = ctx.options.installerNoLength;
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"plumora_setup.exe\"");
    r.stream = [file, size, chunked](httplib::Response &res) {
        // Ignores the offset and reads on from the current position, so it depends on being called
        // in order from the start of the file. A file of 100000 bytes goes out as 65536 and then
        // 34464. Returning false cancels the transfer, which happens when a read yields nothing
        // without having reached the end.
        auto chunk = [file](size_t, httplib::DataSink &sink) {
            char buf[65536];
            file->read(buf, sizeof buf);
            const std::streamsize n = file->gcount();
            if (n > 0)
                sink.write(buf, static_cast<size_t>(n));
            return n > 0 || file->eof();
        };
        if (chunked) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [file, chunk](size_t offset, httplib::DataSink &sink) {
                                                 if (!chunk(offset, sink))
                                                     return false;
                                                 // Without a length only done() tells the client that
                                                 // the body is complete. If the size is a multiple of
                                                 // 65536, the last full read does not yet set eof;
                                                 // one more call reads nothing, sets it and finishes
                                                 // here.
                                                 if (file->eof())
                                                     sink.done();
                                                 return true;
                                             });
        } else {
            // With the size known, httplib sends Content-Length and stops asking once that many
            // bytes are out, so no done() is needed.
            res.set_content_provider(
                size, "application/octet-stream",
                [chunk](size_t offset, size_t, httplib::DataSink &sink) { return chunk(offset, sink); });
        }
    };
}

} // namespace

// The handlers keep a pointer to ctx, so the Context must outlive the server. It also lets them
// see what is set later: runServer fills in ctx.origin after this call.
void registerPages(Router &router, Context &ctx)
{
    Context *c = &ctx;
    // Adapts a handler that takes the context to the router's two-argument form. c and fn are
    // captured by value, because both this function and its locals are gone by the time requests
    // arrive.
    auto page = [c](void (*fn)(Context &, Incoming &, Reply &)) {
        return [c, fn](Incoming &in, Reply &r) { fn(*c, in, r); };
    };
    router.get("/flatformconn/notice.php", page(notice));
    router.get("/appweb2/keepalive.php", page(keepalive));
    router.get("/appweb2/msglist.html", page(msglist));
    router.get("/appweb2/orderlist.html", page(orderlist));
    router.get("/appweb2/myuser.html", page(myuser));
    router.get("/appweb2/myinfo.html", page(myinfo));
    router.get("/appweb2/popup.html", page(popup));
    router.get("/appweb2/download.xlsx", page(download));
    router.get("/appweb2/js/qwebchannel.js", [](Incoming &, Reply &r) {
        r.contentType = "application/javascript; charset=utf-8";
        // The explicit length copies exactly that many bytes and does not depend on a terminating
        // zero.
        r.body.assign(kQWebChannelJs, kQWebChannelJsSize);
    });
    router.get("/appweb2/js/page.js", [](Incoming &, Reply &r) {
        r.contentType = "application/javascript; charset=utf-8";
        r.body = kPageJs;
    });
    // These three take form posts, so their handlers branch on the request method; the other
    // routes here accept GET.
    router.getAndPost("/member/login.php", page(webLogin));
    router.getAndPost("/myinfo/phonelist.html", page(phonelist));
    router.getAndPost("/plumolist/denylist.html", page(denylist));
    router.get("/rboard/rboard.html", page(rboard));
    router.get("/member/findpw.html", [](Incoming &, Reply &r) {
        staticPage(r, "findpw", "아이디/비밀번호 찾기",
                   "<p id=\"findpw-text\">가입하신 휴대폰 번호로 본인 확인 후 아이디와 임시 비밀번호를 "
                   "안내해 드립니다.</p>"
                   "<p>고객센터: 1588-1234 (평일 09:00~18:00)</p>");
    });
    router.get("/member/agree.html", [](Incoming &, Reply &r) {
        staticPage(r, "agree", "회원가입 약관 동의",
                   "<section id=\"agree-terms\"><h2>이용약관</h2><p>플루모라 문자 서비스 이용약관입니다. "
                   "불법 스팸 문자의 "
                   "발송을 금지합니다.</p><h2>개인정보 수집 및 이용</h2><p>서비스 제공을 위해 최소한의 "
                   "정보를 수집합니다.</p>"
                   "</section>");
    });
    router.get("/order/order.html", [](Incoming &, Reply &r) {
        staticPage(
            r, "order", "요금 충전",
            "<table id=\"order-prices\"><thead><tr><th>충전금액</th><th>보너스</th></tr></thead><tbody>"
            "<tr><td>10,000원</td><td>0%</td></tr><tr><td>50,000원</td><td>3%</td></tr>"
            "<tr><td>100,000원</td><td>5%</td></tr></tbody></table>"
            "<p>무통장입금: 플루모라은행 123-456-789012 (예금주 플루모라)</p>");
    });
    // Registered whether or not an installer exists, since the handler opens the file on each
    // request and answers 404 itself.
    router.get("/download/plumora_setup.exe", page(installer));
}

} // namespace svc
