#include "database/Statement.h"

#include "database/SQLiteError.h"

#include <sqlite3.h>

#include <span>

namespace vellumo {

namespace {

std::string currentMessage(sqlite3* db)
{
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "unknown";
}

} // namespace

Statement::Statement(std::string sql, sqlite3* connection)
    : connection_(connection)
    , sql_(std::move(sql))
{
    int rc = sqlite3_prepare_v2(connection_, sql_.c_str(), static_cast<int>(sql_.size()), &handle_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(handle_);
        handle_ = nullptr;
        throw SQLiteError::sql(currentMessage(connection_), sql_, sqlite3_extended_errcode(connection_));
    }
}

Statement::~Statement()
{
    sqlite3_finalize(handle_);
}

void Statement::bind(const std::vector<SQLValue>& values)
{
    bind(values.data(), values.size());
}

void Statement::bind(const SQLValue* values, std::size_t count)
{
    int index = 0;
    for (const SQLValue& value : std::span(values, count)) {
        ++index;
        int rc = SQLITE_OK;
        switch (value.kind()) {
        case SQLValue::Kind::Int:
            rc = sqlite3_bind_int64(handle_, index, *value.asInt());
            break;
        case SQLValue::Kind::Double:
            rc = sqlite3_bind_double(handle_, index, *value.asDouble());
            break;
        case SQLValue::Kind::Text: {
            // Bound with its length, so text holding a NUL keeps all of itself.
            const std::string& text = *value.asText();
            rc = sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case SQLValue::Kind::Blob: {
            const SQLValue::Blob& bytes = *value.asBlob();
            if (bytes.empty())
                rc = sqlite3_bind_zeroblob(handle_, index, 0);
            else
                rc = sqlite3_bind_blob64(handle_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        case SQLValue::Kind::Null:
            rc = sqlite3_bind_null(handle_, index);
            break;
        }
        if (rc != SQLITE_OK)
            throw SQLiteError::sql("bind failed at " + std::to_string(index), sql_, rc);
    }
}

void Statement::reset() noexcept
{
    names_.reset();
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

Row Statement::row() const
{
    const int count = sqlite3_column_count(handle_);
    // The names are read once per run of the statement and shared by its rows.
    if (!names_) {
        auto names = std::make_shared<Row::Names>();
        for (int column = 0; column < count; ++column) {
            const char* name = sqlite3_column_name(handle_, column);
            names->push_back(name ? name : "");
        }
        names_ = std::move(names);
    }
    std::vector<SQLValue> values(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) {
        SQLValue& value = values[static_cast<std::size_t>(column)];
        switch (sqlite3_column_type(handle_, column)) {
        case SQLITE_INTEGER:
            value = SQLValue(static_cast<std::int64_t>(sqlite3_column_int64(handle_, column)));
            break;
        case SQLITE_FLOAT:
            value = SQLValue(sqlite3_column_double(handle_, column));
            break;
        case SQLITE_TEXT: {
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
            if (text)
                value = SQLValue(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column))));
            break;
        }
        case SQLITE_BLOB: {
            auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_, column));
            int size = sqlite3_column_bytes(handle_, column);
            value = SQLValue(bytes && size > 0 ? SQLValue::Blob(bytes, bytes + size) : SQLValue::Blob{});
            break;
        }
        default:
            break;
        }
    }
    return Row(names_, std::move(values));
}

} // namespace vellumo
