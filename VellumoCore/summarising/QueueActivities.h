#pragma once

#include "activity/SessionActivity.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace vellumo {

// What a background queue shows: the job in progress first, then every waiting session
// other than that one, as queued 1, 2, … in queue order, or waiting for power while the
// queue is held for mains power.
std::vector<SessionActivity> queueActivities(const std::optional<SessionActivity>& running,
                                             const std::vector<std::filesystem::path>& pending,
                                             SessionActivity::Pipeline pipeline, bool heldByPower);

} // namespace vellumo
