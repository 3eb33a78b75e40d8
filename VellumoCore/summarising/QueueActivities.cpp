/*
 * Merges the running job and the waiting folders of a queue into one list for display, keeping no
 * state of its own.
 */
#include "summarising/QueueActivities.h"

namespace vellumo {

std::vector<SessionActivity> queueActivities(const std::optional<SessionActivity>& running,
                                             const std::vector<std::filesystem::path>& pending,
                                             SessionActivity::Pipeline pipeline, bool heldByPower)
{
    std::vector<SessionActivity> list;
    if (running) list.push_back(*running);
    std::int64_t position = 0;
    for (const auto& folder : pending) {
        std::string name = folder.filename().string();
        // Skipped before the position advances: with A running and A, B, C pending, B is queued 1
        // and C is queued 2.
        if (running && running->session == name) continue;
        auto stage = heldByPower ? SessionActivity::Stage::waitingForPower() : SessionActivity::Stage::queued(++position);
        list.push_back({std::move(name), pipeline, stage, std::nullopt});
    }
    return list;
}

} // namespace vellumo
