// sendsms.php: the send job. The gzip JSON send record is inflated with a limit, its 20 keys checked,
// the recipients counted (invalid, repeated, on the reject list), the account charged at its price and
// the job stored with one message per recipient, its reservation and its split into batches.
#include "log.h"
#include "service.h"
#include "util.h"

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <set>
#include <unordered_set>
#include <zlib.h>

namespace svc {

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

enum class Inflated
{
    Ok,
    Damaged,
    TooLarge
};

// Inflates one gzip member (RFC 1952) with nothing after it, handing the bytes to `sink` a chunk at
// a time and stopping as soon as they pass `limit`.
template<typename Sink>
Inflated inflateMember(const std::string &in, size_t limit, Sink sink, std::string &why)
{
    z_stream zs{};
    // Adding 16 to the window bits makes zlib accept the gzip format only; a bare deflate or zlib
    // stream ends as Damaged.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        why = "inflate init";
        return Inflated::Damaged;
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    std::string chunk(256u << 10, '\0');
    size_t total = 0;
    int rc = Z_OK;
    Inflated result = Inflated::Ok;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(&chunk[0]);
        zs.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        // Also catches Z_BUF_ERROR, given when no progress is possible, for example when the input
        // ended just as the previous chunk became full. msg may be unset then.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            why = zs.msg ? zs.msg : "damaged or truncated gzip data";
            result = Inflated::Damaged;
            break;
        }
        const size_t produced = chunk.size() - zs.avail_out;
        total += produced;
        // Tested before the sink is called, so the sink never gets more than limit bytes in all;
        // exactly limit bytes still pass.
        if (total > limit) {
            why = "inflated data over the limit";
            result = Inflated::TooLarge;
            break;
        }
        sink(chunk.data(), produced);
        // Input used up with room left in the chunk means nothing more can come. After a full
        // chunk zlib may still hold output, so the loop goes round again.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            why = "truncated gzip data";
            result = Inflated::Damaged;
            break;
        }
    }
    if (result == Inflated::Ok && zs.avail_in != 0) {
        why = "data after the gzip stream";
        result = Inflated::Damaged;
    }
    inflateEnd(&zs);
    return result;
}

// The record inflated, at most `limit` bytes. It is measured first and only then kept, in memory
// of its exact size: an upload that inflates past the limit costs time, never memory.
Inflated gunzip(const std::string &in, size_t limit, std::string &out, std::string &why)
{
    size_t size = 0;
    if (const Inflated r = inflateMember(
            in, limit, [&](const char *, size_t n) { size += n; }, why);
        r != Inflated::Ok)
        return r;
    // Reached only when the measuring pass succeeded, so a refused input leaves out untouched. The
    // second pass reads the same bytes under the same limit and fills exactly the size reserved.
    out.clear();
    out.reserve(size);
    return inflateMember(
        in, limit, [&](const char *data, size_t n) { out.append(data, n); }, why);
}

// "1,000,000": limits are told to the user with thousands separators.
std::string grouped(long long n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with six
        // left and one with three left, giving 1,234,567. Testing i keeps 123456 from starting
        // with a comma.
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

enum class Kind
{
    Number,
    Text,
    TextArray
};

struct Key
{
    const char *name;
    Kind kind;
};

// checkShape takes this table both as the keys required and as the only keys allowed. The code
// after it reads the values by these types without testing them first.
const Key kKeys[] = {
    {"msgtype", Kind::Number},    {"sendernum", Kind::Text},        {"phone", Kind::TextArray},
    {"name", Kind::TextArray},    {"denyoption", Kind::Text},       {"msgtitle", Kind::Text},
    {"msgcontent", Kind::Text},   {"msgcontents", Kind::TextArray}, {"reservcheck", Kind::Text},
    {"reservdate", Kind::Text},   {"reservhour", Kind::Text},       {"reservmin", Kind::Text},
    {"splitcheck", Kind::Text},   {"splitmin", Kind::Text},         {"splitman", Kind::Text},
    {"allowphone", Kind::Text},   {"imgfilename1", Kind::Text},     {"imgfilename2", Kind::Text},
    {"imgfilename3", Kind::Text}, {"adddiary", Kind::Text}};

// The record's shape: every key present with its type, no other key. Empty on success.
std::string checkShape(const Json &rec)
{
    if (!rec.is_object())
        return "발송 데이터가 올바르지 않습니다.";
    std::set<std::string> known;
    for (const Key &k : kKeys) {
        known.insert(k.name);
        if (!rec.contains(k.name))
            return std::string("발송 데이터에 ") + k.name + " 항목이 없습니다.";
        const Json &v = rec[k.name];
        bool ok = false;
        switch (k.kind) {
        case Kind::Number:
            ok = v.is_number_integer() || v.is_number_unsigned();
            break;
        case Kind::Text:
            ok = v.is_string();
            break;
        case Kind::TextArray:
            ok = v.is_array();
            // Every element is tested, so that sendsms can take string references from the arrays.
            // An empty array passes here; sendsms refuses it for phone only.
            for (const Json &e : v)
                ok = ok && e.is_string();
            break;
        }
        if (!ok)
            return std::string("발송 데이터의 ") + k.name + " 항목 형식이 올바르지 않습니다.";
    }
    for (auto it = rec.begin(); it != rec.end(); ++it)
        if (!known.count(it.key()))
            return "발송 데이터에 알 수 없는 항목 " + it.key() + " 이(가) 있습니다.";
    return {};
}

// EUC-KR size as the client counts it, from below: ASCII one byte, anything else at least two.
size_t approxEucKrBytes(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if (c < 0x80)
            ++n;
        else if ((c & 0xC0) != 0x80)
            n += 2;
    return n;
}

std::string replaceAll(std::string s, const std::string &from, const std::string &to)
{
    // Going on after the inserted text keeps a name that itself contains the placeholder from
    // being expanded again without end. The search text must not be empty.
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

// Needs a record that has passed checkShape: indexing a const object with a missing key is
// undefined in the JSON library.
std::string text(const Json &rec, const char *key)
{
    return rec[key].get<std::string>();
}

// Goes from cheap tests to costly ones: request and account, payload, shape and limits, lists from
// the database, then each recipient. Its own statements change nothing before the transaction near
// the end, so a refusal up to there just sets the reply and returns.
void sendsms(Context &ctx, Incoming &in, Reply &reply)
{
    if (!requireMode(in, reply, "send"))
        return;
    const auto account = requireAccount(ctx, in, reply);
    if (!account)
        return;
    if (in.value("datamode") != "zip") {
        reply.refuse(400, "지원하지 않는 발송 데이터 형식입니다.");
        return;
    }
    const Part *file = in.file("msgfile");
    if (!file || file->data.empty()) {
        reply.refuse(400, "발송 데이터 파일이 없습니다.");
        return;
    }
    const Options &options = ctx.options;
    const Clock::time_point started = Clock::now();
    std::string payload, why;
    switch (gunzip(file->data, static_cast<size_t>(options.sendMaxInflated), payload, why)) {
    case Inflated::Ok:
        break;
    case Inflated::TooLarge:
        // The technical reason goes to the log, and the user gets a general message. The shift by
        // 20 turns bytes into MB: 268435456 becomes 256.
        setLogNote("payload: " + why);
        reply.refuse(413, "발송 데이터가 너무 큽니다.\n한 번에 보낼 수 있는 발송 데이터는 " +
                              grouped(options.sendMaxInflated >> 20) + "MB까지입니다.");
        return;
    case Inflated::Damaged:
        setLogNote("payload: " + why);
        reply.refuse(400, "발송 데이터를 읽을 수 없습니다.\n다시 시도해 주세요.");
        return;
    }
    const long long inflateMs = msSince(started);
    // Tested before parsing, so that a wrong encoding gets its own message instead of the one for
    // broken JSON.
    if (!validUtf8(payload)) {
        reply.refuse(400, "발송 데이터를 읽을 수 없습니다.\nUTF-8 형식이 아닙니다.");
        return;
    }
    const Json rec = Json::parse(payload, nullptr, false);
    if (rec.is_discarded()) {
        reply.refuse(400, "발송 데이터를 읽을 수 없습니다.\nJSON 형식이 아닙니다.");
        return;
    }
    if (const std::string shape = checkShape(rec); !shape.empty()) {
        reply.refuse(400, shape);
        return;
    }
    Json keys = Json::array();
    for (auto it = rec.begin(); it != rec.end(); ++it)
        keys.push_back(it.key());

    const long long msgtype = rec["msgtype"].get<long long>();
    if (msgtype < 1 || msgtype > 3) {
        reply.refuse(400, "발송 유형이 올바르지 않습니다.");
        return;
    }
    const std::string &view = msgtype == 1   ? account->viewSms
                              : msgtype == 2 ? account->viewLms
                                             : account->viewMms;
    if (view == "N") {
        reply.refuse(403, "이용할 수 없는 발송 유형입니다.");
        return;
    }
    // The arrays are read in place: a million recipients are not copied out of the record.
    const Json::array_t &phones = rec["phone"].get_ref<const Json::array_t &>();
    const Json::array_t &names = rec["name"].get_ref<const Json::array_t &>();
    const Json::array_t &contents = rec["msgcontents"].get_ref<const Json::array_t &>();
    // The written return type matters: a deduced one would give a copy, and the bindStatic calls
    // below need strings that live as long as rec.
    const auto textAt = [](const Json::array_t &a, size_t i) -> const std::string & {
        return a[i].get_ref<const std::string &>();
    };
    if (phones.empty()) {
        reply.refuse(400, "수신번호가 없습니다.");
        return;
    }
    if (phones.size() > static_cast<size_t>(options.sendMaxRecipients)) {
        reply.refuse(413, "한 번에 " + grouped(options.sendMaxRecipients) + "건까지 발송할 수 있습니다.");
        return;
    }
    // Texts and names go to recipients by position: a list of another length would pair them wrongly.
    if ((!names.empty() && names.size() != phones.size()) ||
        (!contents.empty() && contents.size() != phones.size())) {
        reply.refuse(400, "수신번호와 이름 또는 문자 내용의 개수가 맞지 않습니다.");
        return;
    }
    const std::string content = text(rec, "msgcontent"), title = text(rec, "msgtitle");
    if (content.empty() && contents.empty()) {
        reply.refuse(400, "문자 내용이 없습니다.");
        return;
    }
    // When msgcontents is given, the messages take their texts from it alone, so msgcontent is not
    // measured. 2000 Hangul syllables make 4000 and pass; 2001 are refused.
    const size_t textCount = contents.empty() ? 1 : contents.size();
    for (size_t i = 0; i < textCount; ++i)
        if (approxEucKrBytes(contents.empty() ? content : textAt(contents, i)) > 4000) {
            reply.refuse(400, "문자 내용이 너무 깁니다.");
            return;
        }

    const std::string sender = digitsOf(text(rec, "sendernum"));
    bool senderOk = false;
    std::unordered_set<std::string> rejects;
    std::set<std::string> images;
    {
        // The lock covers only these three reads; the long count over the recipients works on the
        // copies without holding up other users of the database.
        Db &db = ctx.store->db();
        std::lock_guard<std::recursive_mutex> lock(db.mutex());
        Stmt s(db, "SELECT phone FROM senders WHERE account_id = ?1");
        s.bind(1, account->id);
        // Both numbers are cut down to digits, so 010-1234-5678 matches 01012345678. The test for
        // an empty sender keeps it from matching a stored value without digits.
        while (s.step())
            senderOk = senderOk || (!sender.empty() && digitsOf(s.text(0)) == sender);
        // Kept as stored and later looked up by exact text, so the rows must have the form that
        // normaliseMobile returns.
        Stmt r(db, "SELECT phone FROM rejects WHERE account_id = ?1");
        r.bind(1, account->id);
        while (r.step())
            rejects.insert(r.text(0));
        Stmt i(db, "SELECT filename FROM images WHERE account_id = ?1");
        i.bind(1, account->id);
        while (i.step())
            images.insert(i.text(0));
    }
    if (!senderOk) {
        reply.refuse(400, "등록되지 않은 발신번호입니다.\n발신번호를 등록한 뒤 다시 발송해 주세요.");
        return;
    }

    // Images count for multimedia messages only: the slots stay filled when the user switches type.
    Json imageList = Json::array();
    if (msgtype == 3) {
        for (const char *key : {"imgfilename1", "imgfilename2", "imgfilename3"}) {
            const std::string name = text(rec, key);
            if (name.empty())
                continue;
            if (!images.count(name)) {
                reply.refuse(400, "등록되지 않은 이미지입니다.\n이미지를 다시 첨부해 주세요.");
                return;
            }
            imageList.push_back(name);
        }
        if (imageList.empty()) {
            reply.refuse(400, "멀티 문자에는 이미지가 필요합니다.");
            return;
        }
    }

    const long long now = nowSeconds();
    std::optional<int64_t> reservedAt;
    const std::string reservcheck = text(rec, "reservcheck");
    if (reservcheck == "Y") {
        int64_t at = 0;
        if (!parseLocalDateTime(text(rec, "reservdate"), text(rec, "reservhour"), text(rec, "reservmin"),
                                at)) {
            reply.refuse(400, "예약 일시가 올바르지 않습니다.\n예약 일시를 다시 선택해 주세요.");
            return;
        }
        // Up to 600 seconds in the past is still taken: with now = 10000, a time of 9500 passes
        // and 9300 is refused. Such messages are then stored as accepted, not reserved.
        if (at < now - 600) {
            reply.refuse(400, "예약 일시가 이미 지났습니다.\n예약 일시를 다시 선택해 주세요.");
            return;
        }
        reservedAt = at;
    } else if (!reservcheck.empty()) {
        reply.refuse(400, "예약 설정이 올바르지 않습니다.");
        return;
    }
    // Set together or not at all: the code below tests splitMinutes before it reads both. The
    // lower bound of 1 for the count also guards the division that picks the batch.
    std::optional<long long> splitMinutes, splitCount;
    const std::string splitcheck = text(rec, "splitcheck");
    if (splitcheck == "Y") {
        if (account->useSplit == "N") {
            reply.refuse(403, "분할 발송을 사용할 수 없는 계정입니다.");
            return;
        }
        long long minutes = 0, count = 0;
        if (!parseInt(text(rec, "splitmin"), minutes) || minutes < 0 || minutes > 999 ||
            !parseInt(text(rec, "splitman"), count) || count < 1 || count > 999999) {
            reply.refuse(
                400,
                "분할 발송 설정이 올바르지 않습니다.\n간격은 0~999분, 건수는 1건 이상으로 입력해 주세요.");
            return;
        }
        splitMinutes = minutes;
        splitCount = count;
    } else if (!splitcheck.empty()) {
        reply.refuse(400, "분할 발송 설정이 올바르지 않습니다.");
        return;
    }

    const Clock::time_point counting = Clock::now();
    const long long readMs = msSince(started) - inflateMs;
    const bool allowRepeats = text(rec, "allowphone") == "Y";
    const bool honourRejects = text(rec, "denyoption") == "Y";
    const bool addToBook = text(rec, "adddiary") == "Y";
    struct Accepted
    {
        size_t index;       // in the record's arrays
        std::string digits; // the number as stored
    };
    std::vector<Accepted> accepted;
    accepted.reserve(phones.size());
    // Each dropped recipient adds to exactly one of these, by the first test that catches it, so
    // their sum is the fail figure below. Without repeats allowed, a rejected number listed twice
    // counts once in denyphone and once in samenumber.
    long long notnumber = 0, samenumber = 0, denyphone = 0;
    // Mobile numbers are eleven digits: as integers they make a far smaller and faster set.
    std::unordered_set<unsigned long long> seen;
    seen.reserve(phones.size());
    for (size_t i = 0; i < phones.size(); ++i) {
        std::string digits = normaliseMobile(textAt(phones, i));
        if (digits.empty()) {
            ++notnumber;
            continue;
        }
        // 01012345678 becomes 1012345678. The lost leading zero cannot make two different numbers
        // equal as long as all have the same length.
        unsigned long long key = 0;
        for (char c : digits)
            key = key * 10 + static_cast<unsigned>(c - '0');
        if (!seen.insert(key).second && !allowRepeats) {
            ++samenumber;
            continue;
        }
        if (honourRejects && rejects.count(digits)) {
            ++denyphone;
            continue;
        }
        // The index is kept because accepted closes the gaps: if phone 0 is invalid, accepted[0]
        // has index 1, where its name and text are found. digits is moved last, after the lookup
        // in rejects.
        accepted.push_back({i, std::move(digits)});
    }
    seen = {};
    const long long countMs = msSince(counting);

    const long long price = msgtype == 1 ? account->paySms : msgtype == 2 ? account->payLms : account->payMms;
    // With no recipient accepted the cost is 0 and nothing stops here; the code goes on to store a
    // job whose fail equals its total.
    const long long cost = price * static_cast<long long>(accepted.size());
    const long long total = static_cast<long long>(phones.size());
    const long long fail = total - static_cast<long long>(accepted.size());

    const Clock::time_point storing = Clock::now();
    Db &db = ctx.store->db();
    // Held until the function returns, because changes() and lastInsertId() report on the
    // connection's latest statement, and no other thread may run one in between. Declared before
    // the transaction, it also outlives it.
    std::lock_guard<std::recursive_mutex> lock(db.mutex());
    // One transaction for the charge, the job and every message: a failure half-way leaves neither
    // a charge without its messages nor messages without their charge.
    Transaction t(db);
    {
        // The balance test and the charge in one statement: two sends at once cannot overdraw it.
        Stmt charge(db, "UPDATE accounts SET money = money - ?1 WHERE id = ?2 AND money >= ?1");
        // Four recipients at 30 cost 120: an account with 100 does not meet the condition, no row
        // changes, and the reply names both amounts. The return leaves the transaction
        // uncommitted.
        charge.bind(1, cost).bind(2, account->id).run();
        if (db.changes() == 0) {
            Stmt m(db, "SELECT money FROM accounts WHERE id = ?1");
            m.bind(1, account->id).step();
            reply.refuse(402, "잔액이 부족합니다.\n필요 금액 " + moneyText(cost) + "원, 현재 잔액 " +
                                  moneyText(m.integer(0)) + "원");
            return;
        }
    }
    Stmt job(
        db,
        "INSERT INTO jobs (account_id, created_at, msgtype, sendernum, title, content, reserved_at, "
        "split_minutes, split_count, allowphone, denyoption, adddiary, images, total, sent, fail, "
        "samenumber, "
        "notnumber, denyphone, price, cost, payload, payload_keys) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
        "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23)");
    job.bind(1, account->id).bind(2, now).bind(3, msgtype).bind(4, text(rec, "sendernum")).bind(5, title);
    job.bind(6, content);
    if (reservedAt)
        job.bind(7, static_cast<long long>(*reservedAt));
    else
        job.bindNull(7);
    if (splitMinutes) {
        job.bind(8, *splitMinutes).bind(9, *splitCount);
    } else {
        job.bindNull(8).bindNull(9);
    }
    job.bind(10, text(rec, "allowphone")).bind(11, text(rec, "denyoption")).bind(12, text(rec, "adddiary"));
    job.bind(13, dumpJson(imageList)).bind(14, total).bind(15, static_cast<long long>(accepted.size()));
    job.bind(16, fail)
        .bind(17, samenumber)
        .bind(18, notnumber)
        .bind(19, denyphone)
        .bind(20, price)
        .bind(21, cost);
    // payload is bound without a copy and stays alive until the function ends; it is the inflated
    // record as received, not the parsed form.
    job.bindStatic(22, payload).bind(23, dumpJson(keys)).run();
    // Taken before any other insert, since the message rows below would replace the last id.
    const long long jobId = db.lastInsertId();

    const long long start = reservedAt ? *reservedAt : now;
    // Bound texts are not copied (bindStatic): each must outlive its statement's run, so none is a
    // temporary.
    static const std::string kNamePlaceholder = "[이름]", kNoName;
    const bool personal = !names.empty();
    // The callback fills row n, whose placeholders start at p. It must bind as many values as the
    // column count passed, here p to p + 6.
    insertRows(db, "INSERT INTO job_messages (job_id, seq, phone, name, content, scheduled_at, result)", 7,
               accepted.size(), [&](Stmt &s, int p, size_t n) {
                   const Accepted &a = accepted[n];
                   // n counts accepted recipients, so dropped ones take no place in a batch. With
                   // 100 per batch and 5 minutes between, n = 250 falls into batch 2, due at start
                   // + 2 * 5 * 60, or 600 seconds later.
                   const long long batch = splitCount ? static_cast<long long>(n) / *splitCount : 0;
                   const long long at = start + batch * (splitMinutes ? *splitMinutes : 0) * 60;
                   const std::string &name = personal ? textAt(names, a.index) : kNoName;
                   const std::string &body = contents.empty() ? content : textAt(contents, a.index);
                   s.bind(p, jobId).bind(p + 1, static_cast<long long>(n + 1)).bindStatic(p + 2, a.digits);
                   s.bindStatic(p + 3, name);
                   // The replaced text is a temporary, so it is bound with a copy; an unchanged
                   // body is bound in place. Without names the placeholder stays in the text.
                   if (personal && body.find(kNamePlaceholder) != std::string::npos)
                       s.bind(p + 4, replaceAll(body, kNamePlaceholder, name));
                   else
                       s.bindStatic(p + 4, body);
                   // The time decides, not the reservation: in a split job sent at once the first
                   // batch is accepted and later ones are reserved, unless the interval is 0.
                   s.bind(p + 5, at).bindStatic(p + 6, at > now ? "reserved" : "accepted");
               });

    if (addToBook) {
        std::unordered_set<std::string> known;
        {
            Stmt s(db, "SELECT phone FROM contacts WHERE account_id = ?1");
            s.bind(1, account->id);
            while (s.step())
                known.insert(digitsOf(s.text(0)));
        }
        std::vector<const Accepted *> fresh;
        // insert tells whether the number is new and records it at once, so a number repeated
        // within the job enters the contacts once, with the name from its first place. The
        // pointers need accepted to stay unchanged until the rows are in.
        for (const Accepted &a : accepted)
            if (known.insert(a.digits).second)
                fresh.push_back(&a);
        insertRows(db,
                   "INSERT INTO contacts (account_id, top_code, mid_code, name, phone, memo1, memo2, "
                   "created_at)",
                   8, fresh.size(), [&](Stmt &s, int p, size_t n) {
                       const Accepted &a = *fresh[n];
                       s.bind(p, account->id).bindNull(p + 1).bindNull(p + 2);
                       if (personal && !textAt(names, a.index).empty())
                           s.bindStatic(p + 3, textAt(names, a.index));
                       else
                           s.bindNull(p + 3);
                       s.bindStatic(p + 4, a.digits).bindNull(p + 5).bindNull(p + 6).bind(p + 7, now);
                   });
    }
    long long left = 0;
    {
        // Finished before the commit: a statement left open keeps a read transaction, and with it
        // the write-ahead log could never be copied back into the database.
        Stmt m(db, "SELECT money FROM accounts WHERE id = ?1");
        m.bind(1, account->id).step();
        left = m.integer(0);
    }
    t.commit();

    const long long storeMs = msSince(storing);
    setLogNote("job " + std::to_string(jobId) + ": " + std::to_string(accepted.size()) + " of " +
               std::to_string(total) + " (inflate " + std::to_string(inflateMs) + " ms, read " +
               std::to_string(readMs) + " ms, count " + std::to_string(countMs) + " ms, store " +
               std::to_string(storeMs) + " ms)");
    reply.setJson(Json{{"code", 200},
                       {"msg", reservedAt ? "예약 발송이 접수되었습니다." : "발송이 접수되었습니다."},
                       {"total", total},
                       {"fail", fail},
                       {"samenumber", samenumber},
                       {"notnumber", notnumber},
                       {"denyphone", denyphone},
                       {"jobcode", std::to_string(jobId)},
                       {"money", moneyText(left)}});
}

} // namespace

// The handler keeps a pointer to ctx, so ctx must outlive the router.
void registerSend(Router &router, Context &ctx)
{
    Context *c = &ctx;
    router.post(
        "/flatformconn/sendsms.php",
        [c](Incoming &in, Reply &r) {
            // The trim below has to follow the return of sendsms, when its record, lists and texts
            // have been freed. Uploads of 1 MiB or less skip it.
            sendsms(*c, in, r);
            // A large job leaves hundreds of megabytes of freed small blocks in this thread's heap;
            // without this the next large job on another thread would stack its own on top.
            if (const Part *file = in.file("msgfile"); file && file->size > (1u << 20))
                malloc_trim(0);
        },
        static_cast<size_t>(ctx.options.sendMaxUpload));
}

} // namespace svc
