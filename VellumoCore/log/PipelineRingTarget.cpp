#include "log/PipelineRingTarget.h"

#include "foundation/SharedQueues.h"
#include "log/PipelineLogFormatter.h"

#include <algorithm>

namespace vellumo {

PipelineRingTarget::PipelineRingTarget(std::size_t capacity, Publish publish)
    : capacity_(std::max<std::size_t>(capacity, 1)), publish_(std::move(publish)),
      queue_(SharedQueues::pipelineLogRing)
{
}

PipelineRingTarget::~PipelineRingTarget() = default;

void PipelineRingTarget::write(const PipelineLogRecord& record)
{
    queue_.post([this, record] {
        records_.emplace_back(nextID_++, record);
        while (records_.size() > capacity_) records_.pop_front();
        if (publish_) publish_(snapshot());
    });
}

void PipelineRingTarget::clear()
{
    queue_.post([this] {
        if (records_.empty()) return;
        records_.clear(); // the sequence goes on: ids stay unique within the ring
        if (publish_) publish_(snapshot());
    });
}

void PipelineRingTarget::setFilter(std::set<PipelineStage> stages, PipelineSeverity minimumSeverity,
                                   std::optional<std::string> session)
{
    PipelineLogFilter filter{std::move(stages), minimumSeverity, std::move(session)};
    queue_.post([this, filter = std::move(filter)] {
        if (filter == filter_) return;
        filter_ = filter;
        if (publish_) publish_(snapshot());
    });
}

void PipelineRingTarget::waitUntilIdle() { queue_.drain(); }

PipelineLogSnapshot PipelineRingTarget::snapshot() const
{
    PipelineLogSnapshot snapshot;
    std::set<std::string> sessions;
    for (const auto& [id, record] : records_) {
        if (record.session) sessions.insert(*record.session);
        if (!filter_.matches(record)) continue;
        std::string text = PipelineLogFormatter::body(record);
        if (!snapshot.entries.empty()) snapshot.copiedText.push_back('\n');
        snapshot.copiedText += text;
        snapshot.entries.push_back({id, std::move(text)});
    }
    std::reverse(snapshot.entries.begin(), snapshot.entries.end());
    snapshot.sessions.assign(sessions.begin(), sessions.end());
    return snapshot;
}

} // namespace vellumo
