#pragma once

#include "platform/PowerMonitor.h"
#include "platform/PowerSourceSysfs.h"
#include "platform/PowerSourceUPower.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vellumo {

// The shared mains-power test and its notifications: UPower when it answers on the system
// bus, else the kernel's power supplies; with neither, the computer counts as on mains power.
class SystemPowerSource : public PowerChangeNotifier {
public:
    struct Options {
        std::optional<std::string> systemBusAddress; // none: the real system bus
        std::filesystem::path supplyFolder = "/sys/class/power_supply";
        std::chrono::milliseconds pollInterval = std::chrono::seconds(2);
    };

    SystemPowerSource();
    explicit SystemPowerSource(Options options);

    bool isOnMainsPower();

    // UPower's change signal when UPower answers now, else polling the supplies.
    bool subscribe(std::function<void()> notify) override;
    void unsubscribe() override;

private:
    PowerSourceUPower upower_;
    PowerSourceSysfs sysfs_;
};

} // namespace vellumo
