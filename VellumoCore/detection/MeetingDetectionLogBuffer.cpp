#include "detection/MeetingDetectionLogBuffer.h"

#include "log/PipelineLogFormatter.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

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

namespace {

MeetingDetectionLogCalendar calendarFrom(std::tm* (*convert)(const std::time_t*, std::tm*))
{
    return {[convert](SystemTime time) -> MeetingDetectionLogCalendar::Components {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
        const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
        std::tm parts{};
        if (convert(&t, &parts) == nullptr) return {};
        return {parts.tm_hour, parts.tm_min, parts.tm_sec};
    }};
}

} // namespace

MeetingDetectionLogCalendar MeetingDetectionLogCalendar::local() { return calendarFrom(&localtime_r); }

MeetingDetectionLogCalendar MeetingDetectionLogCalendar::utc() { return calendarFrom(&gmtime_r); }

std::string MeetingDetectionLogBuffer::format(const MeetingDetectionLogEntry& entry,
                                              const MeetingDetectionLogCalendar& calendar)
{
    const auto parts = calendar.timeOfDay ? calendar.timeOfDay(entry.timestamp) : MeetingDetectionLogCalendar::Components{};
    const auto sinceSecond = entry.timestamp - std::chrono::floor<std::chrono::seconds>(entry.timestamp);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d.%03d #%llu] ", parts[0].value_or(0), parts[1].value_or(0),
                  parts[2].value_or(0), static_cast<int>(milliseconds),
                  static_cast<unsigned long long>(entry.sequence));
    return prefix + entry.message;
}

std::string MeetingDetectionLogBuffer::lines(const MeetingDetectionLogCalendar& calendar) const
{
    std::string out;
    for (const auto& entry : entries) {
        if (!out.empty()) out += '\n';
        out += format(entry, calendar);
    }
    return out;
}

void MeetingDetectionLogBuffer::addLine(const std::string& text, SystemTime timestamp)
{
    entries.push_back({nextSequence, timestamp, PipelineLogFormatter::flattenLineBreaks(text)});
    ++nextSequence;
    while (entries.size() > static_cast<std::size_t>(capacity)) entries.pop_front();
}

} // namespace vellumo
