#pragma once

#include "database/AdvisoryLock.h"
#include "database/Row.h"
#include "database/SQLValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace vellumo {

class Statement;

// The one handle on the index database. Opened without SQLite's own mutex:
// use it from one thread at a time (the Store's executor).
//
// Statements run through `run`, `query` and `forEach` are prepared once and
// kept, keyed by their SQL text, in a small cache (least recently used ones
// are finalised first). A statement is reset and its parameters cleared after
// every use, also when it failed, so a kept statement never holds a read lock
// or a value of the previous caller; SQLite prepares a kept statement again by
// itself when the schema changed.
class Connection {
public:
    // Opens (creating when missing) in WAL mode with synchronous NORMAL,
    // foreign keys on and a page cache of up to 64 MiB. Throws SQLiteError.
    static std::unique_ptr<Connection> open(const std::string& path);
    // A second handle on an existing database that only reads: it never
    // creates the file and refuses every write. WAL lets it read while the
    // writing connection works; a smaller page cache than the writer's.
    static std::unique_ptr<Connection> openForReading(const std::string& path);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a script of one or more statements without parameters.
    void execute(const std::string& sql);
    // One statement, rows discarded.
    void run(const std::string& sql, const std::vector<SQLValue>& values = {});
    // One statement, every row in order.
    std::vector<Row> query(const std::string& sql, const std::vector<SQLValue>& values = {});
    // One statement, each row handed over as it is stepped; stops early when
    // `onRow` returns false. `onRow` may run other statements on this connection.
    void forEach(const std::string& sql, const std::vector<SQLValue>& values,
                 const std::function<bool(const Row&)>& onRow);

    // Inserts many rows with few statements: `head` is "INSERT INTO t (a, b, c)"
    // and `values` holds the rows one after another, `columns` values each.
    // Rows go in batches of up to rowsPerInsert in multi-row VALUES lists
    // (every batch size a power of two, so only a few statement texts are
    // kept). Each statement costs a fixed price beyond its rows, above all on
    // tables with full-text triggers, which is what this saves.
    static constexpr std::size_t rowsPerInsert = 64;
    void insertRows(const std::string& head, std::size_t columns, const std::vector<SQLValue>& values);

    // SQLite's "PRAGMA quick_check" of the whole file: its findings, none when the file is
    // sound. Given up after `limit` (an answer too costly now): nullopt. Throws SQLiteError for
    // any other failure.
    std::optional<std::vector<std::string>> quickCheck(std::chrono::milliseconds limit);

    // "PRAGMA user_version"; 0 when the read fails.
    std::int32_t userVersion();
    // The same read, reporting its failure.
    std::int32_t readUserVersion();
    // Writes "PRAGMA user_version"; throws SQLiteError when it fails, so a
    // version that was never stored is not mistaken for a built schema.
    void setUserVersion(std::int32_t version);

    // "BEGIN IMMEDIATE", the work, "COMMIT"; on any failure "ROLLBACK" (its own
    // failure ignored) and the first error rethrown. Never nest these.
    template <typename Work>
    void transaction(Work&& work)
    {
        run("BEGIN IMMEDIATE");
        try {
            work();
            run("COMMIT");
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }
    void rollbackQuietly() noexcept;

    // Keeps a lock for as long as the connection lives (released after the handle closes).
    void holdLock(AdvisoryLock lock) { lock_.emplace(std::move(lock)); }

    sqlite3* handle() const { return handle_; }

    static constexpr std::size_t statementCacheCapacity = 64;
    std::size_t cachedStatementCount() const { return cache_.size(); }
    // Finalises every kept statement that is not running at the moment.
    void clearStatementCache() noexcept;

private:
    explicit Connection(sqlite3* handle);

    struct CachedStatement {
        std::string sql;
        std::unique_ptr<Statement> statement;
        bool busy = false; // stepping now: a nested use of the same text prepares its own
    };
    using CacheList = std::list<CachedStatement>;
    class Lease;
    friend class Lease;

    std::optional<AdvisoryLock> lock_; // declared first: outlives the handle
    sqlite3* handle_ = nullptr;
    CacheList cacheOrder_; // most recently used first
    std::unordered_map<std::string, CacheList::iterator> cache_;
};

} // namespace vellumo
