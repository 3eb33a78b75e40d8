#include "shell/RecordingFeature.h"

#include "shell/CaptureFeature.h"
#include "shell/DetectionFeature.h"
#include "shell/LibraryFeature.h"
#include "shell/LiveFeature.h"
#include "shell/NotificationsFeature.h"
#include "shell/FirstRunFeature.h"
#include "shell/RoadFeature.h"

#include "live/LiveTranscriptHandOff.h"

#include "audio/RecordingDoctor.h"
#include "language/ModelDownloads.h"
#include "pipeline/TranscriptionHandOff.h"
#include "platform/SystemSleepWatcher.h"
#include "settings/Settings.h"

#include <chrono>
#include <future>
#include <thread>

namespace vellumo {

RecordingFeature::RecordingFeature(const FeatureContext& context, Needs needs) : context_(context), needs_(needs)
{
    const auto& env = context_.env;
    auto& defaults = context_.defaults();
    auto& capture = needs_.capture;
    RecordingController::Services services;
    services.mainThread = context_.mainThread;
    services.root = env.root;
    services.defaults = env.defaults;
    if (env.clock) services.clock = env.clock;
    services.mic = capture.micRecorder();
    services.system = capture.systemRecorder();
    services.presentation = &capture.presentation();
    services.lifecycle = capture.lifecycle();
    services.diagnostics = &needs_.detection.diagnostics();
    services.sendCommand = [detection = &needs_.detection](DetectionCommand command) { detection->send(std::move(command)); };
    std::shared_ptr<RecordingHandOff> handOff = env.recordingHandOff;
    if (!handOff) {
        TranscriptionHandOff::Hooks hooks;
        hooks.setRecording = [road = &needs_.road](bool recording) { road->setRecording(recording); };
        hooks.reloadIndex = [index = &needs_.library.index()] { index->reload(); };
        hooks.drainFollowUps = [road = &needs_.road](const std::filesystem::path&) { road->drainFollowUps(); };
        handOff = std::make_shared<TranscriptionHandOff>(needs_.road.transcription(), defaults, std::move(hooks));
    }
    {
        LiveTranscriptHandOff::Hooks hooks;
        hooks.startedAt = [presentation = &capture.presentation(), clock = &context_.clock()] {
            return presentation->startedAt().value_or(clock->now());
        };
        hooks.loadKnownVoices = [live = &needs_.live](const std::string& session) { live->loadKnownVoices(session); };
        handOff_ = std::make_shared<LiveTranscriptHandOff>(std::move(handOff), needs_.live.model(), defaults, std::move(hooks));
    }
    services.handOff = handOff_;
    services.notify = env.notify;
    if (env.microphoneAuthorised) {
        services.microphoneDenied = [authorised = env.microphoneAuthorised] { return !authorised(); };
    } else {
        // Only the sound server's refusal is a refused microphone; no server is a failure of its own.
        services.microphoneDenied = [context = context_] {
            return context.alive.lock() && context.microphoneAccessNow() == AudioAccess::Microphone::denied;
        };
    }
    services.isOnACPower = env.isOnACPower;
    services.speechModelReady = [context = context_, downloads = &needs_.road.modelDownloads()] {
        auto held = context.alive.lock();
        if (!held) return true;
        auto state = downloads->state(ModelKey::speech(Settings::transcriptionEngine(context.defaults())));
        // A slow answer is no reason to hold the stop; the promise then stays as it was.
        if (state.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) return true;
        try {
            return state.get().isReady();
        } catch (const std::exception&) {
            return true;
        }
    };
    services.runTicker = env.runRecordingClock;
    services.checkNotificationSettings = [alive = context_.alive, notifications = &needs_.notifications](
                                             bool shouldAsk, bool shuttingDown, bool sleeping) {
        if (auto held = alive.lock()) notifications->checkSettingsOnce(shouldAsk, shuttingDown, sleeping);
    };
    controller_ = RecordingController::make(std::move(services));
}

RecordingFeature::~RecordingFeature() = default;

void RecordingFeature::startRecordingFromWindow()
{
    auto& presentation = needs_.capture.presentation();
    if (RecordingStartPolicy::begin(controller_->isRecording(), controller_->isStarting(), presentation.state()) !=
        RecordingStartPolicy::Begin::armAndStart)
        return;
    presentation.showIdle();
    controller_->startRecording(AutomaticRecordingLifecycle::Origin::manual());
}

void RecordingFeature::applicationDidBecomeActive()
{
    if (context_.shutDown()) return;
    recheckBlockedRecording();
    needs_.onboarding.permissions().recheckSystemAudio();
}

void RecordingFeature::recheckBlockedRecording()
{
    auto& presentation = needs_.capture.presentation();
    const auto* blocked = presentation.state().blocked();
    if (!blocked || blocked->kind != RecordingBlockedState::Kind::microphoneDenied) return;
    if (DoctorReport::microphoneCheck(context_.microphoneAccessNow()).status.isFailure()) return;
    // The menu bar follows the presentation.
    presentation.showIdle();
}

bool RecordingFeature::startMicrophonePrewarm()
{
    const auto& env = context_.env;
    const bool microphoneAllowed = env.microphoneAuthorised
                                       ? env.microphoneAuthorised()
                                       : needs_.onboarding.permissions().microphone() == OnboardingPermissionsModel::Grant::granted;
    if (!microphoneAllowed) return false;
    // Off the main thread, so the first recording starts without the sound server's set-up delay.
    std::thread([recorder = needs_.capture.micRecorder().get(), alive = context_.alive, quitting = context_.quitting] {
        if (auto held = alive.lock(); held && !quitting.stop_requested()) recorder->prewarm();
    }).detach();
    return true;
}

bool RecordingFeature::startFirstDetectionState()
{
    controller_->automaticDetectionSettingChanged(Settings::automaticMeetingDetection(context_.defaults()));
    return true;
}

bool RecordingFeature::startSleepWatcher()
{
    const auto& watcher = context_.env.sleepWatcher;
    if (!watcher) return false;
    // The sleep waits, under logind's delay lock, until an automatic recording is finalised.
    watcher->start([context = context_, this, weakWatcher = std::weak_ptr<SystemSleepWatcher>(watcher)](bool goingToSleep) {
        context.main().post([alive = context.alive, this, weakWatcher, goingToSleep] {
            if (auto held = alive.lock()) {
                if (goingToSleep) systemWillSleep();
                else systemDidWake();
            }
            if (auto sleeping = weakWatcher.lock(); sleeping && goingToSleep) sleeping->readyToSleep();
        });
    });
    return true;
}

void RecordingFeature::observeSetting()
{
    settingObserver_ = context_.observeSetting(Settings::Notifications::automaticMeetingDetectionChanged,
                                               [this](std::optional<bool> enabled) {
                                                   // A notification without a Bool under "enabled" is not one of ours.
                                                   if (enabled) controller_->automaticDetectionSettingChanged(*enabled);
                                               });
}

} // namespace vellumo
