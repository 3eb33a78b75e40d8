/*
 * Answers lookups over the speakers, meetings and series of a context by linear search, where the
 * first match wins. Returned pointers refer into the context's own vectors, so they last only
 * while those stay unchanged.
 */
#include "ask/AskContext.h"

#include "foundation/Text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vellumo {

std::string askLowercased(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules, for
    // instance, would map "I" to a dotless letter.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::optional<AskContext::Speaker> AskContext::selfSpeaker() const
{
    for (const Speaker& speaker : speakers)
        if (speaker.isSelf)
            return speaker;
    return std::nullopt;
}

bool AskContext::containsSpeaker(std::string_view id) const
{
    for (const Speaker& speaker : speakers)
        if (speaker.id == id)
            return true;
    return false;
}

const AskContext::Meeting* AskContext::meeting(std::string_view id) const
{
    for (const Meeting& candidate : meetings)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

const MeetingSeries::Series* AskContext::seriesNamed(std::string_view name) const
{
    const std::string wanted = askLowercased(trimmedWhitespace(name));
    // The identifier is compared as stored, so only a lower-case one can match.
    for (const MeetingSeries::Series& candidate : series)
        if (candidate.id == wanted || askLowercased(candidate.name) == wanted)
            return &candidate;
    return nullptr;
}

} // namespace vellumo
