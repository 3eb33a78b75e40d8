#include "detection/MeetingDetectionLogBuffer.h"

#include "log/PipelineLogFormatter.h"

#include <cstdio>
#include <cstdlib>

namespace vellumo {

MeetingDetectionLogBuffer::MeetingDetectionLogBuffer(int capacity_, bool verbosePolling_)
    : verbosePolling(verbosePolling_), capacity(capacity_)
{
    if (capacity < 1) {
        std::fprintf(stderr, "MeetingDetectionLogBuffer: capacity %d is below 1\n", capacity);
        std::abort();
    }
}

void MeetingDetectionLogBuffer::append(const MeetingDetectionDiagnostic& diagnostic, SystemTime timestamp)
{
    const auto* poll = diagnostic.as<MeetingDetectionDiagnostic::PollSucceeded>();
    if (!poll) {
        addLine(diagnostic.text(), timestamp);
        return;
    }
    if (verbosePolling) addLine(MeetingDetectionDiagnostic::pollLine(*poll), timestamp);
    for (const auto& event : poll->events) {
        const char* lead = event.kind == MeetingDetectionEvent::Kind::started ? "source started: " : "source ended: ";
        addLine(lead + event.source.label(), timestamp);
    }
}

void MeetingDetectionLogBuffer::addLine(const std::string& text, SystemTime timestamp)
{
    entries.push_back({nextSequence, timestamp, PipelineLogFormatter::flattenLineBreaks(text)});
    ++nextSequence;
    while (entries.size() > static_cast<std::size_t>(capacity)) entries.pop_front();
}

} // namespace vellumo
