#include "shell/RoadInstaller.h"

#include "platform/NetworkWatcher.h"

#include "shell/AppController.h"
#include "common/MainActorRelay.h"

#include "groups/MeetingGroupsModel.h"

#include "language/LocalLanguageEngine.h"
#include "language/OpenAICompatibleEngine.h"
#include "mcp/MCPServerModel.h"
#include "language/ModelCatalogs.h"
#include "language/ModelDownloads.h"
#include "log/PipelineLog.h"
#include "models/SystemMemory.h"
#include "pipeline/PipelineActors.h"
#include "pipeline/StoreGateway.h"
#include "search/SemanticIndexCoordinator.h"
#include "sessions/SessionIndex.h"
#include "settings/Settings.h"
#include "speakers/SpeakerFiles.h"
#include "summarising/CorrectionCoordinator.h"
#include "summarising/MeetingSummarizer.h"
#include "summarising/SummaryCoordinator.h"
#include "drafts/ShareDraftWriter.h"
#include "transcription/EngineKindFactory.h"
#include "transcription/OfflineSpeakerDiarizer.h"
#include "transcription/WhisperEngine.h"

#include <algorithm>
#include <chrono>

namespace vellumo {

namespace {

constexpr auto transcriptionStallTimeout = std::chrono::seconds(600);

} // namespace

bool RoadInstaller::transcription(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    // The model lookup reads the downloads, made further down: the coordinator asks for a
    // model only once it drains, after construction.
    auto makeEngine = app.env_.makeTranscriptionEngine;
    if (!makeEngine) {
        makeEngine = [] {
            return std::shared_ptr<TranscriptionEngine>(
                EngineKindFactory::makeEngine(Settings::transcriptionEngine(Settings::defaults())));
        };
    }
    app.transcription_ = std::make_unique<TranscriptionCoordinator>(
        std::move(makeEngine),
        [] { return std::shared_ptr<SpeakerDiarizer>(std::make_shared<OfflineSpeakerDiarizer>()); },
        [] { return std::shared_ptr<PieceTranscribing>(WhisperEngine::makeLiveDraftEngine()); }, app.env_.isOnACPower, defaults,
        transcriptionStallTimeout, [&app](const ModelKey& key) { return app.modelDownloads_->state(key).get().isReady(); });
    return true;
}

bool RoadInstaller::storeGateway(AppController& app)
{
    app.storeGateway_ = std::make_unique<StoreGateway>();
    app.storeGateway_->setSpeakerChangeHandler([weak = app.weak_from_this(), main = app.env_.mainThread] {
        main->post([weak] {
            if (auto self = weak.lock()) self->speakerChanges_->advance();
        });
    });
    return true;
}

bool RoadInstaller::sessionActivity(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    {
        auto timer = std::make_shared<SerialExecutor>("app.vellumo.activity-ticker");
        app.sessionActivity_ = std::make_unique<SessionActivityModel>(
            defaults, app.env_.clock ? *app.env_.clock : Clock::system(),
            [timer, main = app.env_.mainThread](std::chrono::nanoseconds delay, std::function<void()> work) {
                timer->postAfter(delay, [main, work = std::move(work)] { main->post(work); });
            });
        app.sessionActivity_->audioSeconds = [index = app.index_.get()](const std::string& session) -> std::optional<long long> {
            for (const auto& known : index->sessions()) {
                if (known.id == session) return known.durationSeconds;
            }
            return std::nullopt;
        };
        app.sessionActivity_->modelKey = [&app](SessionActivity::Pipeline pipeline) { return app.paceModelKey(pipeline); };
        app.sessionActivity_->askModelKey = [&app]() -> std::optional<std::string> {
            const std::uint64_t memory = app.env_.physicalMemory ? app.env_.physicalMemory : SystemMemory::physicalMemory();
            return std::string(toString(Settings::askLanguageModel(*app.env_.defaults, memory)));
        };
        app.sessionActivity_->outputWritten = [root = app.env_.root](const std::string& session,
                                                             SessionActivity::Pipeline pipeline, SystemTime since) {
            return SessionActivityModel::outputFileWritten(root, session, pipeline, since);
        };
    }
    return true;
}

bool RoadInstaller::modelDownloads(AppController& app)
{
    app.modelDownloads_ = std::make_unique<ModelDownloads>(
        app.env_.modelCatalogs ? *app.env_.modelCatalogs : ModelCatalogs::live(),
        [weak = app.weak_from_this(), main = app.env_.mainThread](std::function<void()> work) {
            main->post([weak, work = std::move(work)] {
                if (weak.lock()) {
                    work();
                }
            });
        });
    return true;
}

bool RoadInstaller::transcriptionStatus(AppController& app)
{
    app.transcriptionStatusModel_ = std::make_unique<TranscriptionStatusModel>();
    return true;
}

bool RoadInstaller::languageHost(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    {
        PipelineActors::Services services;
        services.root = app.env_.root;
        services.speakers = SpeakerFiles::folder(app.env_.databaseURL.parent_path());
        services.defaults = app.env_.defaults;
        services.transcription = app.transcription_.get();
        services.storeGateway = app.storeGateway_.get();
        services.groups = app.groupStore_.get();
        services.makeLanguageEngine = app.env_.makeLanguageEngine;
        services.embeddingEngine = app.env_.embeddingEngine;
        if (app.env_.secrets) services.helperEngines = HelperEngines::live(defaults, *app.env_.secrets).make;
        services.isOnACPower = app.env_.isOnACPower;
        services.recordingOrTranscribing = [&app] { return app.recordingOrTranscribing_[0] || app.recordingOrTranscribing_[1]; };
        services.reviewOrSummaryRunning = [&app] { return app.reviewOrSummaryRunning_.load(); };
        services.physicalMemory = app.env_.physicalMemory;
        services.clock = app.env_.clock;
        app.pipeline_ = std::make_unique<PipelineActors>(std::move(services));
        app.road_ = std::make_unique<MeetingRoad>(app.env_.root, *app.pipeline_,
                                              [actors = app.pipeline_.get()](MeetingRoad::Chain chain) {
                                                  actors->runChain(std::move(chain));
                                              },
                                              roadRelays(app));
    }
    return true;
}

bool RoadInstaller::builtWithTheActors(AppController&) { return true; }

bool RoadInstaller::startTranscription(AppController& app)
{
    if (app.env_.underLaunchConfiguration) return false;
    wireTranscription(app);
    // Computed once, before the follow-up coordinators are wired: with nothing left to
    // transcribe no transcription will wake them.
    app.drainAtLaunch_ = drainAtLaunch(app);
    return true;
}

bool RoadInstaller::startNetworkWatcher(AppController& app)
{
    if (!app.env_.networkWatcher || !app.transcription_) return false;
    auto weak = app.weak_from_this();
    auto* main = app.env_.mainThread;
    return app.env_.networkWatcher->start([weak, main] {
        main->post([weak] {
            auto self = weak.lock();
            if (!self || self->shutDown_) return;
            if (self->transcription_) (void)self->transcription_->networkReturned();
            // What a failed model fetch held back tries again: the stages after transcription,
            // and the live transcript of a recording under way.
            if (!self->fetchWaits_->networkReturned()) return;
            if (self->road_) self->road_->networkReturned();
            if (self->liveTranscript_->isRecording()() && self->liveTranscript_->modelFailed()()) self->liveTranscript_->retryModel();
        });
    });
}

bool RoadInstaller::startDrafts(AppController& app)
{
    if (app.env_.underLaunchConfiguration) return false;
    auto weak = app.weak_from_this();
    app.road_->connectDrafts(*app.pipeline_, ensureModels(app));
    auto drafts = std::make_shared<MainActorRelay<DraftActivity>>(*app.env_.mainThread, [weak](DraftActivity activity) {
        if (auto self = weak.lock()) self->handleDraftActivity(activity);
    });
    app.pipeline_->draftWriter().setActivityHandler([drafts](const DraftActivity& activity) { drafts->send(activity); });
    return true;
}

bool RoadInstaller::startCorrection(AppController& app)
{
    if (app.env_.underLaunchConfiguration) return false;
    app.pipeline_->correction().setActivityHandler(activityRelay(app, SessionActivity::Pipeline::review));
    app.road_->connectReview(*app.pipeline_, ensureModels(app), app.drainAtLaunch_);
    return true;
}

bool RoadInstaller::startSummary(AppController& app)
{
    if (app.env_.underLaunchConfiguration) return false;
    app.pipeline_->summary().setActivityHandler(activityRelay(app, SessionActivity::Pipeline::summary));
    app.road_->connectSummary(*app.pipeline_, ensureModels(app), app.drainAtLaunch_);
    return true;
}

bool RoadInstaller::startSemanticIndex(AppController& app)
{
    if (app.env_.underLaunchConfiguration) return false;
    app.pipeline_->semanticIndex().setActivityHandler(activityRelay(app, SessionActivity::Pipeline::semanticIndex));
    app.road_->connectIndex(*app.pipeline_, ensureModels(app), app.drainAtLaunch_);
    return true;
}

bool RoadInstaller::startOpenIndex(AppController& app)
{
    auto weak = app.weak_from_this();
    auto* main = app.env_.mainThread;
    app.storeOpen_ = app.storeGateway_->open(app.env_.databaseURL, app.env_.root, *app.env_.defaults).share();
    app.pipeline_->runChain({[opening = *app.storeOpen_, weak, main] {
        const bool opened = opening.get();
        main->post([weak, opened] {
            if (auto self = weak.lock()) storeOpened(*self, opened);
        });
    }});
    return true;
}

void RoadInstaller::wireTranscription(AppController& app)
{
    auto weak = app.weak_from_this();
    // Quitting ends the wait: the coordinator's queue is waited on while the controller goes.
    app.transcription_->setEnsureModels([downloads = app.modelDownloads_.get(), quitting = app.quitting_.get_token()](
                                            std::vector<ModelKey> keys) { return downloads->ensureAll(std::move(keys), quitting); });
    auto statuses = std::make_shared<MainActorRelay<TranscriptionCoordinator::Status>>(
        *app.env_.mainThread, [weak](TranscriptionCoordinator::Status status) {
            if (auto self = weak.lock()) {
                self->handleTranscriptionStatus(status);
            }
        });
    app.transcription_->setStatusHandler(
        [statuses](const TranscriptionCoordinator::Status& status) { statuses->send(status); });
    auto live = std::make_shared<MainActorRelay<LiveTranscriptUpdate>>(*app.env_.mainThread, [weak](LiveTranscriptUpdate update) {
        if (auto self = weak.lock()) self->handleLiveUpdate(update);
    });
    app.transcription_->setLiveHandler([live](const LiveTranscriptUpdate& update) { live->send(update); });
    app.transcription_->setActivityHandler(activityRelay(app, SessionActivity::Pipeline::transcription));
    app.road_->connectTranscription(*app.transcription_);
}

void RoadInstaller::transcriptionStatusChanged(AppController& app, const TranscriptionCoordinator::Status& status)
{
    app.transcriptionStatus_ = status;
    const bool transcribing = status.isBusy();
    app.recordingOrTranscribing_[1] = transcribing;
    const bool changed = transcribing != app.isTranscribing_;
    app.isTranscribing_ = transcribing;
    app.transcriptionStatusModel_->setTranscribing(transcribing);
    app.index_->reload();
    app.liveTranscript_->reconcile(app.index_->sessions());
    if (!transcribing) app.drainFollowUps();
    if (changed && app.env_.shell.pipelineChanged) app.env_.shell.pipelineChanged();
}

void RoadInstaller::activityChanged(AppController& app, std::vector<SessionActivity> activity, SessionActivity::Pipeline pipeline)
{
    app.sessionActivity_->apply(activity, pipeline);
    app.activities_[static_cast<std::size_t>(pipeline)] = std::move(activity);
    // The semantic index waits while a review or a summary job runs.
    app.reviewOrSummaryRunning_ = app.sessionActivity_->headline().has_value();
    if (app.env_.shell.pipelineChanged) app.env_.shell.pipelineChanged();
}

void RoadInstaller::draftActivityChanged(AppController& app, const DraftActivity& activity)
{
    const bool drained = app.draftActivity_.update(activity.writing, activity.session);
    if (drained) app.road_->draftsDrained();
    if (app.env_.shell.pipelineChanged) app.env_.shell.pipelineChanged();
}

void RoadInstaller::storeOpened(AppController& app, bool opened)
{
    app.storeOpenHandled_ = opened;
    if (!opened) {
        // Search and people stay unavailable this run; the groups still come from their file.
        app.meetingGroups_->reload();
        if (app.env_.shell.reloadGroups) app.env_.shell.reloadGroups();
        return;
    }
    if (app.env_.shell.reloadPeople) app.env_.shell.reloadPeople();
    app.meetingGroups_->reload();
    if (app.env_.shell.reloadGroups) app.env_.shell.reloadGroups();
    if (app.mcpServer_ && Settings::mcpServerEnabled(Settings::defaults())) app.mcpServer_->apply(true);
}

std::function<void(const std::vector<SessionActivity>&)> RoadInstaller::activityRelay(AppController& app, SessionActivity::Pipeline pipeline)
{
    auto relay = std::make_shared<MainActorRelay<std::vector<SessionActivity>>>(
        *app.env_.mainThread, [weak = app.weak_from_this(), pipeline](std::vector<SessionActivity> list) {
            if (auto self = weak.lock()) self->handleActivity(std::move(list), pipeline);
        });
    return [relay](const std::vector<SessionActivity>& list) { relay->send(list); };
}

MeetingRoad::Relays RoadInstaller::roadRelays(AppController& app)
{
    auto post = [main = app.env_.mainThread, weak = app.weak_from_this()](std::function<void(AppController&)> work) {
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

MeetingRoad::EnsureModels RoadInstaller::ensureModels(AppController& app)
{
    if (app.env_.ensureModels) return app.env_.ensureModels;
    // The coordinators block until the models are on disk.
    MeetingRoad::ModelGate gate;
    gate.languageRuntime = static_cast<bool>(app.env_.makeLanguageEngine);
    gate.runsLanguageModel = app.env_.runsLanguageModel;
    gate.embeddingRuntime = app.env_.embeddingEngine != nullptr;
    // Offline, every meeting would start the download again: after a failure the models wait
    // (the coordinators leave their meetings for later) until the wait ends or the network returns.
    gate.fetch = [downloads = app.modelDownloads_.get(), quitting = app.quitting_.get_token(),
                  waits = app.fetchWaits_](const std::vector<ModelKey>& keys) {
        waits->fetch(keys, [&] { downloads->ensureAll(keys, quitting).get(); });
    };
    return MeetingRoad::gate(std::move(gate));
}

std::optional<std::string> RoadInstaller::paceModelKey(const AppController& app, SessionActivity::Pipeline pipeline)
{
    const std::uint64_t memory = app.env_.physicalMemory ? app.env_.physicalMemory : SystemMemory::physicalMemory();
    switch (pipeline) {
    case SessionActivity::Pipeline::transcription:
        return std::string(toString(Settings::transcriptionEngine(*app.env_.defaults)));
    case SessionActivity::Pipeline::review:
        return std::string(toString(Settings::languageModel(*app.env_.defaults, memory)));
    case SessionActivity::Pipeline::summary:
        return std::string(toString(Settings::summaryLanguageModel(*app.env_.defaults, memory)));
    case SessionActivity::Pipeline::semanticIndex:
        return std::nullopt;
    }
    return std::nullopt;
}

bool RoadInstaller::drainAtLaunch(const AppController& app)
{
    if (!Settings::transcriptionEnabled(*app.env_.defaults)) return true;
    const auto& sessions = app.index_->sessions();
    return std::none_of(sessions.begin(), sessions.end(),
                        [](const Session& session) { return session.status == SessionStatus::pending; });
}

} // namespace vellumo
