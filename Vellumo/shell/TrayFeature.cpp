/*
 * Runs the shell's optional tray hook and reports the "menuBar" step as done only if that hook
 * exists.
 */
#include "shell/TrayFeature.h"

namespace vellumo {

TrayFeature::TrayFeature(const FeatureContext& context)
{
    const auto& makeMenuBar = context.env.shell.makeMenuBar;
    if (makeMenuBar) makeMenuBar();
    context.step("menuBar", static_cast<bool>(makeMenuBar));
}

} // namespace vellumo
