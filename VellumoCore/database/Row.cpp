#include "database/Row.h"

namespace vellumo {

std::optional<std::string> Row::string(std::string_view column) const
{
    auto it = values.find(column);
    if (it == values.end() || !it->second.asText())
        return std::nullopt;
    return *it->second.asText();
}

std::optional<std::int64_t> Row::int64(std::string_view column) const
{
    auto it = values.find(column);
    if (it == values.end() || !it->second.asInt())
        return std::nullopt;
    return *it->second.asInt();
}

std::optional<double> Row::real(std::string_view column) const
{
    auto it = values.find(column);
    if (it == values.end())
        return std::nullopt;
    if (auto d = it->second.asDouble())
        return *d;
    if (auto i = it->second.asInt())
        return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<SQLValue::Blob> Row::blob(std::string_view column) const
{
    auto it = values.find(column);
    if (it == values.end() || !it->second.asBlob())
        return std::nullopt;
    return *it->second.asBlob();
}

std::optional<SQLValue> Row::value(std::string_view column) const
{
    auto it = values.find(column);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

} // namespace vellumo
