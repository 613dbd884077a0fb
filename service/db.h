// A thin SQLite layer: every statement is prepared and every value bound, never spliced into SQL.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace svc {

struct DbError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class Db;

class Stmt
{
public:
    Stmt(Db &db, const char *sql);
    ~Stmt();
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    Stmt &bind(int index, long long value);
    Stmt &bind(int index, int value) { return bind(index, static_cast<long long>(value)); }
    Stmt &bind(int index, long value) { return bind(index, static_cast<long long>(value)); }
    Stmt &bind(int index, const std::string &value);
    Stmt &bind(int index, const char *value) { return bind(index, std::string(value)); }
    Stmt &bind(int index, const std::optional<std::string> &value);
    Stmt &bindNull(int index);

    bool step(); // true while a row is available
    void run();  // steps to the end
    void reset();

    long long integer(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optText(int column) const;
    bool isNull(int column) const;

private:
    Db &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

class Db
{
public:
    explicit Db(const std::string &path);
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    sqlite3 *handle() const { return m_db; }
    void exec(const char *sql); // fixed SQL only (schema, pragmas, transactions)
    long long lastInsertId() const;
    int changes() const;
    // The service's threads share one connection; each unit of work holds this lock.
    std::recursive_mutex &mutex() { return m_mutex; }
    [[noreturn]] void fail(const char *what) const;

private:
    sqlite3 *m_db = nullptr;
    std::recursive_mutex m_mutex;
};

// Commits at commit(); rolls back when left without it (an exception, an early return).
class Transaction
{
public:
    explicit Transaction(Db &db);
    ~Transaction();
    void commit();

private:
    Db &m_db;
    bool m_done = false;
};

} // namespace svc
