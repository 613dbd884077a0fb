/*
 * Keeps the service's data in SQLite: it creates the schema, then reads and writes accounts, login
 * failures, sessions, sender and reject numbers and recorded requests. Each method that touches
 * the database holds the connection's recursive mutex, so one method may call another while it has
 * the lock, as createAccount does with addSender and accountById. Account look-ups all pass
 * through accountWhere and readAccount, which leave the password record out of the result. A
 * session starts in createSession, which hands out the raw id and stores its hash; sessionAccount
 * hashes the id it is given, finds the row and loads the account. Money is held in hundredths and
 * becomes text only in the JSON builders.
 */
#include "store.h"

#include "util.h"

namespace svc {

namespace {

// Run at each start, so each statement must be harmless on a database that already has the object.
// IF NOT EXISTS leaves an existing table exactly as it is: a column added here reaches new
// databases only, and an old one needs its own ALTER TABLE. The pay_ columns have no default, so
// an insert into accounts must supply them. SQLite acts on ON DELETE CASCADE only while
// foreign-key enforcement is on for the connection.
const char *const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    userid TEXT NOT NULL UNIQUE,
    usercode TEXT NOT NULL UNIQUE,
    password TEXT NOT NULL,
    company TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    hp TEXT NOT NULL DEFAULT '',
    money INTEGER NOT NULL DEFAULT 0,
    pay_sms INTEGER NOT NULL,
    pay_lms INTEGER NOT NULL,
    pay_mms INTEGER NOT NULL,
    view_sms TEXT NOT NULL DEFAULT 'Y',
    view_lms TEXT NOT NULL DEFAULT 'Y',
    view_mms TEXT NOT NULL DEFAULT 'Y',
    use_split TEXT NOT NULL DEFAULT 'Y',
    dealer_code TEXT NOT NULL DEFAULT '',
    dealer_name TEXT NOT NULL DEFAULT '',
    failed_logins INTEGER NOT NULL DEFAULT 0,
    locked_until INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    id_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    last_seen INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS senders (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    phone TEXT NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0,
    UNIQUE (account_id, phone)
);
CREATE TABLE IF NOT EXISTS rejects (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    phone TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (account_id, phone)
);
CREATE TABLE IF NOT EXISTS groups (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    code TEXT NOT NULL,
    parent_code TEXT,
    name TEXT NOT NULL,
    UNIQUE (account_id, code)
);
CREATE TABLE IF NOT EXISTS contacts (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    top_code TEXT,
    mid_code TEXT,
    name TEXT,
    phone TEXT NOT NULL,
    memo1 TEXT,
    memo2 TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS contacts_by_group ON contacts (account_id, top_code, mid_code);
CREATE INDEX IF NOT EXISTS contacts_by_account ON contacts (account_id);
CREATE TABLE IF NOT EXISTS saved_messages (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS images (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    filename TEXT NOT NULL UNIQUE,
    original_name TEXT NOT NULL,
    size INTEGER NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS jobs (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    msgtype INTEGER NOT NULL,
    sendernum TEXT NOT NULL,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    reserved_at INTEGER,
    split_minutes INTEGER,
    split_count INTEGER,
    allowphone TEXT NOT NULL,
    denyoption TEXT NOT NULL,
    adddiary TEXT NOT NULL,
    images TEXT NOT NULL,
    total INTEGER NOT NULL,
    sent INTEGER NOT NULL,
    fail INTEGER NOT NULL,
    samenumber INTEGER NOT NULL,
    notnumber INTEGER NOT NULL,
    denyphone INTEGER NOT NULL,
    price INTEGER NOT NULL,
    cost INTEGER NOT NULL,
    payload TEXT NOT NULL,
    payload_keys TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS job_messages (
    id INTEGER PRIMARY KEY,
    job_id INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    phone TEXT NOT NULL,
    name TEXT NOT NULL,
    content TEXT NOT NULL,
    scheduled_at INTEGER NOT NULL,
    result TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS job_messages_by_job ON job_messages (job_id, seq);
CREATE TABLE IF NOT EXISTS orders (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    amount INTEGER NOT NULL,
    method TEXT NOT NULL,
    status TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS subusers (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    userid TEXT NOT NULL,
    name TEXT NOT NULL,
    phone TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS recorded_requests (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL,
    at INTEGER NOT NULL,
    record TEXT NOT NULL
);
)SQL";

// The order is a contract with readAccount, which reads by position: a column added in the middle
// shifts the ones after it. The password and the failed-login columns are left out on purpose of
// the shared list; passwordRecord and loginFailures fetch them separately.
const char *const kAccountColumns = "id, userid, usercode, company, email, hp, money, pay_sms, pay_lms, "
                                    "pay_mms, view_sms, view_lms, view_mms, "
                                    "use_split, dealer_code, dealer_name, created_at";

// Expects a statement that selects kAccountColumns and already stands on a row. Index 0 is id and
// index 16 is created_at, the last of the list.
Account readAccount(Stmt &s)
{
    Account a;
    a.id = s.integer(0);
    a.userid = s.text(1);
    a.usercode = s.text(2);
    a.company = s.text(3);
    a.email = s.text(4);
    a.hp = s.text(5);
    a.money = s.integer(6);
    a.paySms = s.integer(7);
    a.payLms = s.integer(8);
    a.payMms = s.integer(9);
    a.viewSms = s.text(10);
    a.viewLms = s.text(11);
    a.viewMms = s.text(12);
    a.useSplit = s.text(13);
    a.dealerCode = s.text(14);
    a.dealerName = s.text(15);
    a.createdAt = s.integer(16);
    return a;
}

// Yields at most one account, because the columns it is called with (id, userid, usercode) are
// each unique in the table. No match gives nullopt. The caller must hold the database mutex, since
// no lock is taken here.
std::optional<Account> accountWhere(Db &db, const char *column, const std::string &value)
{
    // The column name comes from this file only; the value is always bound.
    const std::string sql =
        std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE " + column + " = ?1";
    Stmt s(db, sql.c_str());
    s.bind(1, value);
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

} // namespace

// The member m_db is constructed before the body runs, so the schema is in place before any other
// method can be called.
Store::Store(const std::string &dbPath)
    : m_db(dbPath)
{
    createSchema();
}

void Store::createSchema()
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    m_db.exec(kSchema);
    // OR IGNORE keeps a version row that is already there, so a restart doesn't overwrite it.
    Stmt s(m_db, "INSERT OR IGNORE INTO meta (key, value) VALUES ('schema_version', '1')");
    s.run();
}

bool Store::isEmpty()
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    Stmt s(m_db, "SELECT COUNT(*) FROM accounts");
    // COUNT(*) without GROUP BY gives one row even for an empty table, so there is a value to read
    // without testing for a row.
    s.step();
    return s.integer(0) == 0;
}

// Creates the key on first use and returns the stored one from then on, so form tokens made with
// it stay valid across restarts.
std::string Store::secret()
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    {
        // The inner block ends this statement's life before the insert below begins.
        Stmt s(m_db, "SELECT value FROM meta WHERE key = 'secret'");
        if (s.step())
            return s.text(0);
    }
    const std::string value = toHex(randomBytes(32));
    Stmt s(m_db, "INSERT OR IGNORE INTO meta (key, value) VALUES ('secret', ?1)");
    s.bind(1, value).run();
    // Reads the row back instead of returning the new value: had another connection stored a key
    // first, the insert would have been ignored, and the stored key is the one that counts.
    Stmt again(m_db, "SELECT value FROM meta WHERE key = 'secret'");
    again.step();
    return again.text(0);
}

// Inserts the account and its sender numbers in one transaction, then reads the row back so that
// the result carries the generated id, usercode and dealer code. The userid must be new, as the
// column is UNIQUE. An empty sender list is accepted and leaves the account without a default
// number.
Account Store::createAccount(const NewAccount &n)
{
    // Hash before taking the lock: it is slow on purpose.
    const std::string record = hashPassword(n.password, kPasswordIterations);
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    Transaction t(m_db);
    Stmt s(m_db,
           "INSERT INTO accounts (userid, usercode, password, company, email, hp, money, pay_sms, pay_lms, "
           "pay_mms, view_sms, view_lms, view_mms, use_split, dealer_code, dealer_name, created_at) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    s.bind(1, n.userid)
        .bind(2, randomCode(32))
        .bind(3, record)
        .bind(4, n.company)
        .bind(5, n.email)
        .bind(6, n.hp)
        .bind(7, n.money)
        .bind(8, n.paySms)
        .bind(9, n.payLms)
        .bind(10, n.payMms)
        .bind(11, n.viewSms)
        .bind(12, n.viewLms)
        .bind(13, n.viewMms)
        .bind(14, n.useSplit)
        .bind(15, "D" + std::to_string(1000 + randomNumber(9000)))
        .bind(16, "플루모라 본사")
        .bind(17, nowSeconds());
    s.run();
    // Must be read before the loop: addSender inserts rows too, and the last insert id would then
    // belong to a sender.
    const long long id = m_db.lastInsertId();
    // Only the first number is made the default. If it appears again later in the list, the upsert
    // in addSender keeps it the default.
    for (size_t i = 0; i < n.senders.size(); ++i)
        addSender(id, n.senders[i], i == 0);
    t.commit();
    return *accountById(id);
}

std::optional<Account> Store::accountByUsercode(const std::string &usercode)
{
    // An empty code means no account, decided without a query.
    if (usercode.empty())
        return std::nullopt;
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    return accountWhere(m_db, "usercode", usercode);
}

std::optional<Account> Store::accountByUserid(const std::string &userid)
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    return accountWhere(m_db, "userid", userid);
}

std::optional<Account> Store::accountById(long long id)
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    // The id is bound as text. The column has INTEGER affinity, so SQLite converts it before
    // comparing and '7' matches 7.
    return accountWhere(m_db, "id", std::to_string(id));
}

// Returns the stored hash record, not a password; nullopt means that the account doesn't exist.
std::optional<std::string> Store::passwordRecord(long long accountId)
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    Stmt s(m_db, "SELECT password FROM accounts WHERE id = ?1");
    s.bind(1, accountId);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

// Replaces the balance rather than adding to it: 2000 sets it to 20.00, whatever it was before. An
// unknown id changes no row.
void Store::setMoney(long long accountId, long long hundredths)
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    Stmt s(m_db, "UPDATE accounts SET money = ?1 WHERE id = ?2");
    s.bind(1, hundredths).bind(2, accountId).run();
}

// Adds a number or, if the account already has it, updates its default flag, keeping one default
// per account.
void Store::addSender(long long accountId, const std::string &phone, bool makeDefault)
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    // The old default is cleared first. With A as default, adding B as default sets A to 0 and
    // then stores B with 1.
    if (makeDefault) {
        Stmt clear(m_db, "UPDATE senders SET is_default = 0 WHERE account_id = ?1");
        clear.bind(1, accountId).run();
    }
    // MAX lets a repeat raise the flag but not lower it: adding the default number again with
    // makeDefault false gives MAX(1, 0) = 1.
    Stmt s(m_db,
           "INSERT INTO senders (account_id, phone, is_default) VALUES (?1, ?2, ?3) "
           "ON CONFLICT (account_id, phone) DO UPDATE SET is_default = MAX(is_default, excluded.is_default)");
    s.bind(1, accountId).bind(2, phone).bind(3, makeDefault ? 1 : 0).run();
}

void Store::addReject(long long accountId, const std::string &digits)
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    // A number already rejected is ignored, so its first created_at stays.
    Stmt s(m_db, "INSERT OR IGNORE INTO rejects (account_id, phone, created_at) VALUES (?1, ?2, ?3)");
    s.bind(1, accountId).bind(2, digits).bind(3, nowSeconds()).run();
}

void Store::loginFailures(long long accountId, int &failures, long long &lockedUntil)
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    Stmt s(m_db, "SELECT failed_logins, locked_until FROM accounts WHERE id = ?1");
    s.bind(1, accountId);
    // Both outputs are set before the query, so an unknown account reads as no failures and no
    // lock.
    failures = 0;
    lockedUntil = 0;
    if (s.step()) {
        failures = static_cast<int>(s.integer(0));
        lockedUntil = s.integer(1);
    }
}

// Stores both values as given and counts nothing itself: the caller works out the new count, and
// passes zeros to clear them.
void Store::setLoginFailures(long long accountId, int failures, long long lockedUntil)
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    Stmt s(m_db, "UPDATE accounts SET failed_logins = ?1, locked_until = ?2 WHERE id = ?3");
    s.bind(1, failures).bind(2, lockedUntil).bind(3, accountId).run();
}

// Returns the raw id, which can't be recovered afterwards because only its SHA-256 is stored.
std::string Store::createSession(long long accountId)
{
    const std::string sid = toHex(randomBytes(20));
    const long long now = nowSeconds();
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    // Removes sessions of all accounts that have been idle for over 86400 seconds, one day. The
    // test is the exact opposite of the one in sessionAccount: with now at 200000 the cutoff is
    // 113600, so a last_seen of 113600 is still accepted and 113599 is deleted. Change both
    // together.
    Stmt purge(m_db, "DELETE FROM sessions WHERE last_seen < ?1");
    purge.bind(1, now - 86400).run();
    // ?3 is used twice, so created_at and last_seen begin equal.
    Stmt s(m_db, "INSERT INTO sessions (id_hash, account_id, created_at, last_seen) VALUES (?1, ?2, ?3, ?3)");
    s.bind(1, toHex(sha256(sid))).bind(2, accountId).bind(3, now).run();
    return sid;
}

// Resolves a session id to its account and renews the session. Nullopt covers an unknown id, an
// expired one and an account that is gone.
std::optional<Account> Store::sessionAccount(const std::string &sessionId)
{
    // Bounds the input before it is hashed; ids from createSession are well below 128 characters.
    if (sessionId.empty() || sessionId.size() > 128)
        return std::nullopt;
    const std::string hash = toHex(sha256(sessionId));
    const long long now = nowSeconds();
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    Stmt s(m_db, "SELECT account_id FROM sessions WHERE id_hash = ?1 AND last_seen >= ?2");
    s.bind(1, hash).bind(2, now - 86400);
    if (!s.step())
        return std::nullopt;
    const long long accountId = s.integer(0);
    // Moves the one-day limit forward on each use, so a session expires by idleness and not by
    // age.
    Stmt touch(m_db, "UPDATE sessions SET last_seen = ?1 WHERE id_hash = ?2");
    touch.bind(1, now).bind(2, hash).run();
    return accountById(accountId);
}

// Works on the Account passed in, without the database, so the figures are as old as that copy.
// Load the account again after setMoney to show the new balance.
Json Store::myinfo(const Account &a)
{
    // Values are text, as the service's database hands them out; the program reads both forms.
    return Json{{"usercode", a.usercode},
                {"userid", a.userid},
                {"company", a.company},
                {"email", a.email},
                {"hp", a.hp},
                {"money", moneyText(a.money)},
                {"pay_sms", moneyText(a.paySms)},
                {"pay_lms", moneyText(a.payLms)},
                {"pay_mms", moneyText(a.payMms)},
                {"regdate", formatTime(a.createdAt)}};
}

Json Store::dealerinfo(const Account &a)
{
    return Json{{"dealercode", a.dealerCode}, {"dealername", a.dealerName}, {"view_sms", a.viewSms},
                {"view_lms", a.viewLms},      {"view_mms", a.viewMms},      {"use_split", a.useSplit}};
}

// Appends a row on each call; repeated requests to one path are all kept.
void Store::recordRequest(const std::string &path, const std::string &record)
{
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    Stmt s(m_db, "INSERT INTO recorded_requests (path, at, record) VALUES (?1, ?2, ?3)");
    s.bind(1, path).bind(2, nowSeconds()).bind(3, record).run();
}

} // namespace svc
