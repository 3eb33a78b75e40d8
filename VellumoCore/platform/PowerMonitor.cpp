#include "platform/PowerMonitor.h"

#include <mutex>

namespace vellumo {

struct PowerMonitor::Shared {
    std::function<bool()> isOnACPower;
    Dispatch dispatch;

    mutable std::mutex mutex;
    std::function<void(bool)> onChange;
    std::optional<bool> lastKnownOnAC;
    unsigned generation = 0; // raised by every start and stop: older notifications do nothing

    void handle(unsigned notifiedGeneration)
    {
        std::function<void(bool)> handler;
        bool now = false;
        {
            std::lock_guard lock(mutex);
            if (notifiedGeneration != generation) {
                return;
            }
            now = isOnACPower();
            // The platform also notifies for changes that are not a switch (battery level).
            if (lastKnownOnAC && *lastKnownOnAC == now) {
                return;
            }
            lastKnownOnAC = now;
            handler = onChange;
        }
        if (handler) {
            handler(now);
        }
    }
};

PowerMonitor::PowerMonitor(std::function<bool()> isOnACPower, std::shared_ptr<PowerChangeNotifier> notifier,
                           Dispatch dispatch)
    : shared_(std::make_shared<Shared>()), notifier_(std::move(notifier))
{
    shared_->isOnACPower = std::move(isOnACPower);
    shared_->dispatch = dispatch ? std::move(dispatch) : [](std::function<void()> work) { work(); };
}

PowerMonitor::~PowerMonitor() { stop(); }

void PowerMonitor::start(std::function<void(bool)> onChange)
{
    if (notifier_) {
        notifier_->unsubscribe();
    }
    unsigned generation = 0;
    {
        std::lock_guard lock(shared_->mutex);
        generation = ++shared_->generation;
        shared_->onChange = std::move(onChange);
        shared_->lastKnownOnAC = shared_->isOnACPower();
    }
    if (!notifier_) {
        return;
    }
    std::weak_ptr<Shared> weak = shared_;
    // Without a notification source the monitor never reports a change.
    notifier_->subscribe([weak, generation] {
        if (auto shared = weak.lock()) {
            shared->dispatch([weak, generation] {
                if (auto alive = weak.lock()) {
                    alive->handle(generation);
                }
            });
        }
    });
}

void PowerMonitor::stop()
{
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->generation;
        shared_->onChange = nullptr;
    }
    if (notifier_) {
        notifier_->unsubscribe();
    }
}

std::optional<bool> PowerMonitor::lastKnownOnAC() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->lastKnownOnAC;
}

} // namespace vellumo
