#pragma once

#include "meetings/MeetingListItem.h"
#include "meetings/MeetingSearchFacet.h"
#include "queries/SegmentMatch.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vellumo {

// One row the meetings-list search kept, with what it matched. The hit points at the row in
// the list that was searched rather than holding a copy (a one-letter query keeps nearly every
// row of a long list): it is valid while that list stays as it is. Hits compare by the rows'
// values, not by where the rows are.
struct MeetingSearchHit {
    const MeetingListItem* item = nullptr;
    bool matchedTitle = false;
    // Participant names containing the query; none while the participants are unknown.
    std::optional<std::int64_t> matchedPeople;
    // The index's transcript hits of this meeting for the same query.
    std::optional<SegmentMatch> segment;

    bool operator==(const MeetingSearchHit& other) const;

    bool matches(MeetingSearchFacet facet) const;
    // What the row matched ("Matched title and a name · 3 lines"); none when nothing did.
    // Lists are joined as the locale joins them.
    std::optional<std::string> evidence(const std::string& localeTag) const;
};

// How many hits each facet has; `people` is unknown while any searched row's participants are.
struct MeetingSearchCounts {
    std::int64_t titles = 0;
    std::int64_t spoken = 0;
    std::optional<std::int64_t> people;

    bool operator==(const MeetingSearchCounts&) const = default;

    std::optional<std::int64_t> count(MeetingSearchFacet facet) const
    {
        switch (facet) {
        case MeetingSearchFacet::titles:
            return titles;
        case MeetingSearchFacet::spoken:
            return spoken;
        case MeetingSearchFacet::people:
            break;
        }
        return people;
    }
};

} // namespace vellumo
