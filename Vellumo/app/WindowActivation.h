#pragma once

#include "log/PipelineLogRecord.h"

#include <string>

namespace vellumo {

// Whether the application presents itself as a windowed program or only lives in the tray:
// regular while its main window is open, back to the tray ("accessory") once no window that
// could be the main one is visible.
struct WindowActivation {
    enum class Policy { accessory, regular };

    // The record written after the window was shown and activation was asked for: warn when
    // the window did not end up active and focused, so a desktop that refuses focus shows in
    // the log.
    static std::string openedMessage(bool active, bool key, Policy policy);
    static PipelineSeverity openedSeverity(bool active, bool key);
    static Policy afterWindowClosed(Policy current, bool aVisibleMainWindowRemains);
};

} // namespace vellumo
