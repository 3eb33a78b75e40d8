#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellumo {

// One value bound to or read from the index database.
class SQLValue {
public:
    enum class Kind { Int, Double, Text, Blob, Null };
    using Blob = std::vector<std::uint8_t>;

    SQLValue() = default; // null
    SQLValue(std::nullptr_t) {}
    SQLValue(std::int64_t value) : storage_(value) {}
    SQLValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    SQLValue(double value) : storage_(value) {}
    SQLValue(std::string value) : storage_(std::move(value)) {}
    SQLValue(const char* value) : storage_(std::string(value)) {}
    SQLValue(Blob value) : storage_(std::move(value)) {}
    // An optional gives its value, or null when empty.
    SQLValue(const std::optional<std::string>& value);
    SQLValue(const std::optional<std::int64_t>& value);
    SQLValue(const std::optional<double>& value);

    static SQLValue null() { return {}; }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&storage_); }
    const double* asDouble() const { return std::get_if<double>(&storage_); }
    const std::string* asText() const { return std::get_if<std::string>(&storage_); }
    const Blob* asBlob() const { return std::get_if<Blob>(&storage_); }

    // Same case and equal payloads; an int never equals a double, and texts
    // compare after canonical (NFC) normalisation.
    friend bool operator==(const SQLValue& a, const SQLValue& b);

private:
    std::variant<std::int64_t, double, std::string, Blob, std::monostate> storage_{std::monostate{}};
};

} // namespace vellumo
