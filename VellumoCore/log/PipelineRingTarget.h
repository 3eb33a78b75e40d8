#pragma once

#include "foundation/SerialExecutor.h"
#include "log/PipelineLogFilter.h"
#include "log/PipelineLogSnapshot.h"
#include "log/PipelineLogTarget.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

namespace vellumo {

// Keeps the newest pipeline-log records in memory for an in-app viewer and
// publishes a ready snapshot after every change. All its state lives on its own
// executor ("app.vellumo.pipeline-log-ring"); the publish callback runs there too.
class PipelineRingTarget : public PipelineLogTarget {
public:
    static constexpr std::size_t defaultCapacity = 2000;
    using Publish = std::function<void(const PipelineLogSnapshot&)>;

    // capacity is at least 1 (a smaller value is taken as 1).
    PipelineRingTarget(std::size_t capacity, Publish publish);
    ~PipelineRingTarget() override;

    void write(const PipelineLogRecord& record) override;
    void clear();
    void setFilter(std::set<PipelineStage> stages, PipelineSeverity minimumSeverity, std::optional<std::string> session);
    // Returns once everything queued before the call has run (and published).
    void waitUntilIdle();

private:
    PipelineLogSnapshot snapshot() const;

    std::size_t capacity_;
    Publish publish_;
    std::deque<std::pair<std::uint64_t, PipelineLogRecord>> records_;
    std::uint64_t nextID_ = 0;
    PipelineLogFilter filter_;
    // Last, so it stops (finishing queued work) before the state it works on goes.
    SerialExecutor queue_;
};

} // namespace vellumo
