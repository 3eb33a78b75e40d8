#pragma once

#include "database/Row.h"
#include "database/SQLValue.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vellumo {

// One prepared statement; finalised when released. The connection keeps the
// ones it runs in its statement cache and resets them after every use.
class Statement {
public:
    // Throws SQLiteError when the text does not prepare.
    Statement(std::string sql, sqlite3* connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds to "?" parameters 1, 2, 3... in order; the rest stay NULL.
    void bind(const std::vector<SQLValue>& values);
    // The same for `count` values from `values` on.
    void bind(const SQLValue* values, std::size_t count);
    // The current result row.
    Row row() const;
    // Back to the start with every parameter NULL again, so a cached statement
    // holds neither a read lock nor the last caller's values. Never throws.
    void reset() noexcept;

    sqlite3_stmt* handle() const { return handle_; }
    const std::string& sql() const { return sql_; }

private:
    sqlite3_stmt* handle_ = nullptr;
    sqlite3* connection_;
    std::string sql_;
    // The column names of the current run, made by its first row.
    mutable std::shared_ptr<const Row::Names> names_;
};

} // namespace vellumo
