#pragma once

#include "detection/MeetingDetectionDiagnostic.h"

#include <cstdint>
#include <deque>
#include <string>

namespace vellumo {

// One numbered line of the detection log.
struct MeetingDetectionLogEntry {
    std::uint64_t sequence = 0;
    SystemTime timestamp;
    std::string message;

    bool operator==(const MeetingDetectionLogEntry&) const = default;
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

private:
    void addLine(const std::string& text, SystemTime timestamp);
};

} // namespace vellumo
