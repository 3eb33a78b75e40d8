#pragma once

#include "summaries/ActionItem.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class SummaryReplyError;

// Field readers over a model's reply object, with one set of trimming and rejection
// rules for every task. JSON null counts as absent everywhere; errors are
// SummaryReplyError naming the key.
struct SummaryReply {
    // The value as it is, or nothing when absent or null.
    static std::optional<nlohmann::json> value(const nlohmann::json& object, const std::string& key);
    // Trimmed text; nothing when absent, null, not a text or blank. Never throws.
    static std::optional<std::string> optionalString(const nlohmann::json& object, const std::string& key);
    // A required array of texts, each trimmed, empty ones kept.
    static std::vector<std::string> stringArray(const nlohmann::json& object, const std::string& key);
    // An optional array of texts, each trimmed, empty ones dropped.
    static std::vector<std::string> stringList(const nlohmann::json& object, const std::string& key);
    // "actions": each element read by `actionItem`; the first bad one fails the list.
    static std::vector<ActionItem> actionItems(const nlohmann::json& object);
    static ActionItem actionItem(const nlohmann::json& element);
    // "highlights": the model's 1-based topic numbers as distinct 0-based indices below
    // the topic count, at most five. Never throws.
    static std::vector<std::int64_t> highlights(const nlohmann::json& object, std::int64_t topicCount);

    // The short text form of an error for failure reasons and log lines: a reply error's
    // case name (with its key for the first three cases), else the error's description.
    static std::string errorText(const std::exception_ptr& error);
    static std::string errorText(const SummaryReplyError& error);
};

} // namespace vellumo
