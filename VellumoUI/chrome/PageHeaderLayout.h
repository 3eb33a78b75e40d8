#pragma once

#include <optional>

// The page header's decisions: how a page header narrows with the width it is given,
// and how the collapsing header of the list, meeting and people pages shrinks as their
// content scrolls. All lengths in points.
namespace vellumo::ui {

enum class TranscriptHeaderWidthClass { full, withoutParticipants, stackedDate, actionsCollapsed };

namespace TranscriptHeaderWidth {
// 560 and more: full; 480 and more: without participants; 420 and more: stacked date;
// anything else (zero, negative, not a number): actions collapsed.
TranscriptHeaderWidthClass forWidth(double width);
} // namespace TranscriptHeaderWidth

namespace MeetingHeaderCollapse {
inline constexpr double verticalInset = 10;
inline constexpr double controlRowHeight = 36;
inline constexpr double collapsedHeight = 56;
inline constexpr double hysteresis = 24;
inline constexpr double minimumCollapseDistance = 48;
inline constexpr double minimumTitleRoom = 96;

// h is the measured height of the header's identity block (title and details).
double expandedHeight(double h);
double collapseDistance(double h);
double contentInset(bool collapsed, double h);
// Collapses once the content has scrolled the collapse distance, and expands again only
// below that distance less the hysteresis; never when not allowed (a screen reader runs)
// or when the header would shrink by less than the minimum.
bool shouldCollapse(bool collapsed, bool allowed, double scrolled, double h);
// How far the content has scrolled from its top, within its scrollable range.
double scrolledDistance(double contentOffsetY, double contentHeight, double containerHeight, double topInset,
                        double bottomInset);
// Room for a compact title on each side of a centred group of controls, or beside a
// group at one side; nothing when it is under the minimum.
std::optional<double> sideRoom(double width, double groupWidth);
std::optional<double> trailingRoom(double width, double groupWidth);
} // namespace MeetingHeaderCollapse

} // namespace vellumo::ui
