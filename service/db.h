// A thin SQLite layer: every statement is prepared and every value bound, never spliced into SQL.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>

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
    // The text is not copied: it must stay as it is until the statement has run and been reset.
    Stmt &bindStatic(int index, std::string_view value);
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

// Inserts `count` rows of `columns` values, many rows to a statement: a million rows cost a few
// thousand statement runs instead of a million. `head` is fixed SQL, "INSERT INTO t (a, b)";
// bindRow(stmt, firstParameter, row) binds one row's values from firstParameter on. Runs inside
// the caller's transaction.
template<typename BindRow>
void insertRows(Db &db, const char *head, int columns, size_t count, BindRow bindRow)
{
    // SQLite takes at most 32766 parameters a statement; 256 rows keep far below it for any table.
    constexpr size_t kRowsPerStatement = 256;
    const auto sql = [&](size_t rows) {
        std::string row = "(";
        for (int c = 0; c < columns; ++c)
            row += c ? ",?" : "?";
        row += ")";
        std::string out = std::string(head) + " VALUES ";
        for (size_t r = 0; r < rows; ++r) {
            if (r)
                out += ',';
            out += row;
        }
        return out;
    };
    size_t done = 0;
    if (count >= kRowsPerStatement) {
        Stmt full(db, sql(kRowsPerStatement).c_str());
        for (; count - done >= kRowsPerStatement; done += kRowsPerStatement) {
            full.reset();
            for (size_t r = 0; r < kRowsPerStatement; ++r)
                bindRow(full, static_cast<int>(r) * columns + 1, done + r);
            full.run();
        }
    }
    if (done < count) {
        Stmt rest(db, sql(count - done).c_str());
        for (size_t r = 0; done + r < count; ++r)
            bindRow(rest, static_cast<int>(r) * columns + 1, done + r);
        rest.run();
    }
}

} // namespace svc
