#include "shell/DetectionInstaller.h"

#include "shell/AppController.h"

#include "shell/EngineDetectionControl.h"
#include "detection/MeetingDetectionDiagnosticSink.h"
#include "detection/MeetingDetectionEngine.h"
#include "detection/MeetingDetectionRecordAdapter.h"
#include "log/PipelineLog.h"

namespace vellumo {

bool DetectionInstaller::commands(AppController& app)
{
    app.detectionCommands_ = std::make_unique<DetectionWorker>(nullptr);
    return true;
}

bool DetectionInstaller::recordAdapter(AppController& app)
{
    app.recordAdapter_ = std::make_unique<MeetingDetectionRecordAdapter>();
    return true;
}

bool DetectionInstaller::diagnostics(AppController& app)
{
    app.meetingDetectionDiagnostics_ = std::make_unique<MeetingDetectionDiagnosticSink>(
        [adapter = app.recordAdapter_.get()](const MeetingDetectionDiagnostic& diagnostic, SystemTime time) {
            for (auto& record : adapter->records(diagnostic, time)) {
                PipelineLog::emit(std::move(record));
            }
        });
    return true;
}

bool DetectionInstaller::engine(AppController& app)
{
    auto detection = app.env_.meetingDetection;
    if (!detection && app.env_.audioProcesses) {
        // The engine shares the application's diagnostic sink: one ordered stream to the log.
        std::shared_ptr<MeetingDetectionDiagnosticSink> sink(app.meetingDetectionDiagnostics_.get(),
                                                             [](MeetingDetectionDiagnosticSink*) {});
        detection = std::make_shared<EngineDetectionControl>(
            std::make_shared<MeetingDetectionEngine>(app.env_.audioProcesses, MeetingDetectionEngine::applicationPollInterval,
                                                     MeetingDetectionReducer::Configuration{}, std::move(sink)),
            app.recordingLifecycle_);
    }
    if (detection) app.detectionCommands_->attach(detection);
    return detection != nullptr;
}

bool DetectionInstaller::startWorker(AppController&) { return true; }

bool DetectionInstaller::startFirstState(AppController& app)
{
    app.applyDetectionSetting();
    return true;
}

} // namespace vellumo
