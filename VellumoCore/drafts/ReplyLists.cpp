/*
 * Reads lists from a model's reply, lenient about what is absent but strict about types. One
 * wrongly typed element throws and so discards the whole list, while blank texts and unusable
 * owner names are quietly left out.
 */
#include "drafts/ReplyLists.h"

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "language/LanguageReply.h"
#include "language/SummaryReplyError.h"

namespace vellumo {

std::vector<std::string> replyStringList(const std::string& key, const Json& object)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    if (!found->is_array()) throw SummaryReplyError::notAnArray(key);
    std::vector<std::string> texts = trimmedReplyStrings(*found, key);
    // Trimming has to come first, so that a text of spaces counts as empty: " a " and "  " leave
    // just "a".
    std::erase_if(texts, [](const std::string& text) { return text.empty(); });
    return texts;
}

std::vector<ActionItem> replyActionItems(const Json& object)
{
    auto found = object.find("actions");
    if (found == object.end() || found->is_null()) return {};
    if (!found->is_array()) throw SummaryReplyError::notAnArray("actions");
    std::vector<ActionItem> actions;
    for (const Json& element : *found) {
        if (!element.is_object()) throw SummaryReplyError::actionNotAnObject();
        ActionItem action{replyString("text", element), std::nullopt};
        auto owner = element.find("owner");
        if (owner != element.end() && !owner->is_null()) {
            if (!owner->is_string()) throw SummaryReplyError::nonStringOwner();
            std::string trimmed = trimmedWhitespace(owner->get_ref<const std::string&>());
            // The label test needs the trimmed text. When the name is rejected the action itself
            // is kept, without an owner.
            if (!trimmed.empty() && !isGenericSpeakerLabel(trimmed)) action.owner = std::move(trimmed);
        }
        actions.push_back(std::move(action));
    }
    return actions;
}

} // namespace vellumo
