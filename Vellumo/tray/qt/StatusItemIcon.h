#pragma once

#include "chrome/MenuBarMarkDecision.h"

#include <QColor>
#include <QIcon>

#include <vector>

namespace vellumo {

struct MenuBarPresentation;

// The tray icon: the brand's three-line glyph drawn from its geometry, at the sizes tray
// hosts ask for (16, 22, 24 and 32 points, at pixel ratios 1 and 2), so it needs no image
// plugin and stays crisp. Light ink on a dark desktop, dark ink on a light one.
struct StatusItemIcon {
    static constexpr int sides[] = {16, 22, 24, 32};
    // Each change of a tray icon is a call over the session bus: the wave plays at this
    // rate at most.
    static constexpr double framesPerSecond = 10;

    static QColor ink(bool darkDesktop);
    static ui::MenuBarMarkDecision mark(const MenuBarPresentation& presentation);
    // The wave runs only while background work runs and nothing records or blocks, and never
    // when the desktop asks for reduced motion.
    static bool waves(ui::MenuBarMarkDecision mark, bool reduceMotion);

    // The still mark: the middle line lit; dimmed while recording is blocked.
    static QIcon still(ui::MenuBarMarkDecision mark, bool darkDesktop);
    // One cycle of the wave, frame k at phase k / count.
    static std::vector<QIcon> waveFrames(bool darkDesktop);
    static QIcon drawn(const std::vector<double>& alphas, const QColor& ink, double opacity);
};

} // namespace vellumo
