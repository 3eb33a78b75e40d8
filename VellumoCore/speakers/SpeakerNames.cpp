/*
 * Decides which name stands in for a speaker label. Loading goes from a meeting's bindings to the
 * bound people's records and keeps a name only for people who are named and whose name does not
 * itself look like a generic label; applying then swaps those names into segments. Separately, it
 * makes up the next numbered name for a voice nobody has matched.
 */
#include "speakers/SpeakerNames.h"

#include "foundation/Text.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"

#include <algorithm>
#include <optional>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vellumo {

namespace {

// The number after "Voice " when the rest of the name is one whole decimal number.
std::optional<long long> voiceNumber(const std::string& name)
{
    static const std::string prefix = "Voice ";
    if (!name.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // Eighteen digits stay below the largest long long (about 9.2e18), so neither the sum below
    // nor the caller's plus one can overflow.
    if (rest.empty() || rest.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

} // namespace

std::string SpeakerNames::nextVoiceName(const std::vector<std::string>& existingNames)
{
    // Kept optional because zero and negative numbers count too: "Voice 2", "Voice 7" and "Anna"
    // give "Voice 8", while no numbered name at all gives "Voice 1".
    std::optional<long long> largest;
    for (const std::string& name : existingNames)
        if (auto number = voiceNumber(name))
            largest = largest ? std::max(*largest, *number) : *number;
    return "Voice " + std::to_string(largest ? *largest + 1 : 1);
}

bool isGenericSpeakerLabel(std::string_view text)
{
    std::string trimmed = trimmedWhitespace(text);
    icu::UnicodeString label = icu::UnicodeString::fromUTF8(trimmed);
    // The root locale keeps the lowercasing the same whatever language the system uses.
    label.toLower(icu::Locale::getRoot());
    if (label == u"me" || label == u"them") return true;
    // Length 5 is "them-" with nothing after it.
    if (!label.startsWith(u"them-") || label.length() == 5) return false;
    // Steps by whole code points, as some Unicode digits take two UTF-16 units. "them-2" passes;
    // "them-2a" and "them-1-2" do not.
    for (int32_t i = 5; i < label.length();) {
        UChar32 c = label.char32At(i);
        int8_t type = u_charType(c);
        if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER) return false;
        i = label.moveIndex32(i, 1);
    }
    return true;
}

SpeakerNames SpeakerNames::load(const std::filesystem::path& meetingFolder, const std::filesystem::path& peopleFolder)
{
    SpeakerNames names;
    auto bindings = Bindings::read(meetingFolder);
    if (!bindings)
        return names;
    for (const auto& [label, entry] : bindings->labels) {
        auto person = SpeakerFiles::load(entry.speakerID, peopleFolder); // nothing for an unsafe id
        if (!person || person->state != SpeakerState::named)
            continue;
        std::string name = trimmedWhitespace(person->name);
        // A user called "Me" keeps the "me" label rather than showing it twice over.
        if (name.empty() || isGenericSpeakerLabel(name))
            continue;
        names.emplace(label, std::move(name));
    }
    return names;
}

std::vector<SpeakerSegment> SpeakerNames::apply(const SpeakerNames& names, std::vector<SpeakerSegment> segments)
{
    // Each segment is looked up once by its original label, so a name that happens to equal
    // another label is not replaced again.
    for (SpeakerSegment& segment : segments)
        if (auto name = names.find(segment.speaker); name != names.end())
            segment.speaker = name->second;
    return segments;
}

} // namespace vellumo
