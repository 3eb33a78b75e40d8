#pragma once

#include <QIcon>

namespace vellumo {

// The tray glyph, drawn rather than loaded so it needs no image plugin.
struct StatusItemIcon {
    static QIcon idle();
};

} // namespace vellumo
