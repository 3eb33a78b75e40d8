#pragma once

#include "meetings/MeetingListModel.h"
#include "meetings/MeetingSearchFacet.h"
#include "meetings/MeetingsEmpty.h"

#include "sessions/MeetingGroup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// A facet chip of a search: how many hits of its kind, and whether it narrows the list now.
struct MeetingFacetChip {
    MeetingSearchFacet facet = MeetingSearchFacet::titles;
    std::string label;
    std::int64_t count = 0;
    bool isSelected = false;
    bool isEnabled = false;
    std::string tooltip;
    bool operator==(const MeetingFacetChip&) const = default;
};

// A choice of the group filter; the empty value stands for any group.
struct MeetingGroupOption {
    std::string value;
    std::string label;
    bool operator==(const MeetingGroupOption&) const = default;
};

// The recording in progress, as the live transcript tells the list.
struct MeetingsLiveRecording {
    std::optional<std::string> session;
    bool isRecording = false;
    bool isOn = false;
};

// What the meetings list shows around its rows at one reading of its model: the subtitle, the
// empty state, the search's facet chips, the group filter's choices, the live row and the
// date filter's pill.
struct MeetingsListState {
    std::string subtitle;
    // The rows show: they are read, some are listed and no empty state stands instead.
    bool showsRows = false;
    std::optional<ui::MeetingsEmpty> empty;
    // The chips show while a search has read rows to narrow.
    bool showsSearchControls = false;
    std::vector<MeetingFacetChip> chips;
    std::vector<MeetingGroupOption> groupOptions;
    // The recording's own row while the list has none for it yet.
    std::optional<std::string> liveMeetingID;
    std::string datePillText;
    bool operator==(const MeetingsListState&) const = default;

    // From one reading of the model (`derived` and `rows` as it gave them); `sessionCount` is how
    // many meetings the archive holds, `groups` are the user's groups.
    static MeetingsListState read(const MeetingListModel& model, const MeetingListModel::Derived& derived,
                                  const ui::LoadState<MeetingListModel::Rows>& rows, std::size_t sessionCount,
                                  std::vector<MeetingGroup> groups, const MeetingsLiveRecording& live, SystemTime now);
};

} // namespace vellumo
