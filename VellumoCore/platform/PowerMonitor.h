#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace vellumo {

// A platform source of "the power source may have changed" notifications.
class PowerChangeNotifier {
public:
    virtual ~PowerChangeNotifier() = default;
    // Starts calling `notify`, from a thread of the notifier, whenever the power source may have
    // changed; replaces an earlier subscription. False when the platform gives no notifications.
    virtual bool subscribe(std::function<void()> notify) = 0;
    // Once this returns, `notify` is not called any more.
    virtual void unsubscribe() = 0;
};

// Tells the application when the computer switches between mains power and battery, so work
// held back on battery can start as soon as it is plugged in. Whether the computer is on mains
// power is decided by the closure it is given; the handler is called only on a real change.
//
// `start` and `stop` are called on the application's main thread; the mains test and the
// handler run wherever `dispatch` sends them (the main thread in the application; by default,
// the notifier's own thread).
class PowerMonitor {
public:
    using Dispatch = std::function<void(std::function<void()>)>;

    PowerMonitor(std::function<bool()> isOnACPower, std::shared_ptr<PowerChangeNotifier> notifier,
                 Dispatch dispatch = {});
    ~PowerMonitor();
    PowerMonitor(const PowerMonitor&) = delete;
    PowerMonitor& operator=(const PowerMonitor&) = delete;

    // Starts observing with `onChange`, replacing any earlier observation. The current state is
    // read now and not reported.
    void start(std::function<void(bool onAC)> onChange);
    // Stops observing and drops the handler.
    void stop();

    // The last state reported or seen; none before the first `start`.
    std::optional<bool> lastKnownOnAC() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<PowerChangeNotifier> notifier_;
};

} // namespace vellumo
