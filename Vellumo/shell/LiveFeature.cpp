#include "shell/LiveFeature.h"

#include "shell/LibraryFeature.h"
#include "shell/FirstRunFeature.h"
#include "shell/RoadFeature.h"

#include "common/MainActorRelay.h"

#include "audio/LiveSpool.h"
#include "language/ModelDownloads.h"
#include "log/PipelineLog.h"
#include "pipeline/PipelineActors.h"
#include "settings/Settings.h"
#include "speakers/KnownVoices.h"

namespace vellumo {

LiveFeature::LiveFeature(const FeatureContext& context, Needs needs) : context_(context), needs_(needs)
{
    model_ = std::make_unique<LiveTranscriptModel>();
    context_.step("liveTranscript", true);
    // A finished recording's lines go once its full transcription is no longer pending.
    needs_.road.whenTranscriptionStatus([this](const TranscriptionCoordinator::Status&) {
        model_->reconcile(needs_.library.index().sessions());
    });
    // The live transcript of a recording under way tries its failed model fetch again.
    needs_.road.whenNetworkReturned([this] {
        if (model_->isRecording()() && model_->modelFailed()()) model_->retryModel();
    });
}

LiveFeature::~LiveFeature()
{
    if (firstRunObserver_) needs_.onboarding.firstRun().needsOnboarding.removeObserver(firstRunObserver_);
}

bool LiveFeature::startLiveLines()
{
    if (context_.env.underLaunchConfiguration) return false;
    auto live = std::make_shared<MainActorRelay<LiveTranscriptUpdate>>(
        context_.main(), [alive = context_.alive, this](LiveTranscriptUpdate update) {
            if (auto held = alive.lock()) liveUpdate(update);
        });
    needs_.road.transcription().setLiveHandler([live](const LiveTranscriptUpdate& update) { live->send(update); });
    return true;
}

bool LiveFeature::startRemoveLiveSpools()
{
    LiveSpool::removeStaleSpools(LiveSpool::folder());
    return true;
}

bool LiveFeature::startSetting()
{
    auto& defaults = context_.defaults();
    model_->setIsOn(Settings::liveTranscriptOn(defaults));
    model_->modelProgress = [this]() -> std::optional<double> {
        const auto key = ModelKey::speech(Settings::transcriptionEngine(context_.defaults()));
        for (const auto& download : needs_.road.modelDownloads().downloads())
            if (download.key == key) return download.fraction;
        return std::nullopt;
    };
    model_->retryModel = [this] {
        needs_.road.fetchWaits()->forget(ModelKey::speech(Settings::transcriptionEngine(context_.defaults())));
        model_->setModelFailed(false);
        ensureLiveModel();
    };
    if (!context_.env.underLaunchConfiguration) {
        applyLiveTranscriptSetting();
        // Finishing the introduction prepares live transcription without a further setting change.
        firstRunObserver_ = needs_.onboarding.firstRun().needsOnboarding.observe([this](const bool&) {
            applyLiveTranscriptSetting();
        });
    }
    return true;
}

void LiveFeature::observeSetting()
{
    settingObserver_ = context_.observeSetting(Settings::Notifications::liveTranscriptChanged, [this](std::optional<bool>) {
        model_->setIsOn(Settings::liveTranscriptOn(context_.defaults()));
        applyLiveTranscriptSetting();
    });
}

void LiveFeature::liveUpdate(const LiveTranscriptUpdate& update)
{
    model_->apply(update);
    if (update.waitingForModel && model_->session()() == update.session) ensureLiveModel();
}

void LiveFeature::ensureLiveModel()
{
    if (modelFetching_ || model_->modelFailed()()) return;
    modelFetching_ = true;
    const auto key = ModelKey::speech(Settings::transcriptionEngine(context_.defaults()));
    needs_.road.actors().runChain(
        {[downloads = &needs_.road.modelDownloads(), key, context = context_, this, waits = needs_.road.fetchWaits()] {
            bool fetched = false;
            try {
                // After a failure each recording would fetch again: the model waits for the network.
                waits->fetch({key}, [&] { downloads->ensure(key, context.quitting).get(); });
                fetched = true;
            } catch (const std::exception& error) {
                PipelineLog::logError(PipelineStage::transcription, PipelineSeverity::error, std::nullopt, error,
                                      [](const std::string& text) { return "live model fetch failed: " + text; });
            }
            context.post([this, fetched] {
                modelFetching_ = false;
                // The live transcript offers a retry.
                if (!fetched) model_->setModelFailed(true);
            });
        }},
        "live model fetch");
}

void LiveFeature::loadKnownVoices(const std::string& session)
{
    const float threshold = Settings::speakerMatchThreshold(context_.defaults());
    const float margin = Settings::speakerMatchMargin(context_.defaults());
    needs_.road.actors().runChain({[root = context_.env.root, support = context_.env.databaseURL.parent_path(), session,
                                    threshold, margin, context = context_, this] {
        auto voices = KnownVoices::load(root, support, session);
        context.post([this, session, threshold, margin, voices = std::move(voices)]() mutable {
            // A result for a recording that is no longer the live one is dropped.
            if (model_->session()() != session) return;
            model_->setKnown(LiveTranscriptModel::Known{std::move(voices), threshold, margin});
        });
    }});
}

void LiveFeature::applyLiveTranscriptSetting()
{
    auto& defaults = context_.defaults();
    if (context_.shutDown() || needs_.onboarding.firstRun().needsOnboarding() || !Settings::liveTranscriptOn(defaults) ||
        !Settings::liveDraftEnabled(defaults) || !TranscriptionCoordinator::canTranscribeLive(defaults))
        return;
    // The draft model is fetched only once the engine's own model is there.
    auto& downloads = needs_.road.modelDownloads();
    auto speech = downloads.state(ModelKey::speech(Settings::transcriptionEngine(defaults))).share();
    needs_.road.actors().runChain({[speech, context = context_, this] {
        if (!speech.get().isReady()) return;
        context.post([context, this] {
            auto& downloads = needs_.road.modelDownloads();
            if (context.shutDown() || downloads.isDownloading(ModelKey::liveDraft())) return;
            auto draft = downloads.state(ModelKey::liveDraft()).share();
            needs_.road.actors().runChain({[draft, context, this] {
                if (draft.get().isReady()) return;
                context.post([context, this] {
                    if (!context.shutDown()) needs_.road.modelDownloads().hold(ModelKey::liveDraft());
                });
            }});
        });
    }});
}

} // namespace vellumo
