#include "FirstRunState.h"

#include "settings/SettingsStore.h"

namespace vellumo {

FirstRunState::FirstRunState(SettingsStore& defaults)
    : defaults_(defaults), needsOnboarding_(!defaults.boolean(seenKey).value_or(false))
{
}

void FirstRunState::markSeen()
{
    defaults_.set(seenKey, true);
    needsOnboarding_ = false;
}

} // namespace vellumo
