#pragma once

#include "shell/FeatureContext.h"

namespace vellumo {

// The status item and its menu, built by the shell first of all long-lived objects when it
// has a tray; what they show they read from the later features.
class TrayFeature {
public:
    explicit TrayFeature(const FeatureContext& context);
};

} // namespace vellumo
