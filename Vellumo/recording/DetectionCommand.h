#pragma once

#include "detection/MeetingDetectionEvent.h"

#include <cstdint>
#include <functional>
#include <variant>

namespace vellumo {

// The only way the app controller drives meeting detection: commands go into one
// stream and a single worker applies them in order.
struct DetectionCommand {
    using EventHandler = std::function<void(MeetingDetectionEvent)>;

    struct Start {
        std::uint64_t generation = 0;
        EventHandler handler;
    };
    struct Stop {
        bool suppressCurrentMeeting = false;
    };
    struct SuppressCurrentMeeting {};
    struct ReplayCurrentMeetingStart {};
    struct Shutdown {};

    std::variant<Start, Stop, SuppressCurrentMeeting, ReplayCurrentMeetingStart, Shutdown> value;

    static DetectionCommand start(std::uint64_t generation, EventHandler handler)
    {
        return {Start{generation, std::move(handler)}};
    }
    static DetectionCommand stop(bool suppressCurrentMeeting) { return {Stop{suppressCurrentMeeting}}; }
    static DetectionCommand suppressCurrentMeeting() { return {SuppressCurrentMeeting{}}; }
    static DetectionCommand replayCurrentMeetingStart() { return {ReplayCurrentMeetingStart{}}; }
    static DetectionCommand shutdown() { return {Shutdown{}}; }
};

// What the detection worker needs of the meeting-detection engine. Each call returns
// when the engine has applied it.
class MeetingDetectionControl {
public:
    virtual ~MeetingDetectionControl() = default;
    // Starts polling only while `generation` is still the lifecycle's current one.
    virtual void startIfCurrent(std::uint64_t generation, DetectionCommand::EventHandler handler) = 0;
    virtual void stop() = 0;
    virtual void suppressCurrentMeeting() = 0;
    virtual void replayCurrentMeetingStart() = 0;
};

} // namespace vellumo
