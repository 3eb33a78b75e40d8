/*
 * Opens the SQLite index and runs SQL on it, reporting failures as SQLiteError with SQLite's
 * extended code. Scripts go through sqlite3_exec; single statements are prepared, bound and
 * stepped by one shared loop that keeps rows only for queries.
 */
#include "store/Connection.h"

#include "store/SQLiteError.h"
#include "store/Statement.h"

#include <sqlite3.h>

namespace vellumo {

namespace {

std::string currentMessage(sqlite3* db)
{
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "unknown";
}

} // namespace

std::unique_ptr<Connection> Connection::open(const std::string& path)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, so the message and code must be
        // taken from it before it is closed.
        std::string message = db ? currentMessage(db) : "unknown";
        int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw SQLiteError::open(path, message, code);
    }
    std::unique_ptr<Connection> connection(new Connection(db));
    connection->execute("PRAGMA journal_mode = WAL");
    connection->execute("PRAGMA synchronous = NORMAL");
    // SQLite keeps this setting per connection, so it has to be made at each open.
    connection->execute("PRAGMA foreign_keys = ON");
    return connection;
}

Connection::~Connection()
{
    // Runs before the members are destroyed, so a held lock is released only after this call.
    sqlite3_close_v2(handle_);
}

void Connection::execute(const std::string& sql)
{
    char* error = nullptr;
    int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : "unknown";
        // SQLite allocated this text; it is copied above and must be freed before the throw.
        sqlite3_free(error);
        throw SQLiteError::sql(message, sql, sqlite3_extended_errcode(handle_));
    }
}

namespace {

// Steps to the end; collects rows when asked.
void stepAll(Statement& statement, sqlite3* db, std::vector<Row>* rows)
{
    for (;;) {
        int rc = sqlite3_step(statement.handle());
        if (rc == SQLITE_ROW) {
            if (rows)
                rows->push_back(statement.row());
            continue;
        }
        if (rc == SQLITE_DONE)
            return;
        throw SQLiteError::sql(currentMessage(db), statement.sql(), sqlite3_extended_errcode(db));
    }
}

} // namespace

void Connection::run(const std::string& sql, const std::vector<SQLValue>& values)
{
    Statement statement(sql, handle_);
    statement.bind(values);
    stepAll(statement, handle_, nullptr);
}

std::vector<Row> Connection::query(const std::string& sql, const std::vector<SQLValue>& values)
{
    Statement statement(sql, handle_);
    statement.bind(values);
    std::vector<Row> rows;
    stepAll(statement, handle_, &rows);
    return rows;
}

std::int32_t Connection::readUserVersion()
{
    auto rows = query("PRAGMA user_version");
    if (rows.empty())
        return 0;
    auto version = rows.front().int64("user_version");
    return version ? static_cast<std::int32_t>(*version) : 0;
}

// A failed read looks the same as a version of 0; callers that must tell them apart use the
// throwing read.
std::int32_t Connection::userVersion()
{
    try {
        return readUserVersion();
    } catch (const SQLiteError&) {
        return 0;
    }
}

void Connection::setUserVersion(std::int32_t version)
{
    execute("PRAGMA user_version = " + std::to_string(version));
}

void Connection::rollbackQuietly() noexcept
{
    // ROLLBACK fails when SQLite has already ended the transaction itself; letting that escape a
    // noexcept function would terminate the program.
    try {
        execute("ROLLBACK");
    } catch (...) {
    }
}

} // namespace vellumo
