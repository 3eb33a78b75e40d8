#pragma once

#include <optional>
#include <string_view>

// The main window frame's layout numbers: its least size, its corners and shadow when it
// floats inset on a canvas, and when the trailing rail fits. Lengths in points.
namespace vellumo::ui {

enum class RailVisibility { automatic, hidden };

namespace ShellMetrics {
inline constexpr double minimumWindowWidth = 900;
inline constexpr double minimumWindowHeight = 600;
// From this window width on, an automatic rail shows.
inline constexpr double railBreakpoint = 1100;

std::optional<RailVisibility> railVisibilityNamed(std::string_view name);
bool isInset(double canvasInset);
double cornerRadius(double canvasInset);
double windowWidth(double shellWidth, double canvasInset);
// The width is the frame's own; the window is the frame and the canvas margin on each
// side. A width that is not a number hides the rail.
bool showsRail(RailVisibility visibility, double shellWidth, double canvasInset);
// How far a vertical scroll view has scrolled from its top, within its scrollable range.
double scrollOffset(double contentOffsetY, double contentHeight, double containerHeight, double topInset,
                    double bottomInset);
} // namespace ShellMetrics

} // namespace vellumo::ui
