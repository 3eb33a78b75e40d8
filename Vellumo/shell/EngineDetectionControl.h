#pragma once

#include "recording/DetectionCommand.h"

#include "detection/AutomaticRecordingLifecycle.h"
#include "detection/MeetingDetectionEngine.h"

#include <memory>

namespace vellumo {

// The meeting-detection engine as the detection worker drives it, bound to the
// application's automatic-recording lifecycle.
class EngineDetectionControl : public MeetingDetectionControl {
public:
    EngineDetectionControl(std::shared_ptr<MeetingDetectionEngine> engine,
                           std::shared_ptr<AutomaticRecordingLifecycle> lifecycle)
        : engine_(std::move(engine)), lifecycle_(std::move(lifecycle))
    {
    }

    void startIfCurrent(std::uint64_t generation, DetectionCommand::EventHandler handler) override
    {
        engine_->startIfCurrent(lifecycle_, generation,
                                [handler = std::move(handler)](const MeetingDetectionEvent& event) {
                                    if (handler) handler(event);
                                });
    }
    void stop() override { engine_->stop(); }
    void suppressCurrentMeeting() override { engine_->suppressCurrentMeeting(); }
    void replayCurrentMeetingStart() override { engine_->replayCurrentMeetingStart(); }

    MeetingDetectionEngine& engine() { return *engine_; }

private:
    std::shared_ptr<MeetingDetectionEngine> engine_;
    std::shared_ptr<AutomaticRecordingLifecycle> lifecycle_;
};

} // namespace vellumo
