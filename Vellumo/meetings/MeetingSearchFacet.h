#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// The kinds of evidence a meetings-list search shows as chips, in chip order.
enum class MeetingSearchFacet { titles, spoken, people };

struct MeetingSearchFacets {
    static constexpr std::array<MeetingSearchFacet, 3> all{MeetingSearchFacet::titles, MeetingSearchFacet::spoken,
                                                           MeetingSearchFacet::people};
    static std::string_view rawValue(MeetingSearchFacet facet);
    static std::optional<MeetingSearchFacet> fromRawValue(std::string_view raw);
    static std::string label(MeetingSearchFacet facet);
};

} // namespace vellumo
