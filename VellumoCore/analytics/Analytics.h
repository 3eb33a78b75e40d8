#pragma once

#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsSink.h"

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace vellumo {

// The process-wide analytics pipeline. Components report usage only through
// `capture`; nothing is built, kept or sent unless a sink is installed or
// buffering is on. Sinks run only on the delivery executor ("app.vellumo.analytics").
class Analytics {
public:
    using Sinks = std::vector<std::shared_ptr<AnalyticsSink>>;

    Analytics() = delete;

    // Records kept while buffering before any sink is installed.
    static constexpr std::size_t pendingLimit = 32;

    // Builds the event on the calling thread only when the service is active.
    template <typename Build>
    static void capture(std::chrono::system_clock::time_point timestamp, Build&& build)
    {
        if (!isActive()) return;
        AnalyticsEventBody body = AnalyticsEvent::body(std::forward<Build>(build)());
        deliver(AnalyticsRecord{std::move(body.name), std::move(body.properties), timestamp});
    }

    // Queues the record to the installed sinks, keeps it while buffering (at most
    // `pendingLimit`), or drops it.
    static void deliver(AnalyticsRecord record);

    // Keeps records captured before a sink is installed; no effect once one is.
    static void startBuffering();

    // Replaces the sinks, ends buffering and replays the pending records to the new
    // sinks in capture order; an empty list discards them.
    static void install(Sinks sinks);

    // Back to off: no sinks, nothing pending, not buffering.
    static void reset();

    static bool isActive();

    // Reaches the installed sinks only; never buffered.
    static void setPersonProperties(AnalyticsProperties properties);

    // Returns once everything queued before the call has reached the sinks and each
    // sink has flushed. Must not be called from a sink.
    static void flush();
};

} // namespace vellumo
