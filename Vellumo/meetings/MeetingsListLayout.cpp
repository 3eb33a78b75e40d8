/*
 * Works out the measures and the header line of the meetings list from plain values, without
 * keeping state. The geometry functions clamp their results, so overscroll or a small window does
 * not give negative sizes. `collapsed` needs the previous answer passed back in, because its
 * threshold depends on it. `subtitle` and `liveMeetingID` decide what is shown from the search,
 * the filter and the recording state.
 */
#include "meetings/MeetingsListLayout.h"

#include "meetings/ListPresentation.h"

#include "meetings/MeetingsCopy.h"
#include "meetings/MeetingsSubtitle.h"

#include <algorithm>
#include <sstream>

namespace vellumo {

bool MeetingsListLayout::collapsed(double offset, double identityHeight, bool screenReader, bool currentlyCollapsed)
{
    const double distance = collapseDistance(identityHeight);
    // The header stays open for a screen reader, before its height is known, and where the
    // distance is under 48.
    if (screenReader || identityHeight <= 0 || distance < 48) return false;
    // The 24 of slack stops flicker around the threshold. With a distance of 100 the header
    // collapses at offset 100 and opens again below 76.
    const double threshold = currentlyCollapsed ? distance - 24 : distance;
    return offset >= threshold;
}

double MeetingsListLayout::scrollOffset(double contentY, double topInset, double bottomInset, double contentHeight,
                                        double containerHeight)
{
    // Content shorter than its container gives 0. With content 1000, insets 20 and 0 and a
    // container of 600, the limit is 420, so a `contentY` of 500 gives 420 and one of -30 gives 0.
    const double farthest = std::max(0.0, contentHeight + topInset + bottomInset - containerHeight);
    return std::min(farthest, std::max(0.0, contentY + topInset));
}

double MeetingsListLayout::emptyStateHeight(double containerHeight, double topPadding, bool liveRowShown,
                                            double liveRowHeight)
{
    // A container of 600 with padding 16 and a live row of 80 leaves 480 after the fixed 24.
    return std::max(0.0, containerHeight - topPadding - 24 - (liveRowShown ? liveRowHeight : 0));
}

std::optional<std::string> MeetingsListLayout::liveMeetingID(const std::optional<std::string>& liveSession,
                                                             bool isRecording, bool isOn, bool hasActiveFilter,
                                                             const std::vector<MeetingListItem>& allItems)
{
    // The live row is extra to the list: a filter hides it, and once the session is among the
    // items it would appear twice.
    if (!liveSession || !isRecording || !isOn || hasActiveFilter) return std::nullopt;
    for (const auto& item : allItems)
        if (item.id == *liveSession) return std::nullopt;
    return liveSession;
}

std::string MeetingsListLayout::subtitle(const std::string& query, std::int64_t matched, std::int64_t allCount,
                                         std::int64_t sessionCount, const std::optional<std::string>& rangeLabel,
                                         const std::optional<std::string>& usageSize, const std::string& localeTag,
                                         const std::optional<std::pair<std::size_t, std::size_t>>& indexBuilding)
{
    // The trimmed text decides, so a query of spaces counts as no search for both the line and the
    // index note.
    const std::string text = ui::trimmedQuery(query);
    std::string line = !text.empty() ? MeetingsSubtitle::results(matched, allCount, text, rangeLabel, localeTag)
                                     : MeetingsSubtitle::recorded(sessionCount, usageSize);
    if (indexBuilding)
        line += " \u00B7 " + ui::MeetingsListCopy::indexBuilding(static_cast<std::int64_t>(indexBuilding->first),
                                                               static_cast<std::int64_t>(indexBuilding->second),
                                                               !text.empty());
    return line;
}

bool MeetingsListLayout::hasSeveralWords(const std::string& query)
{
    std::istringstream words(query);
    std::string word;
    int count = 0;
    while (words >> word && count < 2) ++count;
    // Extraction skips whitespace, so " budget " is one word; the loop stops at the second word,
    // however long the query.
    return count > 1;
}

} // namespace vellumo
