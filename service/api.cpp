// The JSON endpoints under /flatformconn/ except sendsms.php.
#include "log.h"
#include "service.h"
#include "util.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <unordered_map>

namespace svc {

namespace {

// The failure that brings the count to this number is the first to lock the id.
constexpr int kLockAfterFailures = 5;

// Failures for ids that have no account, so that probing unknown ids is slowed down as well.
std::mutex g_unknownMutex;
// Maps a user id to its failure count and the second its lock ends. Guarded by g_unknownMutex and
// kept in memory only, so a restart forgets it.
std::map<std::string, std::pair<int, long long>> g_unknownFailures;

// A record for attemptLogin to verify against when the id has no account. It is hashed once, on
// first use, and C++ makes that initialisation thread-safe. The random password is not kept, and a
// match would not help, since a login needs an account as well.
const std::string &dummyPasswordRecord()
{
    // Unknown ids cost as much time as known ones.
    static const std::string record = hashPassword(randomCode(16), kPasswordIterations);
    return record;
}

// Doubles with each failure from the fifth on: 5 gives 30 seconds, 6 gives 60, and 10 or more give
// 960. Call it only with at least kLockAfterFailures, or the shift count turns negative.
long long lockSeconds(int failures)
{
    return 30LL << std::min(failures - kLockAfterFailures, 5);
}

// Doubles from 100 ms: 1 failure gives 100, 5 give 1600, and from 6 on the cap of 2000 holds. The
// inner limit keeps the shift small for huge counts. Needs at least one failure.
int64_t failureDelayMs(int failures)
{
    return std::min<int64_t>(100LL << std::min(failures - 1, 10), 2000);
}

// Turns attemptLogin's result into a reply. The session is created only after success, so failed
// attempts leave no session rows behind.
void login(Context &ctx, Incoming &in, Reply &reply)
{
    if (!requireMode(in, reply, "login"))
        return;
    const LoginResult result = attemptLogin(ctx, trim(in.value("userid")), in.value("userpw"));
    if (!result.account) {
        reply.refuse(result.code, result.msg);
        return;
    }
    const Account &account = *result.account;
    reply.cookies.push_back(sessionCookie(ctx.store->createSession(account.id)));
    reply.setJson(Json{{"code", 200},
                       {"msg", "로그인 되었습니다."},
                       {"myinfo", Store::myinfo(account)},
                       {"dealerinfo", Store::dealerinfo(account)}});
}

// Looks the account up again by its usercode, so a client can refresh its data without a new
// login.
void member(Context &ctx, Incoming &in, Reply &reply)
{
    if (!requireMode(in, reply, "info"))
        return;
    const auto account = requireAccount(ctx, in, reply);
    if (!account)
        return;
    reply.setJson(Json{{"code", 200}, {"msg", "정상 처리되었습니다."}, {"myinfo", Store::myinfo(*account)}});
}

// Lists the account's sender numbers in the order they were added. An account without any gets an
// empty array, not an error.
void sendphone(Context &ctx, Incoming &in, Reply &reply)
{
    if (!requireMode(in, reply, "list"))
        return;
    const auto account = requireAccount(ctx, in, reply);
    if (!account)
        return;
    Db &db = ctx.store->db();
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    Stmt s(db, "SELECT phone, is_default FROM senders WHERE account_id = ?1 ORDER BY id");
    s.bind(1, account->id);
    Json info = Json::array();
    while (s.step())
        info.push_back(Json{{"phone", s.text(0)}, {"defaultphone", s.integer(1) ? "Y" : "N"}});
    reply.setJson(Json{{"code", 200}, {"msg", "정상 처리되었습니다."}, {"info", info}});
}

// A missing or blank field takes the fallback. Anything else must be a whole number from 1 to
// `max`, so "0" and "abc" are refused. On false the reply is already filled in and the caller must
// simply return.
bool positiveField(const Incoming &in, Reply &reply, const char *name, long long fallback, long long max,
                   long long &out)
{
    const std::string v = trim(in.value(name));
    if (v.empty()) {
        out = fallback;
        return true;
    }
    if (!parseInt(v, out) || out < 1 || out > max) {
        reply.refuse(400, std::string("잘못된 요청입니다.\n") + name + " 값을 확인해 주세요.");
        return false;
    }
    return true;
}

// Four operations on the saved messages behind one address. The mode is checked before the
// account, and the listing returns early, so the code after it deals only with changes.
void mymsg(Context &ctx, Incoming &in, Reply &reply)
{
    const std::string mode = in.value("mode");
    if (mode != "list" && mode != "add" && mode != "edit" && mode != "delete") {
        reply.refuse(400, "잘못된 요청입니다.\n다시 시도해 주세요.");
        return;
    }
    const auto account = requireAccount(ctx, in, reply);
    if (!account)
        return;
    Db &db = ctx.store->db();
    const long long now = nowSeconds();
    if (mode == "list") {
        long long page = 1, scale = 6;
        if (!positiveField(in, reply, "page", 1, 1000000, page) ||
            !positiveField(in, reply, "scale", 6, 1000, scale))
            return;
        // Held over both queries, so the total and the page describe the same state.
        std::lock_guard<std::recursive_mutex> lock(db.mutex());
        Stmt count(db, "SELECT COUNT(*) FROM saved_messages WHERE account_id = ?1");
        count.bind(1, account->id).step();
        const long long total = count.integer(0);
        Stmt s(db, "SELECT id, title, content, updated_at FROM saved_messages WHERE account_id = ?1 "
                   "ORDER BY id DESC LIMIT ?2 OFFSET ?3");
        // Page 3 at scale 6 skips 12 rows. The bounds keep the product below 1000000000, and a
        // page past the end gives an empty list with the true total.
        s.bind(1, account->id).bind(2, scale).bind(3, (page - 1) * scale);
        Json info = Json::array();
        while (s.step())
            info.push_back(Json{{"mymsgcode", std::to_string(s.integer(0))},
                                {"title", s.text(1)},
                                {"content", s.text(2)},
                                {"regdate", formatTime(s.integer(3))}});
        // The total and the codes go out as strings here, unlike the numeric total of diary(), so
        // a client sees a different type if this changes.
        reply.setJson(Json{{"code", 200},
                           {"msg", "정상 처리되었습니다."},
                           {"total", std::to_string(total)},
                           {"info", info}});
        return;
    }

    long long code = 0;
    // An unreadable code gets the same 404 as one that matches no row. Adding needs no code.
    if (mode != "add" && (!parseInt(trim(in.value("mymsgcode")), code) || code < 1)) {
        reply.refuse(404, "보관함에서 문자를 찾을 수 없습니다.\n목록을 새로 불러와 주세요.");
        return;
    }
    const std::string title = in.value("title"), msg = in.value("msg");
    // Deleting needs no text, so only add and edit are checked.
    if (mode != "delete") {
        if (msg.empty()) {
            reply.refuse(400, "저장할 문자 내용이 없습니다.");
            return;
        }
        // The limits are in characters, as the message to the user says. A Hangul syllable takes
        // three bytes in UTF-8, so byte sizes would cut Korean text far too early.
        if (utf8Length(title) > 200 || utf8Length(msg) > 4000) {
            reply.refuse(400,
                         "문자 내용이 너무 깁니다.\n제목은 200자, 내용은 4000자까지 저장할 수 있습니다.");
            return;
        }
    }
    // Must last until lastInsertId() or changes() has been read: SQLite keeps both per connection,
    // and another thread's write in between would alter them.
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    if (mode == "add") {
        Stmt s(db, "INSERT INTO saved_messages (account_id, title, content, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?4)");
        s.bind(1, account->id).bind(2, title).bind(3, msg).bind(4, now).run();
        reply.setJson(Json{
            {"code", 200}, {"msg", "저장되었습니다."}, {"mymsgcode", std::to_string(db.lastInsertId())}});
        return;
    }
    if (mode == "edit") {
        // The account is part of the condition, here and in the delete, so a code that belongs to
        // someone else matches no row.
        Stmt s(db, "UPDATE saved_messages SET title = ?1, content = ?2, updated_at = ?3 WHERE id = ?4 AND "
                   "account_id = ?5");
        s.bind(1, title).bind(2, msg).bind(3, now).bind(4, code).bind(5, account->id).run();
    } else {
        Stmt s(db, "DELETE FROM saved_messages WHERE id = ?1 AND account_id = ?2");
        s.bind(1, code).bind(2, account->id).run();
    }
    // SQLite counts matched rows, so saving unchanged text still counts as one. Zero means that
    // the account has no such message.
    if (db.changes() == 0) {
        reply.refuse(404, "보관함에서 문자를 찾을 수 없습니다.\n목록을 새로 불러와 주세요.");
        return;
    }
    reply.setJson(Json{{"code", 200}, {"msg", mode == "edit" ? "수정되었습니다." : "삭제되었습니다."}});
}

// Walks the JPEG markers up to the frame header: true with the picture's size for a real JPEG stream.
bool jpegSize(const std::string &d, int &width, int &height)
{
    // Plain char may be signed, and then 0xFF would compare as -1.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
    if (d.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8 || byte(2) != 0xFF)
        return false;
    size_t i = 2;
    // Four bytes are needed at each stop: two for the marker and two for the length.
    while (i + 4 <= d.size()) {
        if (byte(i) != 0xFF)
            return false;
        const unsigned char marker = byte(i + 1);
        // Extra 0xFF bytes may pad the space before a marker, so move on by one and look again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        i += 2;
        // These markers stand alone with no length after them. Reading one would take picture data
        // for a length and lose the place.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            return false; // end or scan data before any frame header
        // The length is big-endian and counts its own two bytes: 00 10 means 16. Less than 2 is
        // therefore impossible, and adding it to i lands on the next marker.
        const size_t len = static_cast<size_t>(byte(i)) << 8 | byte(i + 1);
        if (len < 2 || i + len > d.size())
            return false;
        // C0 to CF are frame headers except for C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Length, precision, height, width and component count take 8 bytes. With the bounds
            // check above, this keeps the reads below inside the data.
            if (len < 8)
                return false;
            // Height comes before width, both big-endian: 04 B0 is 1200.
            height = byte(i + 3) << 8 | byte(i + 4);
            width = byte(i + 5) << 8 | byte(i + 6);
            return width > 0 && height > 0;
        }
        i += len;
    }
    return false;
}

// Checks the upload from cheap to costly, by presence, size, format and dimensions, then stores
// the file and after it the row. The reply carries the generated file name.
void imgfile(Context &ctx, Incoming &in, Reply &reply)
{
    if (!requireMode(in, reply, "img"))
        return;
    const auto account = requireAccount(ctx, in, reply);
    if (!account)
        return;
    const Part *file = in.file("imgfile");
    if (!file || file->size == 0) {
        reply.refuse(400, "첨부된 이미지가 없습니다.\n이미지를 다시 선택해 주세요.");
        return;
    }
    if (static_cast<long long>(file->size) > ctx.options.imageMaxBytes) {
        reply.refuse(413, "이미지 용량이 너무 큽니다.\n" + std::to_string(ctx.options.imageMaxBytes / 1024) +
                              "KB 이하의 이미지만 첨부할 수 있습니다.");
        return;
    }
    int width = 0, height = 0;
    // Besides a readable frame header, an end-of-image marker must occur somewhere in the data,
    // which refuses most uploads that were cut short.
    if (!jpegSize(file->data, width, height) || file->data.find("\xFF\xD9") == std::string::npos) {
        reply.refuse(415, "JPG 형식의 이미지만 첨부할 수 있습니다.\n다른 이미지를 선택해 주세요.");
        return;
    }
    if (width > 10000 || height > 10000) {
        reply.refuse(413, "이미지 크기가 너무 큽니다.\n가로, 세로 10000 픽셀 이하만 첨부할 수 있습니다.");
        return;
    }
    // Made from the time and a random code. The client's own name goes only into a database
    // column, so it cannot steer the path.
    const std::string filename =
        "mms_" + formatTime(nowSeconds(), "%Y%m%d%H%M%S") + "_" + randomCode(12) + ".jpg";
    // The file is written before its row, so a failed write leaves no row that names a missing
    // picture.
    if (!makeDirs(ctx.imageDir()) || !writeFileAtomic(ctx.imageDir() + "/" + filename, file->data, 0600))
        throw std::runtime_error("cannot store an image");
    {
        Db &db = ctx.store->db();
        // Taken only now, so that the slow file write does not keep other threads from the
        // database.
        std::lock_guard<std::recursive_mutex> lock(db.mutex());
        Stmt s(db,
               "INSERT INTO images (account_id, filename, original_name, size, width, height, created_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        s.bind(1, account->id)
            .bind(2, filename)
            .bind(3, file->filename)
            .bind(4, static_cast<long long>(file->size))
            .bind(5, width)
            .bind(6, height)
            .bind(7, nowSeconds())
            .run();
    }
    reply.setJson(Json{{"code", 200}, {"msg", "이미지가 등록되었습니다."}, {"filename", filename}});
}

// Type 1 lists the main groups, type 2 the subgroups of the one in groupcode. Both count their
// contacts in a subquery, so a group without contacts still appears, with 0.
void group(Context &ctx, Incoming &in, Reply &reply)
{
    if (!requireMode(in, reply, "list"))
        return;
    const auto account = requireAccount(ctx, in, reply);
    if (!account)
        return;
    const std::string type = trim(in.value("type"));
    if (type != "1" && type != "2") {
        reply.refuse(400, "잘못된 요청입니다.\n그룹 종류를 확인해 주세요.");
        return;
    }
    Db &db = ctx.store->db();
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    Json info = Json::array();
    if (type == "1") {
        // Counting by top_code includes the contacts that also sit in one of the group's
        // subgroups.
        Stmt s(db,
               "SELECT g.name, g.code, (SELECT COUNT(*) FROM contacts c WHERE c.account_id = g.account_id "
               "AND c.top_code = g.code) FROM groups g WHERE g.account_id = ?1 AND g.parent_code IS NULL "
               "ORDER BY g.id");
        s.bind(1, account->id);
        while (s.step())
            info.push_back(
                Json{{"groupname", s.text(0)}, {"usercount", s.integer(2)}, {"groupcode", s.text(1)}});
        // Contacts outside any main group appear as an extra entry, but only if there are some.
        // Its code "nogroup" is the word diary() understands in toptree.
        Stmt loose(db, "SELECT COUNT(*) FROM contacts WHERE account_id = ?1 AND top_code IS NULL");
        loose.bind(1, account->id).step();
        if (loose.integer(0) > 0)
            info.push_back(
                Json{{"groupname", "그룹없음"}, {"usercount", loose.integer(0)}, {"groupcode", "nogroup"}});
    } else {
        // A groupcode with no subgroups, or an unknown one, gives an empty list rather than an
        // error.
        Stmt s(db,
               "SELECT g.name, g.code, (SELECT COUNT(*) FROM contacts c WHERE c.account_id = g.account_id "
               "AND c.mid_code = g.code) FROM groups g WHERE g.account_id = ?1 AND g.parent_code = ?2 "
               "ORDER BY g.id");
        s.bind(1, account->id).bind(2, trim(in.value("groupcode")));
        while (s.step())
            info.push_back(
                Json{{"groupname", s.text(0)}, {"usercount", s.integer(2)}, {"groupcode", s.text(1)}});
    }
    reply.setJson(Json{{"code", 200}, {"msg", "정상 처리되었습니다."}, {"info", info}});
}

// Makes LIKE take the text literally: 50%_a becomes 50\%\_a. The backslash is escaped too, because
// the queries name it as the escape character. Going byte by byte is fine for UTF-8, whose
// multi-byte characters contain no ASCII bytes.
std::string likeEscape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '%' || c == '_' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Appends `v` as a JSON text, or null. Rows are written straight into the answer's text: a
// million of them as a Json tree would take several times the memory of the text itself.
void appendJsonText(std::string &out, const std::optional<std::string> &v)
{
    // A missing value and an empty text stay distinct: null against "".
    if (!v) {
        out += "null";
        return;
    }
    if (!validUtf8(*v)) {
        out += dumpJson(Json(*v)); // invalid bytes replaced
        return;
    }
    out.push_back('"');
    for (const char ch : *v) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
}

// Searches the address book and returns one page. The filter is put together once as text and
// shared by the counting and the listing query, and the rows skip the Json tree and join the reply
// as ready-made text.
void diary(Context &ctx, Incoming &in, Reply &reply)
{
    const auto started = std::chrono::steady_clock::now();
    if (!requireMode(in, reply, "list"))
        return;
    const auto account = requireAccount(ctx, in, reply);
    if (!account)
        return;
    long long page = 1, scale = 15;
    if (!positiveField(in, reply, "page", 1, 1000000000, page) ||
        !positiveField(in, reply, "scale", 15, 1000000, scale))
        return;
    const std::string top = trim(in.value("toptree")), mid = trim(in.value("midtree"));
    const std::string keyword = trim(in.value("keyword")), field = trim(in.value("field"));
    // The field matters only with a keyword; without one, whatever it holds is ignored.
    if (!keyword.empty() && field != "name" && field != "phone") {
        reply.refuse(400, "잘못된 요청입니다.\n검색 항목을 확인해 주세요.");
        return;
    }
    // Every clause is fixed text; only bound values vary.
    std::string where = " WHERE c.account_id = ?1";
    // NULL never equals anything in SQL, so contacts without a group need a clause of their own.
    if (top == "nogroup")
        where += " AND c.top_code IS NULL";
    else if (!top.empty())
        where += " AND c.top_code = ?2";
    if (!mid.empty())
        where += " AND c.mid_code = ?3";
    std::string pattern;
    if (!keyword.empty() && field == "name") {
        where += " AND c.name LIKE ?4 ESCAPE '\\'";
        pattern = "%" + likeEscape(keyword) + "%";
    } else if (!keyword.empty()) {
        // Hyphens are dropped on both sides: "010-1234" searches for 0101234 and finds
        // 010-1234-5678. A keyword without digits is used as it is and not turned into a pattern
        // that matches everything.
        const std::string digits = digitsOf(keyword);
        where += " AND REPLACE(c.phone, '-', '') LIKE ?4 ESCAPE '\\'";
        pattern = "%" + likeEscape(digits.empty() ? keyword : digits) + "%";
    }
    // The conditions must mirror those that added the clauses above: binding a number that the
    // statement lacks is an error in SQLite. Fixed numbers allow gaps, so an unused ?3 does not
    // shift ?4.
    auto bindAll = [&](Stmt &s) {
        s.bind(1, account->id);
        if (top != "nogroup" && !top.empty())
            s.bind(2, top);
        if (!mid.empty())
            s.bind(3, mid);
        if (!pattern.empty())
            s.bind(4, pattern);
    };
    Db &db = ctx.store->db();
    // Held until the rows are built, so the total, the group names and the page agree.
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    const std::string countSql = "SELECT COUNT(*) FROM contacts c" + where;
    Stmt count(db, countSql.c_str());
    bindAll(count);
    count.step();
    const long long total = count.integer(0);
    // The account's groups are few: their names come from a map rather than a join per row.
    std::unordered_map<std::string, std::string> groupNames;
    {
        Stmt g(db, "SELECT code, name FROM groups WHERE account_id = ?1");
        g.bind(1, account->id);
        while (g.step())
            groupNames.emplace(g.text(0), g.text(1));
    }
    // Gives null both for a contact without a code and for a code whose group is not in the map.
    auto groupName = [&](const std::optional<std::string> &code) -> std::optional<std::string> {
        if (!code)
            return std::nullopt;
        const auto it = groupNames.find(*code);
        return it == groupNames.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const std::string listSql =
        "SELECT c.top_code, c.mid_code, c.name, c.phone, c.memo1, c.memo2 FROM contacts c" + where +
        " ORDER BY c.id DESC LIMIT ?5 OFFSET ?6";
    Stmt s(db, listSql.c_str());
    bindAll(s);
    // The limits on page and scale keep this at or below 10^15, well within a long long.
    const long long offset = (page - 1) * scale;
    s.bind(5, scale).bind(6, offset);
    std::string info = "[";
    // Guesses 128 bytes per expected row: total 40, page 3 at scale 15 leaves 10 rows, so 1282
    // bytes. A page past the end would give a negative count, which the clamp makes 0. A wrong
    // guess only costs a reallocation.
    info.reserve(static_cast<size_t>(std::clamp(total - offset, 0LL, scale)) * 128 + 2);
    // The order must match the columns of the SELECT above, since both are walked with the same
    // index. The first key also opens the row's object.
    static const char *const kKeys[] = {
        "{\"parentname\":", ",\"midname\":", ",\"name\":", ",\"phone\":", ",\"memo1\":", ",\"memo2\":"};
    for (bool first = true; s.step(); first = false) {
        if (!first)
            info.push_back(',');
        for (int k = 0; k < 6; ++k) {
            // The first two columns hold group codes and are written as names. The phone is always
            // written as text, while the others may be null.
            info += kKeys[k];
            if (k < 2)
                appendJsonText(info, groupName(s.optText(k)));
            else
                appendJsonText(info, k == 3 ? std::optional<std::string>(s.text(k)) : s.optText(k));
        }
        info.push_back('}');
    }
    info.push_back(']');
    reply.setJson(Json{{"code", 200}, {"msg", "정상 처리되었습니다."}, {"total", total}});
    // Must be a complete JSON value, as it bypasses the Json tree.
    reply.rawMembers.emplace_back("info", std::move(info));
    // The log line's time holds the sending too, which waits on the client: this is the answer's own.
    setLogNote("built in " +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count()) +
               " ms");
}

// Needs no account, so a client can ask before logging in. Without a configured address the
// download link points back to this server.
void version(Context &ctx, Incoming &in, Reply &reply)
{
    if (!requireMode(in, reply, "version"))
        return;
    const std::string url = ctx.options.downloadUrl.empty() ? ctx.origin + "/download/plumora_setup.exe"
                                                            : ctx.options.downloadUrl;
    reply.setJson(Json{{"code", 200},
                       {"msg", "정상 처리되었습니다."},
                       {"latest_ver", ctx.options.latestVer},
                       {"download_url", url}});
}

} // namespace

// Decides one login attempt without touching a reply. `account` is set only on success; otherwise
// code and msg say why. A wrong password and an active lock both hold the calling thread for the
// delay.
LoginResult attemptLogin(Context &ctx, const std::string &userid, const std::string &password)
{
    LoginResult result;
    if (userid.empty() || password.empty()) {
        result.code = 400;
        result.msg = "아이디와 비밀번호를 입력해 주세요.\n두 항목 모두 필요합니다.";
        return result;
    }
    // Set in advance as the answer for every ordinary failure, with the same words for an unknown
    // id and a wrong password.
    result.code = 401;
    result.msg = "아이디 또는 비밀번호가 일치하지 않습니다.\n다시 확인해 주세요.";
    // Overlong input is turned away before any lookup or hashing and does not count as a failure.
    if (userid.size() > 100 || password.size() > 200)
        return result;
    const std::optional<Account> account = ctx.store->accountByUserid(userid);
    const long long now = nowSeconds();
    int failures = 0;
    long long lockedUntil = 0;
    // Known ids keep their count in the store, unknown ones in the map, and the rest of the
    // function treats both alike.
    if (account) {
        ctx.store->loginFailures(account->id, failures, lockedUntil);
    } else {
        std::lock_guard<std::mutex> lock(g_unknownMutex);
        if (const auto it = g_unknownFailures.find(userid); it != g_unknownFailures.end()) {
            failures = it->second.first;
            lockedUntil = it->second.second;
        }
    }
    // While the lock lasts even the right password is refused. The count stays as it is, so trying
    // again does not lengthen the lock.
    if (lockedUntil > now) {
        setLogNote("login locked for " + mask(userid, 2));
        interruptibleSleep(failureDelayMs(failures));
        result.code = 423;
        result.msg = "로그인 시도가 너무 많습니다.\n" + std::to_string(lockedUntil - now) +
                     "초 후에 다시 시도해 주세요.";
        return result;
    }
    const std::optional<std::string> record = account ? ctx.store->passwordRecord(account->id) : std::nullopt;
    // The hash check must stay in front of the account test: the other way round, && would skip it
    // for unknown ids and they would answer sooner.
    const bool ok = verifyPassword(password, record ? *record : dummyPasswordRecord()) && account;
    if (!ok) {
        ++failures;
        // The count survives the end of a lock: the fifth failure locks for 30 seconds, and one
        // more wrong try after that locks for 60.
        lockedUntil = failures >= kLockAfterFailures ? now + lockSeconds(failures) : 0;
        if (account) {
            ctx.store->setLoginFailures(account->id, failures, lockedUntil);
        } else {
            std::lock_guard<std::mutex> lock(g_unknownMutex);
            // Bounds the memory that made-up ids can take. Clearing also drops the counts and
            // locks of the other unknown ids.
            if (g_unknownFailures.size() > 10000)
                g_unknownFailures.clear();
            g_unknownFailures[userid] = {failures, lockedUntil};
        }
        setLogNote("login failed for " + mask(userid, 2) + " (" + std::to_string(failures) + " in a row)");
        interruptibleSleep(failureDelayMs(failures));
        return result;
    }
    // Success wipes the count, so only failures in a row add up.
    ctx.store->setLoginFailures(account->id, 0, 0);
    setLogNote("login ok for " + mask(userid, 2));
    result.account = account;
    result.code = 200;
    result.msg.clear();
    return result;
}

// No expiry is given, so browsers drop the cookie with their session. It travels over HTTPS only
// and is hidden from page scripts.
std::string sessionCookie(const std::string &sid)
{
    return "PHPSESSID=" + sid + "; path=/; secure; HttpOnly; SameSite=Lax";
}

// On false the refusal is already in the reply, so handlers just return.
bool requireMode(const Incoming &in, Reply &reply, const char *mode)
{
    if (in.value("mode") == mode)
        return true;
    reply.refuse(400, "잘못된 요청입니다.\n다시 시도해 주세요.");
    return false;
}

// Finds the caller by the usercode field and notes the masked account for the log. On an empty
// result the reply already holds a 401.
std::optional<Account> requireAccount(Context &ctx, const Incoming &in, Reply &reply)
{
    const std::string usercode = trim(in.value("usercode"));
    // A code above 128 bytes counts as unknown without a query.
    std::optional<Account> account =
        usercode.size() <= 128 ? ctx.store->accountByUsercode(usercode) : std::nullopt;
    if (!account) {
        setLogNote("unknown usercode " + mask(usercode));
        reply.refuse(401, "회원 정보를 찾을 수 없습니다.\n다시 로그인해 주세요.");
        return std::nullopt;
    }
    setLogNote("account " + mask(account->userid, 2));
    return account;
}

// Accepts 11 characters that begin with 010, 011 or 016 to 019. It does not check that the rest
// are digits, so pass it text that digitsOf has filtered.
bool isMobileDigits(const std::string &d)
{
    return d.size() == 11 && d[0] == '0' && d[1] == '1' &&
           (d[2] == '0' || d[2] == '1' || d[2] == '6' || d[2] == '7' || d[2] == '8' || d[2] == '9');
}

// Brings a mobile number to its 11-digit form: "+82 10-1234-5678" has the digits 821012345678,
// loses the 82 and gains a 0, giving 01012345678. Ten digits starting with 10 have lost their
// leading zero and get it back. Anything that is still no mobile number, such as 0212345678, gives
// an empty string.
std::string normaliseMobile(const std::string &text)
{
    std::string d = digitsOf(text);
    if (d.size() == 12 && d.rfind("821", 0) == 0)
        d = "0" + d.substr(2);
    else if (d.size() == 10 && d.rfind("10", 0) == 0)
        d = "0" + d;
    return isMobileDigits(d) ? d : std::string();
}

void registerApi(Router &router, Context &ctx)
{
    // The handlers keep this pointer, so the context must outlive the router.
    Context *c = &ctx;
    router.post("/flatformconn/login.php", [c](Incoming &in, Reply &r) { login(*c, in, r); });
    router.post("/flatformconn/member.php", [c](Incoming &in, Reply &r) { member(*c, in, r); });
    router.post("/flatformconn/sendphone.php", [c](Incoming &in, Reply &r) { sendphone(*c, in, r); });
    router.post("/flatformconn/mymsg.php", [c](Incoming &in, Reply &r) { mymsg(*c, in, r); });
    // The body may exceed the image limit by 4 MiB. That leaves room for the other form parts and
    // lets a slightly oversized picture reach imgfile(), which answers with its own message.
    router.post(
        "/flatformconn/imgfile.php", [c](Incoming &in, Reply &r) { imgfile(*c, in, r); },
        static_cast<size_t>(ctx.options.imageMaxBytes) + (4u << 20));
    router.post("/flatformconn/group.php", [c](Incoming &in, Reply &r) { group(*c, in, r); });
    router.post("/flatformconn/diary.php", [c](Incoming &in, Reply &r) { diary(*c, in, r); });
    router.post("/flatformconn/version.php", [c](Incoming &in, Reply &r) { version(*c, in, r); });
}

} // namespace svc
