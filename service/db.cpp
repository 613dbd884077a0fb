/*
 * Wraps a SQLite connection, its prepared statements and its transactions in objects that release
 * them on destruction. A statement is bound, stepped or run, then reset before it is bound again;
 * failures surface as DbError. Statements and transactions keep a reference to the connection,
 * which must outlive them.
 */
#include "db.h"

namespace svc {

Db::Db(const std::string &path)
{
    if (sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle. Its message must be copied before closing,
        // which frees it.
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError("cannot open the database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(m_db, 10000);
    exec("PRAGMA foreign_keys = ON");
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    // Room for a large send job's pages, and a write-ahead log cut back once it has been copied
    // into the database (a million-recipient job grows it past 100 MB).
    exec("PRAGMA cache_size = -65536");
    exec("PRAGMA journal_size_limit = 67108864");
}

Db::~Db()
{
    // SQLite refuses to close while statements are unfinalized, so each Stmt must be gone by now.
    sqlite3_close(m_db);
}

void Db::exec(const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw DbError("database: " + msg);
    }
}

long long Db::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Db::changes() const
{
    return sqlite3_changes(m_db);
}

// Reads the connection's latest error, so call it straight after the failing call, before another
// one replaces the message.
void Db::fail(const char *what) const
{
    throw DbError(std::string("database: ") + what + ": " + sqlite3_errmsg(m_db));
}

Stmt::Stmt(Db &db, const char *sql)
    : m_db(db)
{
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        db.fail("prepare");
}

Stmt::~Stmt()
{
    sqlite3_finalize(m_stmt);
}

Stmt &Stmt::bind(int index, long long value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_db.fail("bind");
    return *this;
}

// SQLite takes its own copy, so temporaries may be passed.
Stmt &Stmt::bind(int index, const std::string &value)
{
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        m_db.fail("bind");
    return *this;
}

Stmt &Stmt::bindStatic(int index, std::string_view value)
{
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) !=
        SQLITE_OK)
        m_db.fail("bind");
    return *this;
}

Stmt &Stmt::bind(int index, const std::optional<std::string> &value)
{
    return value ? bind(index, *value) : bindNull(index);
}

Stmt &Stmt::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_db.fail("bind");
    return *this;
}

bool Stmt::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_db.fail("step");
}

void Stmt::run()
{
    while (step()) {
    }
}

// SQLite rejects binding on a stepped statement until it is reset. Cleared parameters read as NULL
// unless bound again.
void Stmt::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

long long Stmt::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string Stmt::text(int column) const
{
    // The text must be fetched before its byte count, because fetching may convert the value. NULL
    // becomes an empty string; optText() keeps the difference.
    const unsigned char *p = sqlite3_column_text(m_stmt, column);
    return p ? std::string(reinterpret_cast<const char *>(p), sqlite3_column_bytes(m_stmt, column))
             : std::string();
}

std::optional<std::string> Stmt::optText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

bool Stmt::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Transaction::Transaction(Db &db)
    : m_db(db)
{
    // Takes the write lock now instead of at the first write. It fails if a transaction is already
    // open, so these do not nest.
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_done) {
        // SQLite may already have rolled back after an error, and a destructor must not throw.
        try {
            m_db.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Set after COMMIT succeeds, so a failed commit is still rolled back.
    m_done = true;
}

} // namespace svc
