#include "AppController.h"
#include "EngineDetectionControl.h"
#include "HelperConnectionModel.h"
#include "HelperPairingChannel.h"
#include "HelperProgram.h"
#include "HelperSupervisor.h"
#include "LiveTranscriptHandOff.h"
#include "pipeline/MeetingRoad.h"
#include "pipeline/PipelineActors.h"
#include "pipeline/TranscriptionHandOff.h"

#include "audio/LiveSpool.h"
#include "audio/MicRecorder.h"
#include "audio/RecordingDoctor.h"
#include "audio/RecordingPresentationModel.h"
#include "audio/SystemAudioRecorder.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/AnalyticsPersonProperties.h"
#include "analytics/InstallDate.h"
#include "analytics/ProductAnalyticsSink.h"
#include "AskSessionsModel.h"
#include "asking/AskHistoryStore.h"
#include "detection/MeetingDetectionDiagnosticSink.h"
#include "detection/MeetingDetectionEngine.h"
#include "detection/MeetingDetectionRecordAdapter.h"
#include "language/LocalLanguageEngine.h"
#include "language/ModelCatalogs.h"
#include "language/OpenAICompatibleEngine.h"
#include "models/SystemMemory.h"
#include "mcp/MCPServerModel.h"
#include "search/SemanticIndexCoordinator.h"
#include "search/SemanticIndexEmbedder.h"
#include "speakers/KnownVoices.h"
#include "speakers/SpeakerFiles.h"
#include "summarising/CorrectionCoordinator.h"
#include "summarising/MeetingSummarizer.h"
#include "summarising/SummaryCoordinator.h"
#include "language/ModelDownloads.h"
#include "log/PipelineFileTarget.h"
#include "log/PipelineLog.h"
#include "log/PipelineSessionFileTarget.h"
#include "log/PipelineUnifiedLogTarget.h"
#include "platform/PowerMonitor.h"
#include "platform/SystemSleepWatcher.h"
#include "sessions/MeetingGroupStore.h"
#include "sessions/SessionIndex.h"
#include "settings/Settings.h"
#include "transcription/EngineKindFactory.h"
#include "transcription/OfflineSpeakerDiarizer.h"
#include "transcription/WhisperEngine.h"
#include "MainActorRelay.h"

#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace vellumo {

namespace {

constexpr std::uint64_t sessionLogMaxBytes = 1'048'576;
constexpr std::uint64_t appLogMaxBytes = 5'242'880;

const char* text(bool value) { return value ? "true" : "false"; }

constexpr auto transcriptionStallTimeout = std::chrono::seconds(600);

} // namespace

std::shared_ptr<AppController> AppController::make(Environment environment)
{
    std::shared_ptr<AppController> controller(new AppController(std::move(environment)));
    controller->construct();
    controller->startUp();
    return controller;
}

AppController::AppController(Environment environment) : env_(std::move(environment)) {}

AppController::~AppController()
{
    shutdown();
    askModel_.reset();
    if (transcription_) {
        // The coordinator's reports would otherwise reach actors that are going.
        transcription_->setSessionChangedHandler({}).get();
        transcription_->setStatusHandler({}).get();
        transcription_->setActivityHandler({}).get();
        transcription_->setLiveHandler({}).get();
    }
    // The road first: a hand-off that comes late finds it stopped and starts nothing.
    road_.reset();
    if (pipeline_) pipeline_->stop();
    pipeline_.reset();
}

void AppController::construct()
{
    auto& defaults = *env_.defaults;

    // Objects of other subsystems that this build does not have yet appear in the log
    // as not built, in their place, so the order stays the one the rest relies on.
    if (env_.shell.makeMenuBar) env_.shell.makeMenuBar();
    step("menuBar", static_cast<bool>(env_.shell.makeMenuBar));
    recordingPresentation_ = std::make_unique<RecordingPresentationModel>();
    step("recordingPresentation");
    powerMonitor_ = std::make_unique<PowerMonitor>(
        env_.isOnACPower, env_.powerNotifier,
        [weak = weak_from_this(), main = env_.mainThread](std::function<void()> work) {
            main->post([weak, work = std::move(work)] {
                if (weak.lock()) {
                    work();
                }
            });
        });
    step("powerMonitor");
    liveTranscript_ = std::make_unique<LiveTranscriptModel>();
    step("liveTranscript");
    navigation_ = std::make_unique<NavigationModel>(env_.clock ? *env_.clock : Clock::system());
    step("navigation");
    recordingLifecycle_ = std::make_shared<AutomaticRecordingLifecycle>();
    step("recordingLifecycle");
    micRecorder_ = std::make_shared<MicRecorder>(InputLevelMeter::SnapshotHandler{}, env_.soundServer, &defaults);
    step("micRecorder");
    auto systemRecorder = std::make_shared<SystemAudioRecorder>(env_.soundServer);
    systemRecorder_ = systemRecorder;
    step("systemRecorder");
    // The model lookup reads modelDownloads_, made further down: the coordinator asks for a
    // model only once it drains, after construction.
    transcription_ = std::make_unique<TranscriptionCoordinator>(
        [] {
            return std::shared_ptr<TranscriptionEngine>(
                EngineKindFactory::makeEngine(Settings::transcriptionEngine(Settings::defaults())));
        },
        [] { return std::shared_ptr<SpeakerDiarizer>(std::make_shared<OfflineSpeakerDiarizer>()); },
        [] { return std::shared_ptr<PieceTranscribing>(WhisperEngine::makeLiveDraftEngine()); }, env_.isOnACPower, defaults,
        transcriptionStallTimeout, [this](const ModelKey& key) { return modelDownloads_->state(key).get().isReady(); });
    step("transcription");
    reviewPrompt_ = std::make_unique<ReviewPromptPolicy>(defaults);
    step("reviewPrompt");
    firstRun_ = std::make_unique<FirstRunState>(defaults);
    step("firstRun");
    index_ = std::make_unique<SessionIndex>(env_.root);
    step("index");
    detectionCommands_ = std::make_unique<DetectionWorker>(nullptr);
    step("detectionCommands");
    speakerChanges_ = std::make_unique<SpeakerChanges>();
    step("speakerChanges");
    storeGateway_ = std::make_unique<StoreGateway>();
    storeGateway_->setSpeakerChangeHandler([weak = weak_from_this(), main = env_.mainThread] {
        main->post([weak] {
            if (auto self = weak.lock()) self->speakerChanges_->advance();
        });
    });
    step("storeGateway");
    peopleModel_ = std::make_unique<PeopleModel>(*storeGateway_, env_.root, *env_.mainThread);
    // Every reload of the people the controller asks for reaches the model first.
    env_.shell.reloadPeople = [weak = weak_from_this(), next = std::move(env_.shell.reloadPeople)] {
        if (auto self = weak.lock()) self->peopleModel_->reload();
        if (next) next();
    };
    step("peopleModel");
    if (env_.secrets) {
        mcpServer_ = std::make_unique<MCPServerModel>([gateway = storeGateway_.get()] { return gateway->opened(); },
                                                      *env_.secrets);
    }
    step("mcpServer", mcpServer_ != nullptr);
    {
        auto timer = std::make_shared<SerialExecutor>("app.vellumo.activity-ticker");
        sessionActivity_ = std::make_unique<SessionActivityModel>(
            defaults, env_.clock ? *env_.clock : Clock::system(),
            [timer, main = env_.mainThread](std::chrono::nanoseconds delay, std::function<void()> work) {
                timer->postAfter(delay, [main, work = std::move(work)] { main->post(work); });
            });
        sessionActivity_->audioSeconds = [index = index_.get()](const std::string& session) -> std::optional<long long> {
            for (const auto& known : index->sessions()) {
                if (known.id == session) return known.durationSeconds;
            }
            return std::nullopt;
        };
        sessionActivity_->modelKey = [this](SessionActivity::Pipeline pipeline) { return paceModelKey(pipeline); };
        sessionActivity_->askModelKey = [this]() -> std::optional<std::string> {
            const std::uint64_t memory = env_.physicalMemory ? env_.physicalMemory : SystemMemory::physicalMemory();
            return std::string(toString(Settings::askLanguageModel(*env_.defaults, memory)));
        };
        sessionActivity_->outputWritten = [root = env_.root](const std::string& session,
                                                             SessionActivity::Pipeline pipeline, SystemTime since) {
            return SessionActivityModel::outputFileWritten(root, session, pipeline, since);
        };
    }
    step("sessionActivity");
    modelDownloads_ = std::make_unique<ModelDownloads>(
        env_.modelCatalogs ? *env_.modelCatalogs : ModelCatalogs::live(),
        [weak = weak_from_this(), main = env_.mainThread](std::function<void()> work) {
            main->post([weak, work = std::move(work)] {
                if (weak.lock()) {
                    work();
                }
            });
        });
    step("modelDownloads");
    transcriptionStatusModel_ = std::make_unique<TranscriptionStatusModel>();
    step("transcriptionStatus");
    {
        OnboardingPermissionsModel::Dependencies permissions;
        permissions.recorder = systemRecorder;
        permissions.microphoneStatus = [this] { return OnboardingPermissionsModel::authorisation(microphoneAccessNow()); };
        // The desktop shows no microphone prompt: asking is asking the sound server again.
        permissions.requestMicrophone = [this] { return microphoneAccessNow() == AudioAccess::Microphone::authorised; };
        permissions.postToMain = [main = env_.mainThread](std::function<void()> work) { main->post(std::move(work)); };
        permissions.clock = env_.clock;
        onboardingPermissions_ = std::make_unique<OnboardingPermissionsModel>(std::move(permissions));
    }
    step("onboardingPermissions");
    {
        OnboardingDownloadsModel::Dependencies downloads;
        downloads.defaults = env_.defaults;
        downloads.physicalMemory = [memory = env_.physicalMemory] {
            return memory ? memory : SystemMemory::physicalMemory();
        };
        downloads.postToMain = [main = env_.mainThread](std::function<void()> work) { main->post(std::move(work)); };
        downloads.clock = env_.clock;
        onboardingDownloads_ = std::make_unique<OnboardingDownloadsModel>(
            *modelDownloads_, [status = transcriptionStatusModel_.get()] { return status->isBusy(); },
            std::move(downloads));
    }
    step("onboardingDownloads");
    groupStore_ = std::make_unique<MeetingGroupStore>(env_.databaseURL.parent_path());
    step("meetingGroupStore");
    {
        PipelineActors::Services services;
        services.root = env_.root;
        services.speakers = SpeakerFiles::folder(env_.databaseURL.parent_path());
        services.defaults = env_.defaults;
        services.transcription = transcription_.get();
        services.storeGateway = storeGateway_.get();
        services.groups = groupStore_.get();
        services.makeLanguageEngine = env_.makeLanguageEngine;
        services.embeddingEngine = env_.embeddingEngine;
        if (env_.secrets) services.helperEngines = HelperEngines::live(defaults, *env_.secrets).make;
        services.isOnACPower = env_.isOnACPower;
        services.recordingOrTranscribing = [this] { return recordingOrTranscribing_[0] || recordingOrTranscribing_[1]; };
        services.reviewOrSummaryRunning = [this] { return reviewOrSummaryRunning_.load(); };
        services.physicalMemory = env_.physicalMemory;
        services.clock = env_.clock;
        pipeline_ = std::make_unique<PipelineActors>(std::move(services));
        road_ = std::make_unique<MeetingRoad>(env_.root, *pipeline_,
                                              [actors = pipeline_.get()](MeetingRoad::Chain chain) {
                                                  actors->runChain(std::move(chain));
                                              },
                                              roadRelays());
    }
    step("languageHost");
    meetingGroups_ = std::make_unique<MeetingGroupsModel>(*groupStore_, *storeGateway_, *env_.mainThread);
    step("meetingGroups");
    step("summarizer");
    step("draftWriter");
    step("draftActivity");
    step("correction");
    step("summary");
    step("semanticIndexEmbedder");
    step("semanticIndexCoordinator");
    // Beside the index, like "Speakers": the application's data folder.
    askHistory_ = std::make_unique<AskHistoryStore>(env_.databaseURL.parent_path() / "AskSessions",
                                                    &AskSessionsModel::historyLog);
    step("askHistory");
    {
        AskSessionsModel::Dependencies ask;
        ask.main = env_.mainThread;
        ask.defaults = env_.defaults;
        ask.clock = env_.clock ? env_.clock : &Clock::system();
        ask.physicalMemory = [memory = env_.physicalMemory] { return memory ? memory : SystemMemory::physicalMemory(); };
        ask.host = &pipeline_->languageHost();
        ask.openIndex = AskSessionsModel::indexOf(*storeGateway_);
        ask.activity = sessionActivity_.get();
        ask.downloads = [downloads = modelDownloads_.get()] { return downloads->downloads(); };
        ask.ensureModel = [downloads = modelDownloads_.get(), quitting = quitting_.get_token()](const ModelKey& key) {
            downloads->ensure(key, quitting).get();
        };
        // The downloads' catalogs, which are the tests' own when they bring some.
        ask.catalogState = [downloads = modelDownloads_.get()](LanguageModelKind kind) {
            return downloads->state(ModelKey::language(kind)).get();
        };
        ask.semanticEngine = env_.askEmbeddingEngine;
        ask.helperEngines = env_.secrets ? HelperEngines::live(defaults, *env_.secrets)
                                         : HelperEngines{[](const HelperModel& model) -> std::shared_ptr<LanguageEngine> {
                                               return HelperEngines::makeEngine(model, std::nullopt);
                                           }};
        ask.history = askHistory_.get();
        askModel_ = std::make_unique<AskSessionsModel>(std::move(ask));
        askModel_->setSessions(askHistory_->load((env_.clock ? env_.clock : &Clock::system())->now()));
        askModel_->trackActivity(askModel_->activityChangeHandler());
        askModel_->watchSettings();
        askModel_->runPruneLoop();
    }
    step("askModel");
    recordAdapter_ = std::make_unique<MeetingDetectionRecordAdapter>();
    step("meetingDetectionRecordAdapter");

    if (env_.installLogTargets) {
        PipelineLog::install({
            std::make_shared<PipelineFileTarget>(PipelineFileTarget::defaultDirectory(), false, appLogMaxBytes),
            std::make_shared<PipelineSessionFileTarget>(env_.root, sessionLogMaxBytes),
            std::make_shared<PipelineUnifiedLogTarget>(),
        });
    }
    step("pipelineLogTargets");

    PipelineLog::log(PipelineStage::app, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe,
                     std::string("launched · engine=") +
                         std::string(toString(Settings::transcriptionEngine(Settings::defaults()))) +
                         " diarize=" + text(Settings::diarizeSpeakers(Settings::defaults())) +
                         " transcribe=" + text(Settings::transcriptionEnabled(Settings::defaults())) +
                         " review=" + text(Settings::llmCorrectionEnabled(Settings::defaults())) +
                         " autosummary=" + text(Settings::automaticSummary(Settings::defaults())));
    step("launchRecord");

    const bool consent = AnalyticsConsent::isEnabled(defaults);
    if (!firstRun_->needsOnboarding()) {
        if (consent) {
            Analytics::install({ProductAnalyticsSink::make(defaults)});
        } else {
            Analytics::reset();
        }
    } else if (consent) {
        Analytics::startBuffering();
    }
    {
        const auto now = (env_.clock ? env_.clock : &Clock::system())->now();
        // Read before the install date is stored, which the day count does on a first launch.
        const bool firstLaunch = InstallDate::isFirstLaunch(defaults);
        const auto days = InstallDate::daysSinceInstall(defaults, now);
        Analytics::capture(now, [&] { return AnalyticsEvent::AppLaunched{firstLaunch, days}; });
    }
    step("analytics");

    meetingDetectionDiagnostics_ = std::make_unique<MeetingDetectionDiagnosticSink>(
        [adapter = recordAdapter_.get()](const MeetingDetectionDiagnostic& diagnostic, SystemTime time) {
            for (auto& record : adapter->records(diagnostic, time)) {
                PipelineLog::emit(std::move(record));
            }
        });
    step("meetingDetectionDiagnostics");
    auto detection = env_.meetingDetection;
    if (!detection && env_.audioProcesses) {
        // The engine shares the application's diagnostic sink: one ordered stream to the log.
        std::shared_ptr<MeetingDetectionDiagnosticSink> sink(meetingDetectionDiagnostics_.get(),
                                                             [](MeetingDetectionDiagnosticSink*) {});
        detection = std::make_shared<EngineDetectionControl>(
            std::make_shared<MeetingDetectionEngine>(env_.audioProcesses, MeetingDetectionEngine::applicationPollInterval,
                                                     MeetingDetectionReducer::Configuration{}, std::move(sink)),
            recordingLifecycle_);
    }
    if (detection) detectionCommands_->attach(detection);
    step("meetingDetection", detection != nullptr);
    if (env_.secrets) {
        auto program = env_.helperProgram;
        HelperConnectionModel::Dependencies helper;
        helper.openURL = env_.shell.openURL;
        helper.appURL = [program]() -> std::optional<std::filesystem::path> {
            return program ? program : HelperProgram::find();
        };
        helper.openApp = [](const std::filesystem::path& app) {
            try {
                HelperProgram::launch(app);
            } catch (const std::exception& error) {
                // Shows only as the state staying "not running".
                PipelineLog::logError(PipelineStage::app, PipelineSeverity::warn, std::nullopt, error,
                                      [](const std::string& text) { return "starting the Helper failed: " + text; });
            }
        };
        helper.sendPairing = [](const HelperCredentials& credentials) {
            return HelperPairingChannel(HelperPairingChannel::defaultSocketPath()).pair(credentials);
        };
        helper.sendUnpairing = [](const std::string& token) {
            return HelperPairingChannel(HelperPairingChannel::defaultSocketPath()).unpair(token);
        };
        helperConnection_ = HelperConnectionModel::make(defaults, *env_.secrets, *env_.mainThread, std::move(helper));
    }
    step("helperConnection", helperConnection_ != nullptr);
    if (helperConnection_ && env_.superviseHelper) {
        auto program = env_.helperProgram;
        HelperSupervisor::Dependencies keeper;
        keeper.isRunning = [] { return HelperProgram::isRunning(); };
        keeper.isInstalled = [program] { return program || HelperProgram::find(); };
        keeper.launch = [program](std::function<void(std::exception_ptr)> done) {
            std::exception_ptr failure;
            try {
                // Not installed: nothing to start, and no failure.
                if (auto app = program ? program : HelperProgram::find()) HelperProgram::launch(*app);
            } catch (...) {
                failure = std::current_exception();
            }
            done(failure);
        };
        auto timer = std::make_shared<SerialExecutor>("app.vellumo.helper-supervisor-timer");
        keeper.after = [timer, main = env_.mainThread](HelperSupervisor::Duration delay, std::function<void()> work) {
            timer->postAfter(delay, [main, work = std::move(work)] { main->post(work); });
        };
        // The continuous clock: an uptime that spans a sleep still counts as a run.
        keeper.now = [clock = env_.clock ? env_.clock : &Clock::system()] {
            return HelperSupervisor::Instant(std::chrono::duration_cast<HelperSupervisor::Instant::duration>(
                clock->continuous()));
        };
        helperSupervisor_ = HelperSupervisor::make(*helperConnection_, defaults, *env_.mainThread, std::move(keeper));
    }
    step("helperSupervisor", helperSupervisor_ != nullptr);

    RecordingController::Services services;
    services.mainThread = env_.mainThread;
    services.root = env_.root;
    services.defaults = env_.defaults;
    if (env_.clock) services.clock = env_.clock;
    services.mic = micRecorder_;
    services.system = systemRecorder_;
    services.presentation = recordingPresentation_.get();
    services.lifecycle = recordingLifecycle_;
    services.diagnostics = meetingDetectionDiagnostics_.get();
    services.sendCommand = [worker = detectionCommands_.get()](DetectionCommand command) {
        worker->send(std::move(command));
    };
    std::shared_ptr<RecordingHandOff> handOff = env_.recordingHandOff;
    if (!handOff) {
        TranscriptionHandOff::Hooks hooks;
        hooks.setRecording = [this](bool recording) { setRecordingFlag(recording); };
        hooks.reloadIndex = [this] { index_->reload(); };
        hooks.drainFollowUps = [this](const std::filesystem::path&) { drainFollowUps(); };
        handOff = std::make_shared<TranscriptionHandOff>(*transcription_, defaults, std::move(hooks));
    }
    {
        LiveTranscriptHandOff::Hooks hooks;
        hooks.startedAt = [this] {
            return recordingPresentation_->startedAt().value_or((env_.clock ? env_.clock : &Clock::system())->now());
        };
        hooks.loadKnownVoices = [this](const std::string& session) { loadKnownVoices(session); };
        handOff_ = std::make_shared<LiveTranscriptHandOff>(std::move(handOff), *liveTranscript_, defaults,
                                                           std::move(hooks));
    }
    services.handOff = handOff_;
    services.notify = env_.notify;
    if (env_.microphoneAuthorised) {
        services.microphoneDenied = [authorised = env_.microphoneAuthorised] { return !authorised(); };
    } else {
        // Only the sound server's refusal is a refused microphone; no server is a failure of its own.
        services.microphoneDenied = [weak = weak_from_this()] {
            auto self = weak.lock();
            return self && self->microphoneAccessNow() == AudioAccess::Microphone::denied;
        };
    }
    services.isOnACPower = env_.isOnACPower;
    services.runTicker = env_.runRecordingClock;
    services.checkNotificationSettings = [weak = weak_from_this()](bool shouldAsk, bool shuttingDown, bool sleeping) {
        if (auto self = weak.lock()) self->checkNotificationSettingsOnce(shouldAsk, shuttingDown, sleeping);
    };
    recording_ = RecordingController::make(std::move(services));

    if (env_.notificationCenter) {
        auto* main = env_.mainThread;
        notificationRouter_ = std::make_shared<NotificationRouter>(
            weak_from_this(),
            [main](const std::function<void()>& work) { main->runAndWait(work); },
            [main](std::function<void()> work) { main->post(std::move(work)); });
        VellumoNotification::registerCategories(notificationRouter_, env_.notificationCenter);
    }
    step("notificationRouter", notificationRouter_ != nullptr);
}

void AppController::startUp()
{
    auto weak = weak_from_this();
    auto* main = env_.mainThread;

    const bool microphoneAllowed = env_.microphoneAuthorised
                                       ? env_.microphoneAuthorised()
                                       : onboardingPermissions_->microphone() == OnboardingPermissionsModel::Grant::granted;
    if (microphoneAllowed) {
        // Off the main thread, so the first recording starts without the sound server's set-up delay.
        std::thread([recorder = micRecorder_.get(), weak] {
            if (auto self = weak.lock(); self && !self->shutDown_) {
                recorder->prewarm();
            }
        }).detach();
        step("start.microphonePrewarm");
    }

    step("start.detectionWorker");

    if (!env_.underLaunchConfiguration) {
        wireTranscription();
        step("start.transcription");
        // Computed once, before the follow-up coordinators are wired: with nothing left to
        // transcribe no transcription will wake them.
        const bool drain = drainAtLaunch();
        wireDrafts();
        step("start.drafts");
        wireCorrection(drain);
        step("start.correction");
        wireSummary(drain);
        step("start.summary");
        wireSemanticIndex(drain);
        step("start.semanticIndex");
    }

    LiveSpool::removeStaleSpools(LiveSpool::folder());
    step("start.removeLiveSpools");
    liveTranscript_->setIsOn(Settings::liveTranscriptOn(*env_.defaults));
    liveTranscript_->modelProgress = [weak]() -> std::optional<double> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        const auto key = ModelKey::speech(Settings::transcriptionEngine(*self->env_.defaults));
        for (const auto& download : self->modelDownloads_->downloads())
            if (download.key == key) return download.fraction;
        return std::nullopt;
    };
    liveTranscript_->retryModel = [weak] {
        if (auto self = weak.lock()) {
            self->liveTranscript_->setModelFailed(false);
            self->ensureLiveModel();
        }
    };
    if (!env_.underLaunchConfiguration) {
        applyLiveTranscriptSetting();
        // Finishing the introduction prepares live transcription without a further setting change.
        firstRunObserver_ = firstRun_->needsOnboarding.observe([weak](const bool&) {
            if (auto self = weak.lock()) self->applyLiveTranscriptSetting();
        });
    }
    step("start.liveTranscriptSetting");

    if (!env_.underLaunchConfiguration) {
        powerMonitor_->start([weak](bool onAC) {
            if (auto self = weak.lock()) self->handlePowerChange(onAC);
        });
        step("start.powerMonitor");
    }

    storeOpen_ = storeGateway_->open(env_.databaseURL, env_.root, *env_.defaults).share();
    pipeline_->runChain({[opening = *storeOpen_, weak, main] {
        const bool opened = opening.get();
        main->post([weak, opened] {
            if (auto self = weak.lock()) self->storeOpened(opened);
        });
    }});
    step("start.openIndex");

    for (const char* name : {Settings::Notifications::liveTranscriptChanged,
                             Settings::Notifications::automaticMeetingDetectionChanged,
                             Settings::Notifications::mcpServerChanged}) {
        observers_.push_back(NotificationCenter::shared().addObserver(
            name, nullptr, [weak, main, name = std::string(name)](const Notification& notification) {
                std::optional<bool> enabled;
                if (const bool* flag = notification.value<bool>("enabled")) enabled = *flag;
                main->post([weak, name, enabled] {
                    if (auto self = weak.lock()) {
                        self->handleSettingChanged(name, enabled);
                    }
                });
            }));
    }
    step("start.settingObservers");

    applyDetectionSetting();
    step("start.firstDetectionState");

    if (env_.sleepWatcher) {
        // The sleep waits, under logind's delay lock, until an automatic recording is finalised.
        env_.sleepWatcher->start([weak, main, watcher = std::weak_ptr<SystemSleepWatcher>(env_.sleepWatcher)](
                                     bool goingToSleep) {
            main->post([weak, watcher, goingToSleep] {
                auto self = weak.lock();
                if (self && goingToSleep) self->systemWillSleep();
                if (self && !goingToSleep) self->systemDidWake();
                if (auto held = watcher.lock(); held && goingToSleep) held->readyToSleep();
            });
        });
        step("start.sleepWatcher");
    }

    updates_ = std::make_unique<Updates>(env_.updater, [weak] {
        auto self = weak.lock();
        return self && self->recordingPresentation_->isRecording();
    });
    presentationRecordingObserver_ = recordingPresentation_->isRecording.observe([weak, main](const bool&) {
        main->post([weak] {
            if (auto self = weak.lock()) self->updates_->recordingStateChanged();
        });
    });
    step("start.updater");

    if (helperSupervisor_) {
        helperSupervisor_->start();
        step("start.helperSupervisor");
    }

    sendPersonProperties();

    if (firstRun_->needsOnboarding()) {
        showWindow();
        step("start.showWindowForOnboarding");
    }
}

void AppController::wireTranscription()
{
    auto weak = weak_from_this();
    // Quitting ends the wait: the coordinator's queue is waited on while the controller goes.
    transcription_->setEnsureModels([downloads = modelDownloads_.get(), quitting = quitting_.get_token()](
                                        std::vector<ModelKey> keys) { return downloads->ensureAll(std::move(keys), quitting); });
    auto statuses = std::make_shared<MainActorRelay<TranscriptionCoordinator::Status>>(
        *env_.mainThread, [weak](TranscriptionCoordinator::Status status) {
            if (auto self = weak.lock()) {
                self->handleTranscriptionStatus(status);
            }
        });
    transcription_->setStatusHandler(
        [statuses](const TranscriptionCoordinator::Status& status) { statuses->send(status); });
    auto live = std::make_shared<MainActorRelay<LiveTranscriptUpdate>>(*env_.mainThread, [weak](LiveTranscriptUpdate update) {
        if (auto self = weak.lock()) self->handleLiveUpdate(update);
    });
    transcription_->setLiveHandler([live](const LiveTranscriptUpdate& update) { live->send(update); });
    transcription_->setActivityHandler(activityRelay(SessionActivity::Pipeline::transcription));
    road_->connectTranscription(*transcription_);
}

std::function<void(const std::vector<ModelKey>&)> AppController::ensureModels()
{
    if (env_.ensureModels) return env_.ensureModels;
    // The coordinators block until the models are on disk.
    MeetingRoad::ModelGate gate;
    gate.languageRuntime = static_cast<bool>(env_.makeLanguageEngine);
    gate.runsLanguageModel = env_.runsLanguageModel;
    gate.embeddingRuntime = env_.embeddingEngine != nullptr;
    gate.fetch = [downloads = modelDownloads_.get(), quitting = quitting_.get_token()](const std::vector<ModelKey>& keys) {
        downloads->ensureAll(keys, quitting).get();
    };
    return MeetingRoad::gate(std::move(gate));
}

void AppController::wireDrafts()
{
    auto weak = weak_from_this();
    road_->connectDrafts(*pipeline_, ensureModels());
    auto drafts = std::make_shared<MainActorRelay<DraftActivity>>(*env_.mainThread, [weak](DraftActivity activity) {
        if (auto self = weak.lock()) self->handleDraftActivity(activity);
    });
    pipeline_->draftWriter().setActivityHandler([drafts](const DraftActivity& activity) { drafts->send(activity); });
}

void AppController::wireCorrection(bool drain)
{
    pipeline_->correction().setActivityHandler(activityRelay(SessionActivity::Pipeline::review));
    road_->connectReview(*pipeline_, ensureModels(), drain);
}

void AppController::wireSummary(bool drain)
{
    pipeline_->summary().setActivityHandler(activityRelay(SessionActivity::Pipeline::summary));
    road_->connectSummary(*pipeline_, ensureModels(), drain);
}

void AppController::wireSemanticIndex(bool drain)
{
    pipeline_->semanticIndex().setActivityHandler(activityRelay(SessionActivity::Pipeline::semanticIndex));
    road_->connectIndex(*pipeline_, ensureModels(), drain);
}

bool AppController::drainAtLaunch() const
{
    if (!Settings::transcriptionEnabled(*env_.defaults)) return true;
    const auto& sessions = index_->sessions();
    return std::none_of(sessions.begin(), sessions.end(),
                        [](const Session& session) { return session.status == SessionStatus::pending; });
}

std::function<void(const std::vector<SessionActivity>&)> AppController::activityRelay(SessionActivity::Pipeline pipeline)
{
    auto relay = std::make_shared<MainActorRelay<std::vector<SessionActivity>>>(
        *env_.mainThread, [weak = weak_from_this(), pipeline](std::vector<SessionActivity> list) {
            if (auto self = weak.lock()) self->handleActivity(std::move(list), pipeline);
        });
    return [relay](const std::vector<SessionActivity>& list) { relay->send(list); };
}

MeetingRoad::Relays AppController::roadRelays()
{
    auto post = [main = env_.mainThread, weak = weak_from_this()](std::function<void(AppController&)> work) {
        return [main, weak, work = std::move(work)] {
            main->post([weak, work] {
                if (auto self = weak.lock()) work(*self);
            });
        };
    };
    MeetingRoad::Relays relays;
    relays.peopleChanged = post([](AppController& self) {
        if (self.env_.shell.reloadPeople) self.env_.shell.reloadPeople();
    });
    relays.summaryFiled = post([](AppController& self) {
        if (self.env_.shell.reloadPeople) self.env_.shell.reloadPeople();
        self.index_->reload();
    });
    return relays;
}

void AppController::handleTranscriptionStatus(const TranscriptionCoordinator::Status& status)
{
    transcriptionStatus_ = status;
    const bool transcribing = status.isBusy();
    recordingOrTranscribing_[1] = transcribing;
    const bool changed = transcribing != isTranscribing_;
    isTranscribing_ = transcribing;
    transcriptionStatusModel_->setTranscribing(transcribing);
    index_->reload();
    liveTranscript_->reconcile(index_->sessions());
    if (!transcribing) drainFollowUps();
    if (changed && env_.shell.pipelineChanged) env_.shell.pipelineChanged();
}

void AppController::drainFollowUps() { road_->transcriptionIdle(); }

void AppController::handleSessionChanged(const std::filesystem::path& folder) { road_->transcribed(folder); }

void AppController::handleActivity(std::vector<SessionActivity> activity, SessionActivity::Pipeline pipeline)
{
    sessionActivity_->apply(activity, pipeline);
    activities_[static_cast<std::size_t>(pipeline)] = std::move(activity);
    // The semantic index waits while a review or a summary job runs.
    reviewOrSummaryRunning_ = sessionActivity_->headline().has_value();
    if (env_.shell.pipelineChanged) env_.shell.pipelineChanged();
}

void AppController::handleDraftActivity(const DraftActivity& activity)
{
    const bool drained = draftActivity_.update(activity.writing, activity.session);
    if (drained) road_->draftsDrained();
    if (env_.shell.pipelineChanged) env_.shell.pipelineChanged();
}

void AppController::handleLiveUpdate(const LiveTranscriptUpdate& update)
{
    liveTranscript_->apply(update);
    if (update.waitingForModel && liveTranscript_->session()() == update.session) ensureLiveModel();
}

void AppController::ensureLiveModel()
{
    if (liveModelFetching_ || liveTranscript_->modelFailed()()) return;
    liveModelFetching_ = true;
    const auto key = ModelKey::speech(Settings::transcriptionEngine(*env_.defaults));
    pipeline_->runChain({[downloads = modelDownloads_.get(), key, quitting = quitting_.get_token(), main = env_.mainThread,
                          weak = weak_from_this()] {
        bool fetched = false;
        try {
            downloads->ensure(key, quitting).get();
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

void AppController::loadKnownVoices(const std::string& session)
{
    const float threshold = Settings::speakerMatchThreshold(*env_.defaults);
    const float margin = Settings::speakerMatchMargin(*env_.defaults);
    pipeline_->runChain({[root = env_.root, support = env_.databaseURL.parent_path(), session, threshold, margin,
                          main = env_.mainThread, weak = weak_from_this()] {
        auto voices = KnownVoices::load(root, support, session);
        main->post([weak, session, threshold, margin, voices = std::move(voices)]() mutable {
            auto self = weak.lock();
            // A result for a recording that is no longer the live one is dropped.
            if (!self || self->liveTranscript_->session()() != session) return;
            self->liveTranscript_->setKnown(LiveTranscriptModel::Known{std::move(voices), threshold, margin});
        });
    }});
}

void AppController::handlePowerChange(bool onACPower)
{
    // On battery each coordinator applies its own power rule.
    if (!onACPower) return;
    PipelineLog::log(PipelineStage::app, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe, "on mains power");
    road_->mainsPower();
}

void AppController::sendPersonProperties()
{
    AnalyticsPersonProperties::Inputs inputs;
    inputs.appVersion = env_.appVersion.empty() ? "0" : env_.appVersion;
    utsname system{};
    if (::uname(&system) == 0) inputs.osVersion = system.release;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            inputs.locale = value;
            break;
        }
    }
    const auto engine = Settings::transcriptionEngine(*env_.defaults);
    inputs.transcriptionEngine = AnalyticsToken::fromText(toString(engine));
    inputs.speakerIdEnabled = Settings::diarizeSpeakers(*env_.defaults);
    inputs.mcpEnabled = Settings::mcpServerEnabled(*env_.defaults);
    inputs.autoDetectionEnabled = Settings::automaticMeetingDetection(*env_.defaults);
    inputs.meetingsTotal = static_cast<std::int64_t>(index_->sessions().size());
    inputs.channel = ProductAnalyticsSink::distributionChannel();
    // The model check reads the disk: off the main thread.
    pipeline_->runChain({[inputs, engine, downloads = modelDownloads_.get()]() mutable {
        inputs.modelsDownloaded = downloads->state(ModelKey::speech(engine)).get().isReady();
        Analytics::setPersonProperties(AnalyticsPersonProperties::build(inputs));
    }});
}

std::optional<std::string> AppController::paceModelKey(SessionActivity::Pipeline pipeline) const
{
    const std::uint64_t memory = env_.physicalMemory ? env_.physicalMemory : SystemMemory::physicalMemory();
    switch (pipeline) {
    case SessionActivity::Pipeline::transcription:
        return std::string(toString(Settings::transcriptionEngine(*env_.defaults)));
    case SessionActivity::Pipeline::review:
        return std::string(toString(Settings::languageModel(*env_.defaults, memory)));
    case SessionActivity::Pipeline::summary:
        return std::string(toString(Settings::summaryLanguageModel(*env_.defaults, memory)));
    case SessionActivity::Pipeline::semanticIndex:
        return std::nullopt;
    }
    return std::nullopt;
}

void AppController::setRecordingFlag(bool recording)
{
    recordingOrTranscribing_[0] = recording;
    transcriptionStatusModel_->setRecording(recording);
}

AudioAccess::Microphone AppController::microphoneAccessNow() const
{
    if (env_.microphoneAccess) return env_.microphoneAccess();
    return PulseAccessProbe(env_.soundServer, std::chrono::seconds(1)).probe().microphone;
}

void AppController::applicationDidBecomeActive()
{
    if (shutDown_) return;
    recheckBlockedRecording();
    onboardingPermissions_->recheckSystemAudio();
}

void AppController::recheckBlockedRecording()
{
    const auto* blocked = recordingPresentation_->state().blocked();
    if (!blocked || blocked->kind != RecordingBlockedState::Kind::microphoneDenied) return;
    if (DoctorReport::microphoneCheck(microphoneAccessNow()).status.isFailure()) return;
    // The menu bar follows the presentation.
    recordingPresentation_->showIdle();
}

void AppController::applyLiveTranscriptSetting()
{
    auto& defaults = *env_.defaults;
    if (shutDown_ || firstRun_->needsOnboarding() || !Settings::liveTranscriptOn(defaults) ||
        !Settings::liveDraftEnabled(defaults) || !TranscriptionCoordinator::canTranscribeLive(defaults))
        return;
    // The draft model is fetched only once the engine's own model is there.
    auto speech = modelDownloads_->state(ModelKey::speech(Settings::transcriptionEngine(defaults))).share();
    pipeline_->runChain({[speech, weak = weak_from_this(), main = env_.mainThread] {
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

void AppController::storeOpened(bool opened)
{
    storeOpenHandled_ = opened;
    if (!opened) {
        // Search and people stay unavailable this run; the groups still come from their file.
        meetingGroups_->reload();
        if (env_.shell.reloadGroups) env_.shell.reloadGroups();
        return;
    }
    if (env_.shell.reloadPeople) env_.shell.reloadPeople();
    meetingGroups_->reload();
    if (env_.shell.reloadGroups) env_.shell.reloadGroups();
    if (mcpServer_ && Settings::mcpServerEnabled(Settings::defaults())) mcpServer_->apply(true);
}

MeetingPipeline& AppController::meetingPipeline()
{
    if (env_.pipeline) return *env_.pipeline;
    return *pipeline_;
}

void AppController::applyDetectionSetting()
{
    recording_->automaticDetectionSettingChanged(Settings::automaticMeetingDetection(*env_.defaults));
}

void AppController::handleSettingChanged(const std::string& name, std::optional<bool> enabled)
{
    if (shutDown_) {
        return;
    }
    // A notification without a Bool under "enabled" is not one of ours to act on.
    if (name == Settings::Notifications::automaticMeetingDetectionChanged && enabled) {
        recording_->automaticDetectionSettingChanged(*enabled);
    }
    if (name == Settings::Notifications::mcpServerChanged && enabled && mcpServer_) mcpServer_->apply(*enabled);
    if (name == Settings::Notifications::liveTranscriptChanged)
        liveTranscript_->setIsOn(Settings::liveTranscriptOn(*env_.defaults));
    if (name == Settings::Notifications::liveTranscriptChanged) applyLiveTranscriptSetting();
}

void AppController::retranscribe(const std::filesystem::path& folder)
{
    // The index's failure goes first, so the new transcription is indexed again.
    meetingPipeline().removeIndexFailureMarker(folder);
    meetingPipeline().enqueueTranscription(folder);
}

void AppController::cancelJob(const std::filesystem::path& folder, SessionActivity::Pipeline pipeline)
{
    meetingPipeline().cancel(pipeline, folder);
    index_->reload();
}

std::future<void> AppController::reviewNow(const std::filesystem::path& folder) { return meetingPipeline().review(folder); }

std::shared_future<MeetingSummary> AppController::summariseNow(const std::filesystem::path& folder)
{
    return meetingPipeline().summarise(folder);
}

void AppController::writeDraft(ShareDraftKind kind, const std::filesystem::path& folder)
{
    meetingPipeline().writeDraft(kind, folder);
}

void AppController::meetingFiled(const std::filesystem::path& folder)
{
    index_->reload();
    storeGateway_->startIngest(folder);
}

void AppController::meetingDeleted(const std::filesystem::path& folder)
{
    const std::string meetingID = folder.filename().string();
    liveTranscript_->resetIfSession(meetingID);
    navigation_->meetingRemoved(meetingID);
    index_->reload();
    if (env_.shell.meetingRemoved) env_.shell.meetingRemoved(meetingID);
    storeGateway_->deleteMeeting(meetingID, [reloadPeople = env_.shell.reloadPeople, main = env_.mainThread,
                                             weak = weak_from_this()] {
        if (!reloadPeople) return;
        main->post([weak, reloadPeople] {
            if (weak.lock()) reloadPeople();
        });
    });
}

void AppController::startRecordingFromWindow()
{
    if (RecordingStartPolicy::begin(recording_->isRecording(), recording_->isStarting(),
                                    recordingPresentation_->state()) != RecordingStartPolicy::Begin::armAndStart)
        return;
    recordingPresentation_->showIdle();
    recording_->startRecording(AutomaticRecordingLifecycle::Origin::manual());
}

void AppController::checkNotificationSettingsOnce(bool shouldAsk, bool shuttingDown, bool goingToSleep)
{
    if (!NotificationPermissionMoment::shouldAsk(shouldAsk, askedForNotificationsThisLaunch_, shuttingDown, goingToSleep,
                                                 env_.underLaunchConfiguration))
        return;
    askedForNotificationsThisLaunch_ = true;
    if (env_.checkNotificationSettings) {
        env_.checkNotificationSettings();
    } else if (env_.notificationCenter) {
        VellumoNotification::checkSettings(env_.notificationCenter);
    }
}

void AppController::handleNotificationRoute(const NotificationRoute& route)
{
    if (std::holds_alternative<NotificationRoute::OpenMeeting>(route.value)) {
        const auto& wanted = std::get<NotificationRoute::OpenMeeting>(route.value).session;
        showWindow();
        index_->reload();
        for (const auto& session : index_->sessions()) {
            if (session.id == wanted) {
                navigation_->openMeeting(session.id);
                if (env_.shell.openMeeting) env_.shell.openMeeting(session.id);
                break;
            }
        }
    } else if (std::holds_alternative<NotificationRoute::OpenWindow>(route.value)) {
        showWindow();
    } else if (std::holds_alternative<NotificationRoute::OpenSystemSettings>(route.value)) {
        if (env_.shell.openSystemSettings) env_.shell.openSystemSettings();
    }
}

bool AppController::isAppInFront()
{
    return env_.shell.isMainWindowKeyAndActive && env_.shell.isMainWindowKeyAndActive();
}

void AppController::showWindow()
{
    if (env_.shell.showWindow) {
        env_.shell.showWindow();
    }
}

void AppController::openSettings()
{
    navigation_->go(NavigationArea::settings);
    if (env_.shell.openSettings) {
        env_.shell.openSettings();
    } else {
        showWindow();
    }
}

void AppController::sendDetectionCommand(DetectionCommand command) { detectionCommands_->send(std::move(command)); }

bool AppController::waitForStoreOpen()
{
    if (!storeOpen_ || !storeOpen_->valid()) {
        return storeGateway_->isOpen();
    }
    return storeOpen_->get();
}

void AppController::drainDiagnostics() { meetingDetectionDiagnostics_->drain(); }

void AppController::shutdown()
{
    if (shutDown_ || !recording_) {
        return;
    }
    auto transition = recordingLifecycle_->shutdown();
    if (!transition) {
        return; // already ran
    }
    shutDown_ = true;
    quitting_.request_stop();
    observers_.clear();
    if (env_.sleepWatcher) env_.sleepWatcher->stop();
    powerMonitor_->stop();
    recording_->sendDetectionCommand(*transition);
    detectionCommands_->finish();
    detectionCommands_->drain();
    // A running recording is finalised here, so its "meta.json" exists when the process ends.
    recording_->shutdown();
    micRecorder_->stop();
    systemRecorder_->stop();
    if (mcpServer_) mcpServer_->shutdown();
    if (helperSupervisor_) helperSupervisor_->stop();
    meetingDetectionDiagnostics_->drain();
    PipelineLog::log(PipelineStage::app, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe,
                     "shutting down");
    PipelineLog::flush();
}

} // namespace vellumo
