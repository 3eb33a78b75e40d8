#include "database/Connection.h"

#include "database/SQLiteError.h"
#include "database/Statement.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <stdexcept>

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
    // A new database is the owner's alone (SQLite would create it 0644, and its journal and
    // shared-memory files take the database file's mode). Only a file that is not there yet is
    // made here: closing a descriptor of an existing database would drop every lock this process
    // holds on it through its other connections.
    if (!path.empty() && path.front() != ':' && !path.starts_with("file:")) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? currentMessage(db) : "unknown";
        int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw SQLiteError::open(path, message, code);
    }
    std::unique_ptr<Connection> connection(new Connection(db));
    connection->execute("PRAGMA journal_mode = WAL");
    connection->execute("PRAGMA synchronous = NORMAL");
    connection->execute("PRAGMA foreign_keys = ON");
    // Up to 64 MiB of pages kept in memory (SQLite's default is 2 MiB): a
    // full-text query joins its hits to their lines and meetings by key, and
    // a pass over an unchanged archive looks up every meeting; with the small
    // default most of those lookups read their pages from the file again.
    connection->execute("PRAGMA cache_size = -65536");
    // Another process (a second copy, a tool) may hold the write lock for a moment: wait for it
    // rather than failing the write at once.
    connection->execute("PRAGMA busy_timeout = 5000");
    return connection;
}

std::unique_ptr<Connection> Connection::openForReading(const std::string& path)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? currentMessage(db) : "unknown";
        int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw SQLiteError::open(path, message, code);
    }
    std::unique_ptr<Connection> connection(new Connection(db));
    connection->execute("PRAGMA query_only = ON");
    connection->execute("PRAGMA cache_size = -16384");
    // A reader waits only while the writer restarts the log; never long.
    connection->execute("PRAGMA busy_timeout = 5000");
    return connection;
}

Connection::Connection(sqlite3* handle)
    : handle_(handle)
{
}

Connection::~Connection()
{
    clearStatementCache();
    sqlite3_close_v2(handle_);
}

void Connection::clearStatementCache() noexcept
{
    for (auto it = cacheOrder_.begin(); it != cacheOrder_.end();) {
        if (it->busy) {
            ++it;
            continue;
        }
        cache_.erase(it->sql);
        it = cacheOrder_.erase(it);
    }
}

// One use of a statement: the kept one for this text, or, while that one is
// stepping, a fresh one of its own. Resets the statement when the use ends.
class Connection::Lease {
public:
    Lease(Connection& connection, const std::string& sql)
    {
        auto found = connection.cache_.find(sql);
        if (found != connection.cache_.end() && found->second->busy) {
            own_ = std::make_unique<Statement>(sql, connection.handle_);
            statement_ = own_.get();
            return;
        }
        if (found != connection.cache_.end()) {
            connection.cacheOrder_.splice(connection.cacheOrder_.begin(), connection.cacheOrder_, found->second);
        } else {
            auto prepared = std::make_unique<Statement>(sql, connection.handle_);
            if (connection.cache_.size() >= statementCacheCapacity)
                evictOne(connection);
            connection.cacheOrder_.push_front(CachedStatement{sql, std::move(prepared), false});
            connection.cache_.emplace(sql, connection.cacheOrder_.begin());
        }
        entry_ = &connection.cacheOrder_.front();
        entry_->busy = true;
        statement_ = entry_->statement.get();
    }
    ~Lease()
    {
        statement_->reset();
        if (entry_)
            entry_->busy = false;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Statement& operator*() const { return *statement_; }

private:
    static void evictOne(Connection& connection)
    {
        for (auto it = connection.cacheOrder_.rbegin(); it != connection.cacheOrder_.rend(); ++it)
            if (!it->busy) {
                auto victim = std::next(it).base();
                connection.cache_.erase(victim->sql);
                connection.cacheOrder_.erase(victim);
                return;
            }
    }

    CachedStatement* entry_ = nullptr;
    std::unique_ptr<Statement> own_;
    Statement* statement_ = nullptr;
};

void Connection::execute(const std::string& sql)
{
    char* error = nullptr;
    int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw SQLiteError::sql(message, sql, sqlite3_extended_errcode(handle_));
    }
}

namespace {

// Steps until `onRow` says stop or there are no more rows.
template <typename OnRow>
void stepAll(Statement& statement, sqlite3* db, OnRow&& onRow)
{
    for (;;) {
        int rc = sqlite3_step(statement.handle());
        if (rc == SQLITE_ROW) {
            if (!onRow())
                return;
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
    Lease statement(*this, sql);
    (*statement).bind(values);
    stepAll(*statement, handle_, [] { return true; });
}

std::vector<Row> Connection::query(const std::string& sql, const std::vector<SQLValue>& values)
{
    Lease statement(*this, sql);
    (*statement).bind(values);
    std::vector<Row> rows;
    stepAll(*statement, handle_, [&] {
        rows.push_back((*statement).row());
        return true;
    });
    return rows;
}

void Connection::forEach(const std::string& sql, const std::vector<SQLValue>& values,
                         const std::function<bool(const Row&)>& onRow)
{
    Lease statement(*this, sql);
    (*statement).bind(values);
    stepAll(*statement, handle_, [&] { return onRow((*statement).row()); });
}

void Connection::insertRows(const std::string& head, std::size_t columns, const std::vector<SQLValue>& values)
{
    if (columns == 0 || values.size() % columns != 0)
        throw std::invalid_argument("insertRows: values do not fill whole rows");
    std::string tuple = "(";
    for (std::size_t column = 0; column < columns; ++column)
        tuple += column ? ", ?" : "?";
    tuple += ")";
    std::size_t rows = values.size() / columns;
    std::size_t done = 0;
    while (done < rows) {
        std::size_t batch = rowsPerInsert;
        while (batch > rows - done)
            batch /= 2;
        std::string sql = head + " VALUES " + tuple;
        for (std::size_t row = 1; row < batch; ++row)
            sql += ", " + tuple;
        Lease statement(*this, sql);
        (*statement).bind(values.data() + done * columns, batch * columns);
        stepAll(*statement, handle_, [] { return true; });
        done += batch;
    }
}

std::int32_t Connection::readUserVersion()
{
    auto rows = query("PRAGMA user_version");
    if (rows.empty())
        return 0;
    auto version = rows.front().int64("user_version");
    return version ? static_cast<std::int32_t>(*version) : 0;
}

std::optional<std::vector<std::string>> Connection::quickCheck(std::chrono::milliseconds limit)
{
    // The handler runs every thousand or so virtual machine steps; a non-zero answer interrupts.
    struct Deadline {
        std::chrono::steady_clock::time_point at;
        bool passed = false;
    } deadline{std::chrono::steady_clock::now() + limit};
    sqlite3_progress_handler(
        handle_, 1000,
        [](void* context) -> int {
            auto* d = static_cast<Deadline*>(context);
            d->passed = d->passed || std::chrono::steady_clock::now() >= d->at;
            return d->passed ? 1 : 0;
        },
        &deadline);
    std::vector<std::string> findings;
    try {
        for (const Row& row : query("PRAGMA quick_check")) {
            auto text = row.string("quick_check").value_or("");
            if (text != "ok") findings.push_back(std::move(text));
        }
    } catch (const SQLiteError&) {
        sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
        if (deadline.passed) return std::nullopt;
        throw;
    }
    sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
    return findings;
}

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
    try {
        run("ROLLBACK");
    } catch (...) {
    }
}

} // namespace vellumo
