/*
 * Explains why a meeting turned up in a search, as facet checks and as one localized sentence. The
 * evidence text is built in two halves: title and people matches are joined into a metadata
 * phrase, and matching spoken lines form a phrase of their own. Either half may be absent, and the
 * result is empty when both are.
 */
#include "library/MeetingSearchHit.h"

#include "Strings.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>

#include <memory>
#include <vector>

namespace vellumo {

namespace {

// Joins items as the locale writes an "and" list, such as "A and B" in English. One status runs
// through all the ICU calls, so a bad language tag also makes the later steps fail and leads to
// the plain comma join below.
std::string conjunction(const std::vector<std::string>& items, const std::string& localeTag)
{
    if (items.size() == 1)
        return items.front();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(localeTag, status);
    std::unique_ptr<icu::ListFormatter> format(
        icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    // ICU takes a pointer to contiguous UnicodeStrings, so the UTF-8 items are converted into a
    // vector of their own first.
    std::vector<icu::UnicodeString> texts;
    for (const std::string& item : items)
        texts.push_back(icu::UnicodeString::fromUTF8(item));
    icu::UnicodeString joined;
    if (U_SUCCESS(status) && format)
        format->format(texts.data(), static_cast<int32_t>(texts.size()), joined, status);
    std::string out;
    if (U_FAILURE(status) || !format) {
        for (const std::string& item : items)
            out += (out.empty() ? "" : ", ") + item;
        return out;
    }
    joined.toUTF8String(out);
    return out;
}

} // namespace

// A missing people count is treated as 0 and does not match. The spoken facet asks only whether a
// segment is present, not how many lines it holds.
bool MeetingSearchHit::matches(MeetingSearchFacet facet) const
{
    switch (facet) {
    case MeetingSearchFacet::titles:
        return matchedTitle;
    case MeetingSearchFacet::spoken:
        return segment.has_value();
    case MeetingSearchFacet::people:
        break;
    }
    return matchedPeople.value_or(0) > 0;
}

std::optional<std::string> MeetingSearchHit::evidence(const std::string& localeTag) const
{
    // Holds at most two pieces, the title first and then one for people. With a title match and 2
    // people both go through the list formatter; with the title alone the piece is used as it
    // stands.
    std::vector<std::string> pieces;
    if (matchedTitle)
        pieces.push_back(Strings::localized("meetings.search.evidence.title", "Says a result matched its title."));
    const std::int64_t people = matchedPeople.value_or(0);
    // One person has a string of its own, so the plural form is asked for only from 2 upwards; a
    // count of 0 adds nothing.
    if (people == 1)
        pieces.push_back(Strings::localized("meetings.search.evidence.oneName", "Says a result matched one person's name."));
    else if (people >= 2)
        pieces.push_back(Strings::plural("count.names", "How many people's names matched.", people));

    std::optional<std::string> metadata;
    if (!pieces.empty())
        metadata = Strings::format("meetings.search.evidence.matched",
                                   "Introduces the fields a meeting search result matched.",
                                   {conjunction(pieces, localeTag)});
    std::optional<std::string> spoken;
    if (segment)
        spoken = Strings::plural("count.lines", "How many spoken lines matched.", segment->lineCount);
    if (metadata && spoken)
        return Strings::format("meetings.search.evidence.both",
                               "Joins metadata and spoken-line evidence for a meeting search result.",
                               {*metadata, *spoken});
    // Here at most one half is set; if neither is, the empty spoken value is returned and the
    // caller gets no evidence.
    return metadata ? metadata : spoken;
}

} // namespace vellumo
