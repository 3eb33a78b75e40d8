/*
 * Spaces stages out in time and condenses a finished trail into one line. Entries are appended
 * with a due time, and a reader that passes in its own clock gets the newest one already due. No
 * timer runs here, so the caller uses the returned next time to know when to ask again.
 */
#include "asking/AskStageQueue.h"

#include "asking/AskText.h"

#include "Strings.h"

namespace vellumo {

void AskStageQueue::enqueue(AskStage stage, SystemTime now)
{
    SystemTime showAt = now;
    // Stages arriving at 0, 100 and 2000 ms are due at 0, 650 and 2000 ms.
    if (!entries.empty())
        showAt = std::max(now, entries.back().showAt + spacing);
    entries.push_back({std::move(stage), showAt});
}

std::optional<AskStageQueue::Current> AskStageQueue::current(SystemTime now) const
{
    // Due times only grow, so the first hit from the back is the latest due.
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].showAt <= now) {
            std::optional<SystemTime> next;
            if (i + 1 < entries.size())
                next = entries[i + 1].showAt;
            return Current{entries[i].stage, next};
        }
    }
    return std::nullopt;
}

std::optional<std::string> AskTrailSummary::line(const std::vector<AskStage>& trail)
{
    long long widenings = 0, restarts = 0;
    const AskStage::Reading* lastReading = nullptr;
    for (const AskStage& stage : trail) {
        if (stage.as<AskStage::Widened>())
            ++widenings;
        if (stage.is(AskStage::Plain::retrying))
            ++restarts;
        if (auto reading = stage.as<AskStage::Reading>())
            lastReading = reading;
    }
    // Reading alone gives no line; it is only added to a widening or a restart.
    if (widenings == 0 && restarts == 0)
        return std::nullopt;
    std::vector<std::string> parts;
    if (widenings > 0)
        parts.push_back(Strings::plural("ask.trail.widened", "How many times Ask widened its search.", widenings));
    if (restarts > 0)
        parts.push_back(Strings::plural("ask.trail.restarted", "How many times Ask restarted its answer.", restarts));
    if (lastReading)
        parts.push_back(Strings::format("ask.trail.read", "How many retrieved records Ask read.", {lastReading->read, lastReading->returned}));
    return askJoined(parts, " \u00B7 ");
}

} // namespace vellumo
