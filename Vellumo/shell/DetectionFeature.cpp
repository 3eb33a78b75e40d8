#include "shell/DetectionFeature.h"

#include "shell/CaptureFeature.h"
#include "shell/EngineDetectionControl.h"

#include "detection/MeetingDetectionDiagnosticSink.h"
#include "detection/MeetingDetectionEngine.h"
#include "detection/MeetingDetectionRecordAdapter.h"
#include "log/PipelineLog.h"

namespace vellumo {

DetectionFeature::DetectionFeature(const FeatureContext& context, Needs needs)
{
    const auto& env = context.env;
    commands_ = std::make_unique<DetectionWorker>(nullptr);
    context.step("detectionCommands", true);
    recordAdapter_ = std::make_unique<MeetingDetectionRecordAdapter>();
    context.step("meetingDetectionRecordAdapter", true);
    diagnostics_ = std::make_unique<MeetingDetectionDiagnosticSink>(
        [adapter = recordAdapter_.get()](const MeetingDetectionDiagnostic& diagnostic, SystemTime time) {
            for (auto& record : adapter->records(diagnostic, time)) {
                PipelineLog::emit(std::move(record));
            }
        });
    context.step("meetingDetectionDiagnostics", true);

    auto detection = env.meetingDetection;
    if (!detection && env.audioProcesses) {
        // The engine shares the application's diagnostic sink: one ordered stream to the log.
        std::shared_ptr<MeetingDetectionDiagnosticSink> sink(diagnostics_.get(), [](MeetingDetectionDiagnosticSink*) {});
        detection = std::make_shared<EngineDetectionControl>(
            std::make_shared<MeetingDetectionEngine>(env.audioProcesses, MeetingDetectionEngine::applicationPollInterval,
                                                     MeetingDetectionReducer::Configuration{}, std::move(sink)),
            needs.capture.lifecycle());
    }
    if (detection) commands_->attach(detection);
    context.step("meetingDetection", detection != nullptr);
}

DetectionFeature::~DetectionFeature() = default;

void DetectionFeature::drainDiagnostics() { diagnostics_->drain(); }

} // namespace vellumo
