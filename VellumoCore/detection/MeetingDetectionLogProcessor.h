#pragma once

#include "detection/MeetingDetectionLogBuffer.h"
#include "foundation/SerialExecutor.h"

#include <functional>
#include <memory>

namespace vellumo {

// The detection log as a view shows it: every line formatted, and all of them as one text to copy.
struct MeetingDetectionLogSnapshot {
    struct Entry {
        std::uint64_t id = 0;
        std::string text;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    std::string copiedText;
    bool verbosePolling = false;

    bool operator==(const MeetingDetectionLogSnapshot&) const = default;
};

// Keeps a detection log buffer on an executor of its own and publishes a snapshot
// whenever what it shows changed. `publish` runs on that executor; a view hands the
// snapshot to its own thread.
class MeetingDetectionLogProcessor {
public:
    using Publish = std::function<void(MeetingDetectionLogSnapshot)>;

    MeetingDetectionLogProcessor(int capacity, bool verbosePolling, MeetingDetectionLogCalendar calendar,
                                 Publish publish);
    ~MeetingDetectionLogProcessor();
    MeetingDetectionLogProcessor(const MeetingDetectionLogProcessor&) = delete;
    MeetingDetectionLogProcessor& operator=(const MeetingDetectionLogProcessor&) = delete;

    // Each returns at once; the work runs in order on the processor's executor.
    void record(MeetingDetectionDiagnostic diagnostic, SystemTime timestamp);
    void clear();
    void setVerbosePolling(bool verbose);
    // Waits until the work handed in so far is done.
    void drain() { queue_.drain(); }

private:
    void publishSnapshot();

    MeetingDetectionLogCalendar calendar_;
    Publish publish_;
    MeetingDetectionLogBuffer buffer_;
    SerialExecutor queue_; // last: finishes queued work while the rest still exists
};

} // namespace vellumo
