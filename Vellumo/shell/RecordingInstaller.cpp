#include "shell/RecordingInstaller.h"

#include "shell/AppController.h"
#include "live/LiveTranscriptHandOff.h"

#include "audio/LiveSpool.h"
#include "audio/MicRecorder.h"
#include "audio/RecordingDoctor.h"
#include "audio/RecordingPresentationModel.h"
#include "audio/SystemAudioRecorder.h"
#include "language/ModelDownloads.h"
#include "log/PipelineLog.h"
#include "pipeline/PipelineActors.h"
#include "pipeline/TranscriptionHandOff.h"
#include "platform/PowerMonitor.h"
#include "platform/SystemSleepWatcher.h"
#include "sessions/SessionIndex.h"
#include "speakers/KnownVoices.h"
#include "settings/Settings.h"

#include <chrono>
#include <future>
#include <thread>

namespace vellumo {

bool RecordingInstaller::presentation(AppController& app)
{
    app.recordingPresentation_ = std::make_unique<RecordingPresentationModel>();
    return true;
}

bool RecordingInstaller::powerMonitor(AppController& app)
{
    app.powerMonitor_ = std::make_unique<PowerMonitor>(
        app.env_.isOnACPower, app.env_.powerNotifier,
        [weak = app.weak_from_this(), main = app.env_.mainThread](std::function<void()> work) {
            main->post([weak, work = std::move(work)] {
                if (weak.lock()) {
                    work();
                }
            });
        });
    return true;
}

bool RecordingInstaller::liveTranscript(AppController& app)
{
    app.liveTranscript_ = std::make_unique<LiveTranscriptModel>();
    return true;
}

bool RecordingInstaller::lifecycle(AppController& app)
{
    app.recordingLifecycle_ = std::make_shared<AutomaticRecordingLifecycle>();
    return true;
}

bool RecordingInstaller::micRecorder(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    app.micRecorder_ = std::make_shared<MicRecorder>(InputLevelMeter::SnapshotHandler{}, app.env_.soundServer, &defaults);
    return true;
}

bool RecordingInstaller::systemRecorder(AppController& app)
{
    auto systemRecorder = std::make_shared<SystemAudioRecorder>(app.env_.soundServer);
    app.systemRecorder_ = systemRecorder;
    return true;
}

bool RecordingInstaller::controller(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    RecordingController::Services services;
    services.mainThread = app.env_.mainThread;
    services.root = app.env_.root;
    services.defaults = app.env_.defaults;
    if (app.env_.clock) services.clock = app.env_.clock;
    services.mic = app.micRecorder_;
    services.system = app.systemRecorder_;
    services.presentation = app.recordingPresentation_.get();
    services.lifecycle = app.recordingLifecycle_;
    services.diagnostics = app.meetingDetectionDiagnostics_.get();
    services.sendCommand = [worker = app.detectionCommands_.get()](DetectionCommand command) {
        worker->send(std::move(command));
    };
    std::shared_ptr<RecordingHandOff> handOff = app.env_.recordingHandOff;
    if (!handOff) {
        TranscriptionHandOff::Hooks hooks;
        hooks.setRecording = [&app](bool recording) { app.setRecordingFlag(recording); };
        hooks.reloadIndex = [&app] { app.index_->reload(); };
        hooks.drainFollowUps = [&app](const std::filesystem::path&) { app.drainFollowUps(); };
        handOff = std::make_shared<TranscriptionHandOff>(*app.transcription_, defaults, std::move(hooks));
    }
    {
        LiveTranscriptHandOff::Hooks hooks;
        hooks.startedAt = [&app] {
            return app.recordingPresentation_->startedAt().value_or((app.env_.clock ? app.env_.clock : &Clock::system())->now());
        };
        hooks.loadKnownVoices = [&app](const std::string& session) { loadKnownVoices(app, session); };
        app.handOff_ = std::make_shared<LiveTranscriptHandOff>(std::move(handOff), *app.liveTranscript_, defaults,
                                                           std::move(hooks));
    }
    services.handOff = app.handOff_;
    services.notify = app.env_.notify;
    if (app.env_.microphoneAuthorised) {
        services.microphoneDenied = [authorised = app.env_.microphoneAuthorised] { return !authorised(); };
    } else {
        // Only the sound server's refusal is a refused microphone; no server is a failure of its own.
        services.microphoneDenied = [weak = app.weak_from_this()] {
            auto self = weak.lock();
            return self && self->microphoneAccessNow() == AudioAccess::Microphone::denied;
        };
    }
    services.isOnACPower = app.env_.isOnACPower;
    services.speechModelReady = [weak = app.weak_from_this()] {
        auto self = weak.lock();
        if (!self) return true;
        auto state = self->modelDownloads_->state(ModelKey::speech(Settings::transcriptionEngine(*self->env_.defaults)));
        // A slow answer is no reason to hold the stop; the promise then stays as it was.
        if (state.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) return true;
        try {
            return state.get().isReady();
        } catch (const std::exception&) {
            return true;
        }
    };
    services.runTicker = app.env_.runRecordingClock;
    services.checkNotificationSettings = [weak = app.weak_from_this()](bool shouldAsk, bool shuttingDown, bool sleeping) {
        if (auto self = weak.lock()) self->checkNotificationSettingsOnce(shouldAsk, shuttingDown, sleeping);
    };
    app.recording_ = RecordingController::make(std::move(services));
    return true;
}

bool RecordingInstaller::startMicrophonePrewarm(AppController& app)
{
    auto weak = app.weak_from_this();
    const bool microphoneAllowed = app.env_.microphoneAuthorised
                                       ? app.env_.microphoneAuthorised()
                                       : app.onboardingPermissions_->microphone() == OnboardingPermissionsModel::Grant::granted;
    if (!microphoneAllowed) return false;
    {
        // Off the main thread, so the first recording starts without the sound server's set-up delay.
        std::thread([recorder = app.micRecorder_.get(), weak] {
            if (auto self = weak.lock(); self && !self->shutDown_) {
                recorder->prewarm();
            }
        }).detach();
    }
    return true;
}

bool RecordingInstaller::startRemoveLiveSpools(AppController&)
{
    LiveSpool::removeStaleSpools(LiveSpool::folder());
    return true;
}

bool RecordingInstaller::startLiveTranscriptSetting(AppController& app)
{
    auto weak = app.weak_from_this();
    app.liveTranscript_->setIsOn(Settings::liveTranscriptOn(*app.env_.defaults));
    app.liveTranscript_->modelProgress = [weak]() -> std::optional<double> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        const auto key = ModelKey::speech(Settings::transcriptionEngine(*self->env_.defaults));
        for (const auto& download : self->modelDownloads_->downloads())
            if (download.key == key) return download.fraction;
        return std::nullopt;
    };
    app.liveTranscript_->retryModel = [weak] {
        if (auto self = weak.lock()) {
            self->fetchWaits_->forget(ModelKey::speech(Settings::transcriptionEngine(*self->env_.defaults)));
            self->liveTranscript_->setModelFailed(false);
            ensureLiveModel(*self);
        }
    };
    if (!app.env_.underLaunchConfiguration) {
        app.applyLiveTranscriptSetting();
        // Finishing the introduction prepares live transcription without a further setting change.
        app.firstRunObserver_ = app.firstRun_->needsOnboarding.observe([weak](const bool&) {
            if (auto self = weak.lock()) self->applyLiveTranscriptSetting();
        });
    }
    return true;
}

bool RecordingInstaller::startPowerMonitor(AppController& app)
{
    auto weak = app.weak_from_this();
    if (app.env_.underLaunchConfiguration) return false;
    app.powerMonitor_->start([weak](bool onAC) {
        if (auto self = weak.lock()) self->handlePowerChange(onAC);
    });
    return true;
}

bool RecordingInstaller::startSleepWatcher(AppController& app)
{
    auto weak = app.weak_from_this();
    auto* main = app.env_.mainThread;
    if (!app.env_.sleepWatcher) return false;
    {
        // The sleep waits, under logind's delay lock, until an automatic recording is finalised.
        app.env_.sleepWatcher->start([weak, main, watcher = std::weak_ptr<SystemSleepWatcher>(app.env_.sleepWatcher)](
                                     bool goingToSleep) {
            main->post([weak, watcher, goingToSleep] {
                auto self = weak.lock();
                if (self && goingToSleep) self->systemWillSleep();
                if (self && !goingToSleep) self->systemDidWake();
                if (auto held = watcher.lock(); held && goingToSleep) held->readyToSleep();
            });
        });
    }
    return true;
}

void RecordingInstaller::liveUpdate(AppController& app, const LiveTranscriptUpdate& update)
{
    app.liveTranscript_->apply(update);
    if (update.waitingForModel && app.liveTranscript_->session()() == update.session) ensureLiveModel(app);
}

void RecordingInstaller::ensureLiveModel(AppController& app)
{
    if (app.liveModelFetching_ || app.liveTranscript_->modelFailed()()) return;
    app.liveModelFetching_ = true;
    const auto key = ModelKey::speech(Settings::transcriptionEngine(*app.env_.defaults));
    app.pipeline_->runChain({[downloads = app.modelDownloads_.get(), key, quitting = app.quitting_.get_token(), main = app.env_.mainThread,
                          weak = app.weak_from_this(), waits = app.fetchWaits_] {
        bool fetched = false;
        try {
            // After a failure each recording would fetch again: the model waits for the network.
            waits->fetch({key}, [&] { downloads->ensure(key, quitting).get(); });
            fetched = true;
        } catch (const std::exception& error) {
            PipelineLog::logError(PipelineStage::transcription, PipelineSeverity::error, std::nullopt, error,
                                  [](const std::string& text) { return "live model fetch failed: " + text; });
        }
        main->post([weak, fetched] {
            auto self = weak.lock();
            if (!self) return;
            self->liveModelFetching_ = false;
            // The live transcript offers a retry.
            if (!fetched) self->liveTranscript_->setModelFailed(true);
        });
    }}, "live model fetch");
}

void RecordingInstaller::loadKnownVoices(AppController& app, const std::string& session)
{
    const float threshold = Settings::speakerMatchThreshold(*app.env_.defaults);
    const float margin = Settings::speakerMatchMargin(*app.env_.defaults);
    app.pipeline_->runChain({[root = app.env_.root, support = app.env_.databaseURL.parent_path(), session, threshold, margin,
                          main = app.env_.mainThread, weak = app.weak_from_this()] {
        auto voices = KnownVoices::load(root, support, session);
        main->post([weak, session, threshold, margin, voices = std::move(voices)]() mutable {
            auto self = weak.lock();
            // A result for a recording that is no longer the live one is dropped.
            if (!self || self->liveTranscript_->session()() != session) return;
            self->liveTranscript_->setKnown(LiveTranscriptModel::Known{std::move(voices), threshold, margin});
        });
    }});
}

void RecordingInstaller::applyLiveTranscriptSetting(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    if (app.shutDown_ || app.firstRun_->needsOnboarding() || !Settings::liveTranscriptOn(defaults) ||
        !Settings::liveDraftEnabled(defaults) || !TranscriptionCoordinator::canTranscribeLive(defaults))
        return;
    // The draft model is fetched only once the engine's own model is there.
    auto speech = app.modelDownloads_->state(ModelKey::speech(Settings::transcriptionEngine(defaults))).share();
    app.pipeline_->runChain({[speech, weak = app.weak_from_this(), main = app.env_.mainThread] {
        if (!speech.get().isReady()) return;
        main->post([weak, main] {
            auto self = weak.lock();
            if (!self || self->shutDown_ || self->modelDownloads_->isDownloading(ModelKey::liveDraft())) return;
            auto draft = self->modelDownloads_->state(ModelKey::liveDraft()).share();
            self->pipeline_->runChain({[draft, weak, main] {
                if (draft.get().isReady()) return;
                main->post([weak] {
                    if (auto self = weak.lock(); self && !self->shutDown_) self->modelDownloads_->hold(ModelKey::liveDraft());
                });
            }});
        });
    }});
}

void RecordingInstaller::recheckBlockedRecording(AppController& app)
{
    const auto* blocked = app.recordingPresentation_->state().blocked();
    if (!blocked || blocked->kind != RecordingBlockedState::Kind::microphoneDenied) return;
    if (DoctorReport::microphoneCheck(app.microphoneAccessNow()).status.isFailure()) return;
    // The menu bar follows the presentation.
    app.recordingPresentation_->showIdle();
}

} // namespace vellumo
