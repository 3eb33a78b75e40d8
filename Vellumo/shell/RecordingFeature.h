#pragma once

#include "shell/FeatureContext.h"
#include "recording/RecordingController.h"

#include "foundation/NotificationCenter.h"

#include <memory>

namespace vellumo {

class CaptureFeature;
class DetectionFeature;
class LibraryFeature;
class LiveFeature;
class LiveTranscriptHandOff;
class NotificationsFeature;
class FirstRunFeature;
class RoadFeature;

// The recording road's driver: the recording controller over the recorders, detection and the
// hand-off of a finished recording to transcription and the live transcript; the status item's
// toggle, the window's start, the computer's sleep and wake, and the microphone allowed again.
class RecordingFeature {
public:
    struct Needs {
        CaptureFeature& capture;
        LibraryFeature& library;
        RoadFeature& road;
        FirstRunFeature& onboarding;
        DetectionFeature& detection;
        LiveFeature& live;
        NotificationsFeature& notifications;
    };
    RecordingFeature(const FeatureContext& context, Needs needs);
    ~RecordingFeature();

    RecordingController& controller() { return *controller_; }

    // Main thread.
    void toggleRecording() { controller_->toggleRecording(); }
    void startRecording(AutomaticRecordingLifecycle::Origin origin) { controller_->startRecording(std::move(origin)); }
    void finishRecording(RecordingController::StopReason reason) { controller_->finishRecording(std::move(reason)); }
    void systemWillSleep() { controller_->systemWillSleep(); }
    void systemDidWake() { controller_->systemDidWake(); }
    void startRecordingFromWindow();
    // The application became active (its window was activated): a recording blocked by a
    // refused microphone is unblocked once the microphone is allowed again, and a waiting
    // system-audio permission is tried again.
    void applicationDidBecomeActive();
    void recheckBlockedRecording();

    bool startMicrophonePrewarm();
    bool startFirstDetectionState();
    bool startSleepWatcher();
    void observeSetting();

private:
    FeatureContext context_;
    Needs needs_;
    std::shared_ptr<LiveTranscriptHandOff> handOff_;
    std::shared_ptr<RecordingController> controller_;
    ObservationToken settingObserver_;
};

} // namespace vellumo
