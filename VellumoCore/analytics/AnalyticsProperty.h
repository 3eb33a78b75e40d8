#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace vellumo {

// A short identifier-like text. Free text never becomes a token unsanitised:
// only `literal` takes a text as written, and it is meant for texts written in the source.
struct AnalyticsToken {
    std::string rawValue;

    // Keeps ASCII letters, digits, ".", "_" and "-" (whole single-scalar characters only)
    // and cuts the result to 32 characters. Case is kept; the result may be empty.
    static std::string sanitized(std::string_view text);

    static AnalyticsToken fromText(std::string_view text) { return AnalyticsToken{sanitized(text)}; }
    static AnalyticsToken literal(std::string text) { return AnalyticsToken{std::move(text)}; }

    bool operator==(const AnalyticsToken&) const = default;
};

// One property value of an analytics record.
class AnalyticsProperty {
public:
    enum class Kind { token, integer, real, boolean, date };
    using Date = std::chrono::system_clock::time_point;

    static AnalyticsProperty token(AnalyticsToken value) { return AnalyticsProperty(Value(std::in_place_index<0>, std::move(value))); }
    static AnalyticsProperty integer(std::int64_t value) { return AnalyticsProperty(Value(std::in_place_index<1>, value)); }
    static AnalyticsProperty real(double value) { return AnalyticsProperty(Value(std::in_place_index<2>, value)); }
    static AnalyticsProperty boolean(bool value) { return AnalyticsProperty(Value(std::in_place_index<3>, value)); }
    static AnalyticsProperty date(Date value) { return AnalyticsProperty(Value(std::in_place_index<4>, value)); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const AnalyticsToken& tokenValue() const { return std::get<0>(value_); }
    std::int64_t integerValue() const { return std::get<1>(value_); }
    double realValue() const { return std::get<2>(value_); }
    bool booleanValue() const { return std::get<3>(value_); }
    Date dateValue() const { return std::get<4>(value_); }

    bool operator==(const AnalyticsProperty&) const = default;

private:
    using Value = std::variant<AnalyticsToken, std::int64_t, double, bool, Date>;
    explicit AnalyticsProperty(Value value) : value_(std::move(value)) {}
    Value value_;
};

using AnalyticsProperties = std::map<std::string, AnalyticsProperty>;

// One captured event as the sinks receive it.
struct AnalyticsRecord {
    std::string name;
    AnalyticsProperties properties;
    std::chrono::system_clock::time_point timestamp;

    bool operator==(const AnalyticsRecord&) const = default;
};

} // namespace vellumo
