#pragma once

#include <stdexcept>
#include <string>

namespace vellumo {

// Why a model's reply could not be read. Some cases name the key that failed.
class SummaryReplyError : public std::runtime_error {
public:
    enum class Kind { missingString, notAnArray, nonStringElement, noJSONObject, actionNotAnObject, nonStringOwner };

    static SummaryReplyError missingString(std::string key) { return {Kind::missingString, std::move(key)}; }
    static SummaryReplyError notAnArray(std::string key) { return {Kind::notAnArray, std::move(key)}; }
    static SummaryReplyError nonStringElement(std::string key) { return {Kind::nonStringElement, std::move(key)}; }
    static SummaryReplyError noJSONObject() { return {Kind::noJSONObject, {}}; }
    static SummaryReplyError actionNotAnObject() { return {Kind::actionNotAnObject, {}}; }
    static SummaryReplyError nonStringOwner() { return {Kind::nonStringOwner, {}}; }

    Kind kind() const { return kind_; }
    // Empty for the cases without a key.
    const std::string& key() const { return key_; }

    bool operator==(const SummaryReplyError& other) const { return kind_ == other.kind_ && key_ == other.key_; }

private:
    SummaryReplyError(Kind kind, std::string key);
    Kind kind_;
    std::string key_;
};

} // namespace vellumo
