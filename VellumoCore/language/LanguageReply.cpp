/*
 * Pulls usable values out of a model's free-form reply: the JSON object is cut out first, then its
 * texts are checked for type and trimmed. Each failure becomes a SummaryReplyError, so callers
 * handle one error type.
 */
#include "language/LanguageReply.h"

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "language/SummaryReplyError.h"

namespace vellumo {

Json replyJSONObject(std::string_view reply)
{
    auto open = reply.find('{');
    auto close = reply.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || open >= close)
        throw SummaryReplyError::noJSONObject();
    // Both braces are included: in ok {"a":1}. they stand at 3 and 9, which gives 7 characters.
    auto parsed = parseJson(reply.substr(open, close - open + 1));
    if (!parsed || !parsed->is_object()) throw SummaryReplyError::noJSONObject();
    return std::move(*parsed);
}

std::string replyString(const std::string& key, const Json& object)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) throw SummaryReplyError::missingString(key);
    std::string text = trimmedWhitespace(found->get_ref<const std::string&>());
    // Checked after trimming, so a text of blanks counts as missing.
    if (text.empty()) throw SummaryReplyError::missingString(key);
    return text;
}

std::vector<std::string> trimmedReplyStrings(const Json& array, const std::string& key)
{
    std::vector<std::string> texts;
    for (const auto& element : array) {
        if (!element.is_string()) throw SummaryReplyError::nonStringElement(key);
        texts.push_back(trimmedWhitespace(element.get_ref<const std::string&>()));
    }
    return texts;
}

} // namespace vellumo
