/*
 * Turns the moment a stage finishes with a meeting into work for the stages after it. The hand-off
 * methods and the hooks both go to one shared Lane, which wraps each step with a stop check and
 * error logging and gives the whole chain to the injected runner. Ingests after a review or a
 * summary skip the chain: they are started directly, and a callback tells the main thread's side
 * when they end. The connect calls install model checks and hooks before any catching up begins.
 */
#include "pipeline/MeetingRoad.h"

#include "language/LocalLanguageEngine.h"
#include "log/PipelineLog.h"
#include "pipeline/PipelineActors.h"
#include "pipeline/TranscriptionCoordinator.h"
#include "search/SemanticIndexCoordinator.h"
#include "summarising/CorrectionCoordinator.h"
#include "summarising/MeetingSummarizer.h"
#include "summarising/SummaryCoordinator.h"
#include "drafts/ShareDraftWriter.h"

#include <atomic>
#include <stdexcept>

namespace vellumo {

// What the road's hooks and chains hold: they may run after the road is gone, and then find
// it stopped.
struct MeetingRoad::Lane : std::enable_shared_from_this<MeetingRoad::Lane> {
    // One link of a chain. `stage` and `what` serve only the log when `work` throws; `what` is a
    // bare pointer, so give it a string literal.
    struct Step {
        PipelineStage stage;
        const char* what;
        std::function<void()> work;
    };

    std::filesystem::path root;
    // Borrowed, and used by steps without a null check, so the stages must outlive any step that
    // is already running.
    Stages* stages = nullptr;
    ChainRunner runChain;
    Relays relays;
    // Atomic because the road's owner sets it while chain threads read it. Nothing here sets it
    // back to false.
    std::atomic<bool> stopped{false};

    void run(std::vector<Step> steps)
    {
        if (stopped) return;
        Chain chain;
        chain.reserve(steps.size());
        for (auto& step : steps) {
            // The step's `work` captures a raw `this`; the shared pointer taken here keeps that
            // lane alive until the chain is dropped.
            chain.push_back([lane = shared_from_this(), step = std::move(step)] { lane->runStep(step); });
        }
        runChain(std::move(chain));
    }

    void runStep(const Step& step)
    {
        // Checked before each step, so a stop falls between steps; work already begun runs to its
        // end.
        if (stopped) return;
        try {
            step.work();
        } catch (const std::exception& error) {
            // The stages after it still get their hand-off: each works on its own meetings.
            PipelineLog::logError(step.stage, PipelineSeverity::error, std::nullopt, error,
                                  [what = step.what](const std::string& text) {
                                      return std::string(what) + " failed on the meeting road: " + text;
                                  });
        }
    }

    // The stop flag is read again here because an ingest may finish long after it was started. An
    // unset relay is skipped.
    void relay(const std::function<void()>& relay)
    {
        if (!stopped && relay) relay();
    }

    Step ingest(const std::filesystem::path& folder)
    {
        return {PipelineStage::store, "ingest", [this, folder] { stages->ingest(folder); }};
    }
    Step peopleChanged()
    {
        return {PipelineStage::app, "people reload", [this] { relay(relays.peopleChanged); }};
    }
    Step enroll(const std::filesystem::path& folder)
    {
        return {PipelineStage::summary, "summary enrolment", [this, folder] { stages->enroll(folder); }};
    }
    Step review() { return {PipelineStage::review, "review", [this] { stages->reviewPending(root); }}; }
    Step summarise() { return {PipelineStage::summary, "summary", [this] { stages->summarisePending(root); }}; }
    Step index() { return {PipelineStage::store, "semantic index", [this] { stages->indexPending(root); }}; }
    Step transcribePending()
    {
        return {PipelineStage::transcription, "transcription", [this] { stages->transcribePending(root); }};
    }

    // `then` names a member of Relays, looked up when the ingest is done. The catch covers the
    // starting call only, not a failure that comes after it has returned.
    void startIngest(const std::filesystem::path& folder, std::function<void()> Relays::*then)
    {
        if (stopped) return;
        try {
            stages->startIngest(folder, [lane = shared_from_this(), then] { lane->relay(lane->relays.*then); });
        } catch (const std::exception& error) {
            PipelineLog::logError(PipelineStage::store, PipelineSeverity::error, std::nullopt, error,
                                  [](const std::string& text) { return "ingest failed on the meeting road: " + text; });
        }
    }

    void transcribed(const std::filesystem::path& folder)
    {
        // The order matters: the people are reloaded once the ingest has returned, and the meeting
        // is enrolled before pending summaries are looked for. Review is not in this chain; it is
        // reached through transcriptionIdle and the other catch-up chains.
        run({ingest(folder), peopleChanged(), enroll(folder), summarise(), index()});
    }
    void reviewed(const std::filesystem::path& folder)
    {
        startIngest(folder, &Relays::peopleChanged);
        // The summary does not wait for the ingest.
        run({summarise()});
    }
    // Starts no chain: the semantic index follows from the summaries' idle hook instead.
    void summarised(const std::filesystem::path& folder) { startIngest(folder, &Relays::summaryFiled); }
};

// The whole list is checked before anything is fetched: with only a language runtime, a language
// key followed by an embedding key throws at the second, and neither model is fetched.
MeetingRoad::EnsureModels MeetingRoad::gate(ModelGate gate)
{
    return [gate = std::move(gate)](const std::vector<ModelKey>& keys) {
        for (const auto& key : keys) {
            if (key.which() == ModelKey::Case::language && !gate.languageRuntime)
                throw std::runtime_error("no local language model in this build");
            if (key.which() == ModelKey::Case::language && gate.runsLanguageModel &&
                !gate.runsLanguageModel(*key.languageKind()))
                throw std::runtime_error(LocalLanguageEngine::noRuntimeText(*key.languageKind()));
            if (key.which() == ModelKey::Case::embedding && !gate.embeddingRuntime)
                throw std::runtime_error("no embedding model in this build");
        }
        // With no fetcher set, the gate only checks and returns normally.
        if (gate.fetch) gate.fetch(keys);
    };
}

// The lane must be owned by a shared_ptr from the start, as `run` and `startIngest` call
// shared_from_this.
MeetingRoad::MeetingRoad(std::filesystem::path root, Stages& stages, ChainRunner runChain, Relays relays)
    : lane_(std::make_shared<Lane>())
{
    lane_->root = std::move(root);
    lane_->stages = &stages;
    lane_->runChain = std::move(runChain);
    lane_->relays = std::move(relays);
}

MeetingRoad::~MeetingRoad() { stop(); }

// Does not wait: a step under way may still be using the stages when this returns.
void MeetingRoad::stop() { lane_->stopped = true; }

bool MeetingRoad::isStopped() const { return lane_->stopped; }

void MeetingRoad::connectTranscription(TranscriptionCoordinator& transcription)
{
    // The hook goes in before the queue is filled; otherwise a meeting finished quickly could miss
    // its hand-off.
    transcription.setSessionChangedHandler(transcribedHook());
    transcription.enqueueUntranscribed(lane_->root);
}

void MeetingRoad::connectDrafts(PipelineActors& actors, EnsureModels ensure)
{
    actors.summarizer().setDraftWriter(actors.draftHandOff());
    actors.draftWriter().setEnsureModels(std::move(ensure));
    // This hook sits on the summariser itself, which PipelineActors::summarise calls directly and
    // the summary coordinator is built on.
    actors.summarizer().setSessionChangedHandler(summarisedHook());
}

void MeetingRoad::connectReview(PipelineActors& actors, EnsureModels ensure, bool drain)
{
    actors.correction().setEnsureModels(std::move(ensure));
    actors.correction().setSessionChangedHandler(reviewedHook());
    if (drain) lane_->run({lane_->review()});
}

void MeetingRoad::connectSummary(PipelineActors& actors, EnsureModels ensure, bool drain)
{
    actors.summary().setEnsureModels(std::move(ensure));
    if (drain) lane_->run({lane_->summarise()});
}

void MeetingRoad::connectIndex(PipelineActors& actors, EnsureModels ensure, bool drain)
{
    actors.semanticIndex().setEnsureModels(std::move(ensure));
    // Set on the summary coordinator, not the index: it is the summaries running dry that wakes
    // the index.
    actors.summary().setOnIdle(summariesIdleHook());
    if (drain) lane_->run({lane_->index()});
}

void MeetingRoad::transcribed(const std::filesystem::path& folder) { lane_->transcribed(folder); }

void MeetingRoad::transcriptionIdle()
{
    auto& lane = *lane_;
    lane.run({lane.review(), lane.summarise(), lane.index()});
}

void MeetingRoad::reviewed(const std::filesystem::path& folder) { lane_->reviewed(folder); }

void MeetingRoad::summarised(const std::filesystem::path& folder) { lane_->summarised(folder); }

void MeetingRoad::summariesIdle() { lane_->run({lane_->index()}); }

void MeetingRoad::draftsDrained() { lane_->run({lane_->index()}); }

void MeetingRoad::mainsPower()
{
    auto& lane = *lane_;
    // The same chain as networkReturned with transcription in front, since that stage too may have
    // been held back.
    lane.run({lane.transcribePending(), lane.review(), lane.summarise(), lane.index()});
}

void MeetingRoad::networkReturned()
{
    auto& lane = *lane_;
    lane.run({lane.review(), lane.summarise(), lane.index()});
}

std::function<void(const std::filesystem::path&)> MeetingRoad::transcribedHook() const
{
    // Copies the shared pointer; capturing `this` would dangle once the road is destroyed.
    return [lane = lane_](const std::filesystem::path& folder) { lane->transcribed(folder); };
}

std::function<void(const std::filesystem::path&)> MeetingRoad::reviewedHook() const
{
    return [lane = lane_](const std::filesystem::path& folder) { lane->reviewed(folder); };
}

std::function<void(const std::filesystem::path&)> MeetingRoad::summarisedHook() const
{
    return [lane = lane_](const std::filesystem::path& folder) { lane->summarised(folder); };
}

std::function<void()> MeetingRoad::summariesIdleHook() const
{
    return [lane = lane_] { lane->run({lane->index()}); };
}

} // namespace vellumo
