#pragma once

#include "detection/MeetingDetectionDiagnostic.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace vellumo {

// One numbered line of the detection log.
struct MeetingDetectionLogEntry {
    std::uint64_t sequence = 0;
    SystemTime timestamp;
    std::string message;

    bool operator==(const MeetingDetectionLogEntry&) const = default;
};

// Gives the hour, minute and second of a date in some time zone; a component it cannot
// give is none (and is written as 0).
struct MeetingDetectionLogCalendar {
    using Components = std::array<std::optional<int>, 3>;
    std::function<Components(SystemTime)> timeOfDay;

    static MeetingDetectionLogCalendar local();
    static MeetingDetectionLogCalendar utc();
};

// A bounded list of detection log lines. A routine poll is written in full only in
// verbose mode; the meeting events a poll causes are always written. A plain value:
// its owner serialises access.
struct MeetingDetectionLogBuffer {
    static constexpr int defaultCapacity = 1000;

    bool verbosePolling = false;
    std::deque<MeetingDetectionLogEntry> entries;
    int capacity = defaultCapacity;
    std::uint64_t nextSequence = 0;

    // A capacity below 1 is a programming error and stops the process.
    explicit MeetingDetectionLogBuffer(int capacity = defaultCapacity, bool verbosePolling = false);

    // Appends the lines of one diagnostic, stamped with its time.
    void append(const MeetingDetectionDiagnostic& diagnostic, SystemTime timestamp);
    // Removes every entry; the numbering continues.
    void clear() { entries.clear(); }
    // Every entry formatted, joined with line feeds.
    std::string lines(const MeetingDetectionLogCalendar& calendar) const;

    // "[09:41:07.042 #17] detector started".
    static std::string format(const MeetingDetectionLogEntry& entry, const MeetingDetectionLogCalendar& calendar);

private:
    void addLine(const std::string& text, SystemTime timestamp);
};

} // namespace vellumo
