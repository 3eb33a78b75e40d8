#pragma once

#include "database/SQLValue.h"

#include <map>
#include <optional>
#include <string>

namespace vellumo {

// One result row, keyed by the column names SQLite reports (the alias where one is given).
struct Row {
    std::map<std::string, SQLValue, std::less<>> values;

    std::optional<std::string> string(std::string_view column) const;
    std::optional<std::int64_t> int64(std::string_view column) const;
    // A double, or an integer widened to one.
    std::optional<double> real(std::string_view column) const;
    std::optional<SQLValue::Blob> blob(std::string_view column) const;
    std::optional<SQLValue> value(std::string_view column) const;

    friend bool operator==(const Row&, const Row&) = default;
};

} // namespace vellumo
