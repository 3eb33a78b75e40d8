#pragma once

#include "store/Row.h"
#include "store/SQLValue.h"

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vellumo {

// One prepared statement; finalised when released. Lives only for the
// operation that prepared it.
class Statement {
public:
    // Throws SQLiteError when the text does not prepare.
    Statement(std::string sql, sqlite3* connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds to "?" parameters 1, 2, 3... in order; the rest stay NULL.
    void bind(const std::vector<SQLValue>& values);
    // The current result row.
    Row row() const;

    sqlite3_stmt* handle() const { return handle_; }
    const std::string& sql() const { return sql_; }

private:
    sqlite3_stmt* handle_ = nullptr;
    sqlite3* connection_;
    std::string sql_;
};

} // namespace vellumo
