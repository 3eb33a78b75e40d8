#pragma once

#include "shell/FeatureContext.h"

#include "recording/RecordingPresentationModel.h"
#include "detection/AutomaticRecordingLifecycle.h"

#include <memory>

namespace vellumo {

class AudioTrackRecording;

// What a recording is made of before anything drives it: the two recorders, the lifecycle that
// orders manual and automatic recordings, and the presentation the tray and the window show.
class CaptureFeature {
public:
    explicit CaptureFeature(const FeatureContext& context);
    ~CaptureFeature();

    RecordingPresentationModel& presentation() { return *presentation_; }
    const std::shared_ptr<AutomaticRecordingLifecycle>& lifecycle() const { return lifecycle_; }
    const std::shared_ptr<AudioTrackRecording>& micRecorder() const { return micRecorder_; }
    const std::shared_ptr<AudioTrackRecording>& systemRecorder() const { return systemRecorder_; }

private:
    std::unique_ptr<RecordingPresentationModel> presentation_;
    std::shared_ptr<AutomaticRecordingLifecycle> lifecycle_;
    std::shared_ptr<AudioTrackRecording> micRecorder_;
    std::shared_ptr<AudioTrackRecording> systemRecorder_;
};

} // namespace vellumo
