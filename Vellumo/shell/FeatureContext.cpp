#include "shell/FeatureContext.h"

#include "models/SystemMemory.h"

#include <chrono>

namespace vellumo {

void FeatureContext::post(std::function<void()> work) const
{
    main().post([alive = alive, work = std::move(work)] {
        if (auto held = alive.lock()) work();
    });
}

std::function<void(std::function<void()>)> FeatureContext::poster() const
{
    return [main = mainThread, alive = alive](std::function<void()> work) {
        main->post([alive, work = std::move(work)] {
            if (auto held = alive.lock()) work();
        });
    };
}

ObservationToken FeatureContext::observeSetting(const char* name, std::function<void(std::optional<bool>)> react) const
{
    return NotificationCenter::shared().addObserver(
        name, nullptr,
        [main = mainThread, alive = alive, quitting = quitting, react = std::move(react)](const Notification& notification) {
            std::optional<bool> enabled;
            if (const bool* flag = notification.value<bool>("enabled")) enabled = *flag;
            main->post([alive, quitting, react, enabled] {
                if (auto held = alive.lock(); held && !quitting.stop_requested()) react(enabled);
            });
        });
}

AudioAccess::Microphone FeatureContext::microphoneAccessNow() const
{
    if (env.microphoneAccess) return env.microphoneAccess();
    return PulseAccessProbe(env.soundServer, std::chrono::seconds(1)).probe().microphone;
}

std::uint64_t FeatureContext::physicalMemory() const
{
    return env.physicalMemory ? env.physicalMemory : SystemMemory::physicalMemory();
}

} // namespace vellumo
