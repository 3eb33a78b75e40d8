#include "platform/PowerSource.h"

namespace vellumo {

SystemPowerSource::SystemPowerSource() : SystemPowerSource(Options{}) {}

SystemPowerSource::SystemPowerSource(Options options)
    : upower_(std::move(options.systemBusAddress)), sysfs_(std::move(options.supplyFolder), options.pollInterval)
{
}

bool SystemPowerSource::isOnMainsPower()
{
    if (const auto onBattery = upower_.onBattery()) {
        return !*onBattery;
    }
    return sysfs_.isOnMainsPower();
}

bool SystemPowerSource::subscribe(std::function<void()> notify)
{
    unsubscribe();
    if (upower_.onBattery() && upower_.subscribe(notify)) {
        return true;
    }
    return sysfs_.subscribe(std::move(notify));
}

void SystemPowerSource::unsubscribe()
{
    upower_.unsubscribe();
    sysfs_.unsubscribe();
}

} // namespace vellumo
