#pragma once

#include "platform/PowerMonitor.h"
#include "platform/PowerWatchThread.h"
#include "platform/SystemBus.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vellumo {

// UPower's view of the power source over the system bus (sd-bus from libsystemd): its
// "OnBattery" property and the signal that reports its changes.
class PowerSourceUPower : public PowerChangeNotifier {
public:
    // The system bus, or the bus at `busAddress` when one is given.
    explicit PowerSourceUPower(std::optional<std::string> busAddress = std::nullopt);
    ~PowerSourceUPower() override;

    // UPower's "OnBattery"; none when UPower cannot be asked (not installed, no bus).
    std::optional<bool> onBattery();

    // Notifies on every change of UPower's properties and when UPower comes or goes.
    // False when the bus cannot be reached.
    bool subscribe(std::function<void()> notify) override;
    void unsubscribe() override;

private:
    using Bus = SystemBus::Connection;
    Bus connect() const;

    std::optional<std::string> busAddress_;
    std::mutex queryMutex_;
    Bus queryBus_; // for property reads, reopened after an error
    PowerWatchThread thread_;
};

} // namespace vellumo
