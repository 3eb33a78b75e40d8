#pragma once

#include "store/AdvisoryLock.h"
#include "store/Row.h"
#include "store/SQLValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vellumo {

// The one handle on the index database. Opened without SQLite's own mutex:
// use it from one thread at a time (the Store's executor).
class Connection {
public:
    // Opens (creating when missing) in WAL mode with synchronous NORMAL and
    // foreign keys on. Throws SQLiteError.
    static std::unique_ptr<Connection> open(const std::string& path);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a script of one or more statements without parameters.
    void execute(const std::string& sql);
    // One statement, rows discarded.
    void run(const std::string& sql, const std::vector<SQLValue>& values = {});
    // One statement, every row in order.
    std::vector<Row> query(const std::string& sql, const std::vector<SQLValue>& values = {});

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
        execute("BEGIN IMMEDIATE");
        try {
            work();
            execute("COMMIT");
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }
    void rollbackQuietly() noexcept;

    // Keeps a lock for as long as the connection lives (released after the handle closes).
    void holdLock(AdvisoryLock lock) { lock_.emplace(std::move(lock)); }

    sqlite3* handle() const { return handle_; }

private:
    explicit Connection(sqlite3* handle) : handle_(handle) {}

    std::optional<AdvisoryLock> lock_; // declared first: outlives the handle
    sqlite3* handle_ = nullptr;
};

} // namespace vellumo
