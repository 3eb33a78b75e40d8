#include "language/LanguageReply.h"

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "language/SummaryReplyError.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vellumo {

Json replyJSONObject(std::string_view reply)
{
    auto open = reply.find('{');
    auto close = reply.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || open >= close)
        throw SummaryReplyError::noJSONObject();
    auto parsed = parseJson(reply.substr(open, close - open + 1));
    if (!parsed || !parsed->is_object()) throw SummaryReplyError::noJSONObject();
    return std::move(*parsed);
}

std::string replyString(const std::string& key, const Json& object)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) throw SummaryReplyError::missingString(key);
    std::string text = trimmedWhitespace(found->get_ref<const std::string&>());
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

bool isGenericSpeakerLabel(std::string_view text)
{
    std::string trimmed = trimmedWhitespace(text);
    icu::UnicodeString label = icu::UnicodeString::fromUTF8(trimmed);
    label.toLower(icu::Locale::getRoot());
    if (label == u"me" || label == u"them") return true;
    if (!label.startsWith(u"them-") || label.length() == 5) return false;
    for (int32_t i = 5; i < label.length();) {
        UChar32 c = label.char32At(i);
        int8_t type = u_charType(c);
        if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER) return false;
        i = label.moveIndex32(i, 1);
    }
    return true;
}

} // namespace vellumo
