/*
 * Compares hits, decides which facets a hit belongs to and words what it matched. The title, name
 * and transcript matches are separate fields, so one hit can belong to several facets. The
 * evidence is built in two parts, matched fields and spoken lines, which are joined only when both
 * exist.
 */
#include "meetings/MeetingSearchHit.h"

#include "Strings.h"
#include "foundation/ListFormat.h"

#include <vector>

namespace vellumo {

bool MeetingSearchHit::operator==(const MeetingSearchHit& other) const
{
    // The same pointer, or two null ones, settles it without comparing rows; otherwise both must
    // be set before they are read.
    const bool sameRow = item == other.item || (item && other.item && *item == *other.item);
    return sameRow && matchedTitle == other.matchedTitle && matchedPeople == other.matchedPeople &&
           segment == other.segment;
}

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
    // An unknown count is treated as no match here.
    return matchedPeople.value_or(0) > 0;
}

std::optional<std::string> MeetingSearchHit::evidence(const std::string& localeTag) const
{
    std::vector<std::string> pieces;
    if (matchedTitle)
        pieces.push_back(Strings::localized("meetings.search.evidence.title", "Says a result matched its title."));
    // Unknown and 0 both add no piece; 1 has its own wording, and the plural form starts at 2.
    const std::int64_t people = matchedPeople.value_or(0);
    if (people == 1)
        pieces.push_back(Strings::localized("meetings.search.evidence.oneName", "Says a result matched one person's name."));
    else if (people >= 2)
        pieces.push_back(Strings::plural("count.names", "How many people's names matched.", people));

    std::optional<std::string> metadata;
    if (!pieces.empty())
        metadata = Strings::format("meetings.search.evidence.matched",
                                   "Introduces the fields a meeting search result matched.",
                                   {conjunctionList(pieces, localeTag)});
    std::optional<std::string> spoken;
    if (segment)
        spoken = Strings::plural("count.lines", "How many spoken lines matched.", segment->lineCount);
    if (metadata && spoken)
        return Strings::format("meetings.search.evidence.both",
                               "Joins metadata and spoken-line evidence for a meeting search result.",
                               {*metadata, *spoken});
    // At most one part exists here; with neither, `spoken` is itself empty and gives none.
    return metadata ? metadata : spoken;
}

} // namespace vellumo
