#include "shell/ReviewPromptPolicy.h"

#include "settings/SettingsStore.h"

#include <algorithm>

namespace vellumo {

bool ReviewPromptPolicy::noteQualifyingAction(bool qualifies)
{
    if (!qualifies || defaults_.boolean(requestedKey).value_or(false)) {
        return false;
    }
    if (defaults_.boolean(pendingKey).value_or(false)) {
        return true;
    }
    const long long next = std::max(0LL, defaults_.integer(countKey).value_or(0)) + 1;
    defaults_.set(countKey, std::min(next, threshold));
    if (next < threshold) {
        return false;
    }
    defaults_.set(pendingKey, true);
    return true;
}

} // namespace vellumo
