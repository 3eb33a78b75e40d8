#include "analytics/Analytics.h"

#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"

#include <mutex>

namespace vellumo {

namespace {

struct State {
    std::mutex mutex;
    Analytics::Sinks sinks;
    std::vector<AnalyticsRecord> pending;
    bool buffering = false;
};

State& state()
{
    static State shared;
    return shared;
}

SerialExecutor& deliveryQueue()
{
    static SerialExecutor queue{SharedQueues::analytics};
    return queue;
}

} // namespace

void Analytics::deliver(AnalyticsRecord record)
{
    State& s = state();
    Sinks sinks;
    {
        std::lock_guard lock(s.mutex);
        if (s.sinks.empty()) {
            if (s.buffering && s.pending.size() < pendingLimit) s.pending.push_back(std::move(record));
            return;
        }
        sinks = s.sinks;
    }
    deliveryQueue().post([sinks = std::move(sinks), record = std::move(record)] {
        for (const auto& sink : sinks) sink->record(record);
    });
}

void Analytics::startBuffering()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sinks.empty()) s.buffering = true;
}

void Analytics::install(Sinks sinks)
{
    State& s = state();
    std::vector<AnalyticsRecord> taken;
    {
        std::lock_guard lock(s.mutex);
        s.sinks = sinks;
        taken.swap(s.pending);
        s.buffering = false;
    }
    if (sinks.empty() || taken.empty()) return;
    // Record 1 reaches every sink before record 2 reaches any.
    deliveryQueue().post([sinks = std::move(sinks), taken = std::move(taken)] {
        for (const auto& record : taken)
            for (const auto& sink : sinks) sink->record(record);
    });
}

void Analytics::reset()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
    s.pending.clear();
    s.buffering = false;
}

bool Analytics::isActive()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return !s.sinks.empty() || s.buffering;
}

void Analytics::setPersonProperties(AnalyticsProperties properties)
{
    State& s = state();
    Sinks sinks;
    {
        std::lock_guard lock(s.mutex);
        sinks = s.sinks;
    }
    if (sinks.empty()) return;
    deliveryQueue().post([sinks = std::move(sinks), properties = std::move(properties)] {
        for (const auto& sink : sinks) sink->setPersonProperties(properties);
    });
}

void Analytics::flush()
{
    State& s = state();
    Sinks sinks;
    {
        std::lock_guard lock(s.mutex);
        sinks = s.sinks;
    }
    if (sinks.empty()) return;
    deliveryQueue().sync([&sinks] {
        for (const auto& sink : sinks) sink->flush();
    });
}

} // namespace vellumo
