/*
 * Maps the search facets to raw text values and back, and to localized labels. The two directions
 * stay in step because `fromRawValue` has no table of its own and compares against `rawValue` of
 * each facet.
 */
#include "meetings/MeetingSearchFacet.h"

#include "Strings.h"

namespace vellumo {

std::string_view MeetingSearchFacets::rawValue(MeetingSearchFacet facet)
{
    switch (facet) {
    case MeetingSearchFacet::titles:
        return "titles";
    case MeetingSearchFacet::spoken:
        return "spoken";
    case MeetingSearchFacet::people:
        // Leaves the switch so that the function ends in a return on every path.
        break;
    }
    return "people";
}

std::optional<MeetingSearchFacet> MeetingSearchFacets::fromRawValue(std::string_view raw)
{
    // The comparison is exact: "Titles" or an empty text gives none.
    for (MeetingSearchFacet facet : all)
        if (rawValue(facet) == raw)
            return facet;
    return std::nullopt;
}

std::string MeetingSearchFacets::label(MeetingSearchFacet facet)
{
    switch (facet) {
    case MeetingSearchFacet::titles:
        return Strings::localized("meetings.search.facet.titles", "Hits on a meeting title.");
    case MeetingSearchFacet::spoken:
        return Strings::localized("meetings.search.facet.spoken", "Hits inside a transcript.");
    case MeetingSearchFacet::people:
        break;
    }
    return Strings::localized("meetings.search.facet.people", "Hits on somebody's name.");
}

} // namespace vellumo
