#include "shell/CaptureFeature.h"

#include "audio/MicRecorder.h"
#include "audio/SystemAudioRecorder.h"

namespace vellumo {

CaptureFeature::CaptureFeature(const FeatureContext& context)
{
    presentation_ = std::make_unique<RecordingPresentationModel>();
    context.step("recordingPresentation", true);
    lifecycle_ = std::make_shared<AutomaticRecordingLifecycle>();
    context.step("recordingLifecycle", true);
    micRecorder_ = std::make_shared<MicRecorder>(InputLevelMeter::SnapshotHandler{}, context.env.soundServer, &context.defaults());
    context.step("micRecorder", true);
    systemRecorder_ = std::make_shared<SystemAudioRecorder>(context.env.soundServer);
    context.step("systemRecorder", true);
}

CaptureFeature::~CaptureFeature() = default;

} // namespace vellumo
