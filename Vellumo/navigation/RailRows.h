#pragma once

#include "activity/JobPace.h"
#include "activity/RunningItem.h"
#include "activity/SessionActivity.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One row of the work rail: a model download or a running job, as the rail draws it.
struct RailRow {
    std::string id;                     // the item's stable identity, "download#…" or "job#…"
    bool isJob = false;
    std::string title;                  // the meeting's title or folder name; the model's title
    std::string label;                  // the progress line's label
    std::optional<std::string> detail;
    std::optional<double> fraction;
    bool waiting = false;               // a model meetings wait for, not downloading now
    JobPace pace = JobPace::onPace;     // always on pace for a download
    std::string folder;                 // the job's session folder; empty for a download
    SessionActivity::Pipeline pipeline = SessionActivity::Pipeline::transcription;
    std::string accessibilityId;        // "rail.download.<key>" for a download; empty for a job
    std::string machineDescription;     // who reports a download's progress; empty for a job

    bool operator==(const RailRow&) const = default;
};

// The rail's rows, one per item and in the items' order.
std::vector<RailRow> railRows(const std::vector<RunningItem>& items, const std::string& localeTag = {});

// Whether the rail shows its waiting-on-you section for this many unnamed voices.
constexpr bool railShowsVoices(long long unidentifiedCount) { return unidentifiedCount >= 1; }

} // namespace vellumo
