#pragma once

#include "DetectionCommand.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::test {

// A detection engine that records the calls it is given, in order ("start <generation>",
// "stop", "suppress", "replay"); its start can be made to fail.
class RecordingDetectionEngine : public MeetingDetectionControl {
public:
    void startIfCurrent(std::uint64_t generation, DetectionCommand::EventHandler) override
    {
        add("start " + std::to_string(generation));
        if (failStart) {
            throw std::runtime_error("no audio process list");
        }
    }
    void stop() override { add("stop"); }
    void suppressCurrentMeeting() override { add("suppress"); }
    void replayCurrentMeetingStart() override { add("replay"); }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool failStart = false;

private:
    void add(std::string call)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace vellumo::test
