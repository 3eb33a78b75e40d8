#include "database/Row.h"

#include <map>

namespace vellumo {

Row::Row(std::shared_ptr<const Names> names, std::vector<SQLValue> values)
    : names_(std::move(names)), values_(std::move(values))
{
}

Row::Row(std::initializer_list<std::pair<std::string, SQLValue>> columns)
{
    auto names = std::make_shared<Names>();
    for (const auto& [name, value] : columns) {
        names->push_back(name);
        values_.push_back(value);
    }
    names_ = std::move(names);
}

const SQLValue* Row::find(std::string_view column) const
{
    if (!names_)
        return nullptr;
    for (std::size_t i = values_.size(); i-- > 0;)
        if ((*names_)[i] == column)
            return &values_[i];
    return nullptr;
}

std::optional<std::string> Row::string(std::string_view column) const
{
    const SQLValue* value = find(column);
    if (!value || !value->asText())
        return std::nullopt;
    return *value->asText();
}

std::optional<std::int64_t> Row::int64(std::string_view column) const
{
    const SQLValue* value = find(column);
    if (!value || !value->asInt())
        return std::nullopt;
    return *value->asInt();
}

std::optional<double> Row::real(std::string_view column) const
{
    const SQLValue* value = find(column);
    if (!value)
        return std::nullopt;
    if (auto d = value->asDouble())
        return *d;
    if (auto i = value->asInt())
        return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<SQLValue::Blob> Row::blob(std::string_view column) const
{
    const SQLValue* value = find(column);
    if (!value || !value->asBlob())
        return std::nullopt;
    return *value->asBlob();
}

std::optional<SQLValue> Row::value(std::string_view column) const
{
    const SQLValue* value = find(column);
    if (!value)
        return std::nullopt;
    return *value;
}

namespace {

// As read: by name, the later of two columns of one name.
std::map<std::string_view, const SQLValue*> byName(const Row::Names* names, const std::vector<SQLValue>& values)
{
    std::map<std::string_view, const SQLValue*> columns;
    for (std::size_t i = 0; names && i < values.size(); ++i)
        columns[(*names)[i]] = &values[i];
    return columns;
}

} // namespace

std::size_t Row::size() const
{
    return byName(names_.get(), values_).size();
}

bool operator==(const Row& a, const Row& b)
{
    const auto left = byName(a.names_.get(), a.values_);
    const auto right = byName(b.names_.get(), b.values_);
    if (left.size() != right.size())
        return false;
    for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r)
        if (l->first != r->first || !(*l->second == *r->second))
            return false;
    return true;
}

} // namespace vellumo
