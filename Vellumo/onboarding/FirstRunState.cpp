#include "onboarding/FirstRunState.h"

#include "settings/SettingsStore.h"

namespace vellumo {

FirstRunState::FirstRunState(SettingsStore& defaults)
    : needsOnboarding(!defaults.boolean(seenKey).value_or(false)), defaults_(defaults)
{
}

void FirstRunState::markSeen()
{
    defaults_.set(seenKey, true);
    setNeedsOnboarding(false);
}

} // namespace vellumo
