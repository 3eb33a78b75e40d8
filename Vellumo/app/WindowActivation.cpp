#include "app/WindowActivation.h"

namespace vellumo {

namespace {
const char* flag(bool value) { return value ? "true" : "false"; }
} // namespace

std::string WindowActivation::openedMessage(bool active, bool key, Policy policy)
{
    return std::string("window opened: active=") + flag(active) + " key=" + flag(key) +
           " policy=" + (policy == Policy::regular ? "regular" : "accessory");
}

PipelineSeverity WindowActivation::openedSeverity(bool active, bool key)
{
    return active && key ? PipelineSeverity::info : PipelineSeverity::warn;
}

WindowActivation::Policy WindowActivation::afterWindowClosed(Policy current, bool aVisibleMainWindowRemains)
{
    return aVisibleMainWindowRemains ? current : Policy::accessory;
}

} // namespace vellumo
