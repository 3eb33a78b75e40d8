#pragma once

#include "summaries/ActionItem.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace vellumo {

// List readers of a model's JSON reply, beside the text readers of the language layer;
// each throws SummaryReplyError.

// The texts under the key, trimmed, empty ones dropped: a missing key or null gives none;
// notAnArray(key) for another value, nonStringElement(key) for an element that is no text.
std::vector<std::string> replyStringList(const std::string& key, const nlohmann::json& object);
// The "actions" list: each element an object (else actionNotAnObject) with a non-blank
// "text" and an optional text "owner" (else nonStringOwner), trimmed; a blank owner or a
// generic speaker label is dropped.
std::vector<ActionItem> replyActionItems(const nlohmann::json& object);

} // namespace vellumo
