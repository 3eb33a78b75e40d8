#pragma once

#include <QIcon>

namespace vellumo {

struct MenuBarPresentation;

// The tray glyph, drawn rather than loaded so it needs no image plugin.
struct StatusItemIcon {
    static QIcon idle();
    // Red while recording, amber while recording is blocked, the idle glyph otherwise.
    static QIcon forPresentation(const MenuBarPresentation& presentation);

private:
    static QIcon drawn(const QColor& disc);
};

} // namespace vellumo
