#pragma once

#include "platform/PowerMonitor.h"
#include "platform/PowerWatchThread.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace vellumo {

// Mains power as the kernel reports it under /sys/class/power_supply, for systems without UPower.
// The external supplies are those of type "Mains" or a USB charger type that power the system
// (not a device's own battery); with none at all (a desktop, a virtual machine) the computer
// counts as on mains power. Changes are noticed by polling.
class PowerSourceSysfs : public PowerChangeNotifier {
public:
    explicit PowerSourceSysfs(std::filesystem::path folder = "/sys/class/power_supply",
                              std::chrono::milliseconds pollInterval = std::chrono::seconds(2));
    ~PowerSourceSysfs() override;

    bool isOnMainsPower() const;

    // Notifies when the polled state differs from the previous poll.
    bool subscribe(std::function<void()> notify) override;
    void unsubscribe() override;

private:
    std::filesystem::path folder_;
    std::chrono::milliseconds pollInterval_;
    PowerWatchThread thread_;
};

} // namespace vellumo
