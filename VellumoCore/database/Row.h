#pragma once

#include "database/SQLValue.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumo {

// One result row, keyed by the column names SQLite reports (the alias where one is given);
// where two columns share a name, the later one is read. The rows of one statement share
// its list of names, so a row costs its values alone.
struct Row {
    using Names = std::vector<std::string>;

    Row() = default;
    Row(std::shared_ptr<const Names> names, std::vector<SQLValue> values);
    // A row written out by hand, column by column.
    Row(std::initializer_list<std::pair<std::string, SQLValue>> columns);

    std::optional<std::string> string(std::string_view column) const;
    std::optional<std::int64_t> int64(std::string_view column) const;
    // A double, or an integer widened to one.
    std::optional<double> real(std::string_view column) const;
    std::optional<SQLValue::Blob> blob(std::string_view column) const;
    std::optional<SQLValue> value(std::string_view column) const;
    // The number of columns by distinct name.
    std::size_t size() const;

    // The same names with the same values, in any order.
    friend bool operator==(const Row& a, const Row& b);

private:
    const SQLValue* find(std::string_view column) const;

    std::shared_ptr<const Names> names_;
    std::vector<SQLValue> values_;
};

} // namespace vellumo
