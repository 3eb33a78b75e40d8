#include "detection/MeetingDetectionLogProcessor.h"

#include "foundation/SharedQueues.h"

#include <algorithm>

namespace vellumo {

MeetingDetectionLogProcessor::MeetingDetectionLogProcessor(int capacity, bool verbosePolling,
                                                           MeetingDetectionLogCalendar calendar, Publish publish)
    : calendar_(std::move(calendar)), publish_(std::move(publish)), buffer_(std::max(capacity, 1), verbosePolling),
      queue_(SharedQueues::meetingDetectionLog)
{
}

MeetingDetectionLogProcessor::~MeetingDetectionLogProcessor() { queue_.drain(); }

void MeetingDetectionLogProcessor::record(MeetingDetectionDiagnostic diagnostic, SystemTime timestamp)
{
    queue_.post([this, diagnostic = std::move(diagnostic), timestamp] {
        const auto newestBefore =
            buffer_.entries.empty() ? std::nullopt : std::optional<std::uint64_t>(buffer_.entries.back().sequence);
        buffer_.append(diagnostic, timestamp);
        const auto newestAfter =
            buffer_.entries.empty() ? std::nullopt : std::optional<std::uint64_t>(buffer_.entries.back().sequence);
        if (newestAfter != newestBefore) publishSnapshot();
    });
}

void MeetingDetectionLogProcessor::clear()
{
    queue_.post([this] {
        if (buffer_.entries.empty()) return;
        buffer_.clear();
        publishSnapshot();
    });
}

void MeetingDetectionLogProcessor::setVerbosePolling(bool verbose)
{
    queue_.post([this, verbose] {
        if (buffer_.verbosePolling == verbose) return;
        buffer_.verbosePolling = verbose;
        publishSnapshot();
    });
}

void MeetingDetectionLogProcessor::publishSnapshot()
{
    MeetingDetectionLogSnapshot snapshot;
    snapshot.verbosePolling = buffer_.verbosePolling;
    snapshot.entries.reserve(buffer_.entries.size());
    for (const auto& entry : buffer_.entries) {
        auto text = MeetingDetectionLogBuffer::format(entry, calendar_);
        if (!snapshot.copiedText.empty()) snapshot.copiedText += '\n';
        snapshot.copiedText += text;
        snapshot.entries.push_back({entry.sequence, std::move(text)});
    }
    if (publish_) publish_(std::move(snapshot));
}

} // namespace vellumo
