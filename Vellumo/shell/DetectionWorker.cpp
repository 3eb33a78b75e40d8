#include "shell/DetectionWorker.h"

#include "log/PipelineLog.h"

#include <exception>
#include <type_traits>

namespace vellumo {

DetectionWorker::DetectionWorker(std::shared_ptr<MeetingDetectionControl> engine) : engine_(std::move(engine)) {}

DetectionWorker::~DetectionWorker()
{
    finish();
    executor_.drain();
}

void DetectionWorker::send(DetectionCommand command)
{
    if (finished_.load()) {
        return;
    }
    executor_.post([this, command = std::move(command)]() mutable { apply(std::move(command)); });
}

void DetectionWorker::attach(std::shared_ptr<MeetingDetectionControl> engine)
{
    executor_.post([this, engine = std::move(engine)]() mutable { engine_ = std::move(engine); });
}

void DetectionWorker::finish() { finished_.store(true); }

void DetectionWorker::drain() { executor_.drain(); }

void DetectionWorker::apply(DetectionCommand command)
{
    if (ended_.load()) {
        return;
    }
    const bool isShutdown = std::holds_alternative<DetectionCommand::Shutdown>(command.value);
    if (engine_) {
        try {
            std::visit(
                [this](auto& payload) {
                    using Kind = std::decay_t<decltype(payload)>;
                    if constexpr (std::is_same_v<Kind, DetectionCommand::Start>) {
                        engine_->startIfCurrent(payload.generation, std::move(payload.handler));
                    } else if constexpr (std::is_same_v<Kind, DetectionCommand::Stop>) {
                        if (payload.suppressCurrentMeeting) {
                            engine_->suppressCurrentMeeting();
                        }
                        engine_->stop();
                    } else if constexpr (std::is_same_v<Kind, DetectionCommand::SuppressCurrentMeeting>) {
                        engine_->suppressCurrentMeeting();
                    } else if constexpr (std::is_same_v<Kind, DetectionCommand::ReplayCurrentMeetingStart>) {
                        engine_->replayCurrentMeetingStart();
                    } else {
                        engine_->stop();
                    }
                },
                command.value);
        } catch (const std::exception& error) {
            // One failing command must not stop the worker: later ones still apply in order.
            PipelineLog::log(PipelineStage::detection, PipelineSeverity::error, std::nullopt, PipelinePrivacy::safe,
                             std::string("detection command failed: ") + error.what());
        }
    }
    if (isShutdown) {
        ended_.store(true);
        finished_.store(true);
    }
}

} // namespace vellumo
