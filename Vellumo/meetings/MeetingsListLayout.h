#pragma once

#include "library/Calendar.h"
#include "meetings/MeetingListItem.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace vellumo {

// The meetings list page's own decisions: when the header collapses, the spacer it leaves,
// the live row, the room of the empty state, the reported scroll offset and the subtitle.
struct MeetingsListLayout {
    // The height the header gives up when it collapses, from its measured filter row.
    static double collapseDistance(double identityHeight) { return identityHeight + 20 + 12 + 36 + 16 - 56; }
    // Whether the header is collapsed after the list reported `offset`; it collapses at the
    // distance and expands only below 24 points under it, never with a screen reader or
    // before the filter row was measured.
    static bool collapsed(double offset, double identityHeight, bool screenReader, bool currentlyCollapsed);
    static double topPadding(bool collapsed, double identityHeight)
    {
        return collapsed && identityHeight > 0 ? collapseDistance(identityHeight) : 0;
    }
    // The offset reported to the page: inside 0 and the farthest the content can scroll.
    static double scrollOffset(double contentY, double topInset, double bottomInset, double contentHeight,
                               double containerHeight);
    static double emptyStateHeight(double containerHeight, double topPadding, bool liveRowShown, double liveRowHeight);

    // The recording's id while its own row is not listed yet and no filter is active.
    static std::optional<std::string> liveMeetingID(const std::optional<std::string>& liveSession, bool isRecording,
                                                    bool isOn, bool hasActiveFilter,
                                                    const std::vector<MeetingListItem>& allItems);

    // Under the title: the results of a search, else how many meetings are stored and their size;
    // while the index is being built, followed by how far it has come (folders done, of all).
    static std::string subtitle(const std::string& query, std::int64_t matched, std::int64_t allCount,
                                std::int64_t sessionCount, const std::optional<std::string>& rangeLabel,
                                const std::optional<std::string>& usageSize, const std::string& localeTag,
                                const std::optional<std::pair<std::size_t, std::size_t>>& indexBuilding = std::nullopt);
    // Whether the typed text holds more than one word.
    static bool hasSeveralWords(const std::string& query);
};

} // namespace vellumo
