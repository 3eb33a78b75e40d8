#include "pipeline/PipelineActors.h"
#include "pipeline/StoreGateway.h"
#include "store/Store.h"

#include "drafts/ShareDraftWriter.h"
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "log/PipelineLog.h"
#include "language/LocalLanguageEngine.h"
#include "search/EmbeddingEngine.h"
#include "search/EmbeddingManifest.h"
#include "search/SemanticIndexCoordinator.h"
#include "search/SemanticIndexEmbedder.h"
#include "settings/Settings.h"
#include "summarising/CorrectionCoordinator.h"
#include "summarising/DraftWriting.h"
#include "summarising/MeetingSummarizer.h"
#include "summarising/SummaryCoordinator.h"
#include "pipeline/TranscriptionCoordinator.h"

#include <stdexcept>

namespace vellumo {

namespace {

// This build runs no local language model: its jobs fail at preparation as unavailable.
class NoLocalLanguageModel : public LanguageEngine {
public:
    explicit NoLocalLanguageModel(LanguageModelKind kind) : kind_(kind) {}
    using LanguageEngine::generate;
    using LanguageEngine::prepare;
    using LanguageEngine::stream;
    // Still names the requested kind, although no engine stands behind it.
    std::string model() const override { return std::string(toString(kind_)); }
    std::int64_t contextTokens() const override { return 0; }
    void prepare(const ModelProgressHandler&) override
    {
        throw std::runtime_error("no local language model in this build");
    }
    std::string generate(const Prompt&, const GenerationParameters&, std::stop_token) override
    {
        throw std::runtime_error("no local language model in this build");
    }
    std::unique_ptr<TextStream> stream(const Prompt&, const GenerationParameters&) override
    {
        throw std::runtime_error("no local language model in this build");
    }
    void unload() override {}

private:
    LanguageModelKind kind_;
};

// Used when the services carry no embedding engine, so index work meets an exception rather than a
// null pointer.
class NoEmbeddingModel : public EmbeddingEngine {
public:
    std::string model() const override { return "none"; }
    std::int64_t dimensions() const override { return 0; }
    void prepare() override { throw std::runtime_error("no embedding model in this build"); }
    // Throws at the call itself, not through the future, so a caller must be ready for it before
    // `get()`.
    std::future<std::vector<Vector>> embed(std::vector<std::string>) override
    {
        throw std::runtime_error("no embedding model in this build");
    }
};

// The summariser's drafts go to the share-draft writer.
class DraftsAfterSummary : public DraftWriting {
public:
    // Keeps a reference only: the writer must outlive this adapter, which is shared with the
    // summariser.
    explicit DraftsAfterSummary(ShareDraftWriter& writer) : writer_(writer) {}
    void startDrafts(const std::filesystem::path& folder, const std::vector<Kind>& kinds, Lease lease) override
    {
        std::vector<ShareDraftKind> drafts;
        // Every kind other than minutes becomes an email draft; order and duplicates are kept.
        for (Kind kind : kinds) drafts.push_back(kind == Kind::minutes ? ShareDraftKind::minutes : ShareDraftKind::email);
        // The engine and its release callback move on together, so giving the model back becomes
        // the writer's duty.
        writer_.startDrafts(folder, std::move(drafts), DraftLease{std::move(lease.engine), std::move(lease.release)});
    }
    void cancelDrafts(const std::filesystem::path& folder) override { writer_.cancelDrafts(folder); }

private:
    ShareDraftWriter& writer_;
};

} // namespace

// Makes nothing by itself: each call of the returned factory builds a new engine with its own
// dependencies, which are moved into it.
LanguageModelHost::Factory PipelineActors::localLanguageEngines()
{
    return [](LanguageModelKind kind) -> std::shared_ptr<LanguageEngine> {
        LocalLanguageEngine::Dependencies dependencies;
        dependencies.drafter = LocalLanguageEngine::promptLookupDrafts();
        return std::make_shared<LocalLanguageEngine>(kind, std::nullopt, std::move(dependencies));
    };
}

PipelineActors::PipelineActors(Services services) : services_(std::move(services))
{
    // Without a clock in the services the system clock is used. The draft writer, summariser,
    // summary coordinator and embedder all get this same object, so a supplied clock must outlive
    // them.
    const Clock& clock = services_.clock ? *services_.clock : Clock::system();
    // Dereferenced unchecked, so the services must come with defaults.
    auto& defaults = *services_.defaults;
    auto factory = services_.makeLanguageEngine
                       ? services_.makeLanguageEngine
                       : LanguageModelHost::Factory([](LanguageModelKind kind) -> std::shared_ptr<LanguageEngine> {
                             return std::make_shared<NoLocalLanguageModel>(kind);
                         });
    // Comes first because the draft writer, summariser and correction coordinator are all built on
    // a reference to this one host.
    host_ = std::make_unique<LanguageModelHost>(std::move(factory));
    draftWriter_ = std::make_unique<ShareDraftWriter>(*host_, services_.speakers, defaults,
                                                      HelperEngines{services_.helperEngines},
                                                      services_.physicalMemory, clock);
    draftHandOff_ = std::make_shared<DraftsAfterSummary>(*draftWriter_);

    MeetingSummarizer::Options options;
    options.groups = services_.groups;
    options.helperEngines = services_.helperEngines;
    options.speakers = services_.speakers;
    options.physicalMemory = services_.physicalMemory;
    // `clock` is a reference, so this is the address of the clock itself and not of a local that
    // ends with the constructor.
    options.clock = &clock;
    summarizer_ = std::make_unique<MeetingSummarizer>(*host_, defaults, std::move(options));

    // Captures `this`, as do the index operations below, so the object must stay at its address
    // while the coordinators can call back.
    auto transcriptionIdle = [this] { return transcriptionIsIdle(); };
    correction_ = std::make_unique<CorrectionCoordinator>(*host_, services_.isOnACPower, transcriptionIdle, defaults,
                                                          services_.physicalMemory);
    summary_ = std::make_unique<SummaryCoordinator>(*summarizer_, services_.isOnACPower, transcriptionIdle, defaults,
                                                    services_.physicalMemory, &clock);

    auto engine = services_.embeddingEngine ? services_.embeddingEngine : std::make_shared<NoEmbeddingModel>();
    embedder_ = std::make_unique<SemanticIndexEmbedder>(std::move(engine), clock);
    SemanticIndexCoordinator::Operations operations;
    operations.index = [this](const std::filesystem::path& folder) -> std::int64_t {
        // Waits for the embedding to end; if it throws, the ingest below is not reached. Ingesting
        // first would carry the folder over without the new embedding.
        embedder_->index(folder).get();
        services_.storeGateway->ingest(folder);
        auto manifest = readFile(folder / EmbeddingManifest::fileName);
        // The result is the number of chunks in the manifest: 12 chunks give 12, and a manifest
        // that can't be read gives 0 rather than an error.
        if (!manifest.ok()) return 0;
        return static_cast<std::int64_t>(EmbeddingManifest::parse(manifest.contents).chunks.size());
    };
    operations.isOnACPower = services_.isOnACPower;
    // Reads the setting at each call, as does the next check, so a change applies without building
    // the actors again.
    operations.powerGateApplies = [] { return Settings::llmCorrectionRequiresPower(Settings::defaults()); };
    operations.indexingEnabled = [] { return Settings::semanticIndexEnabled(Settings::defaults()); };
    operations.transcriptionIsIdle = transcriptionIdle;
    operations.summaryIsIdle = [this] { return summaryIsIdle(); };
    // The embedding model is let go once the index has nothing left to do; a quiet pipeline is
    // also when the whole index file is checked (at most daily, on the store's own thread).
    operations.onIdle = [this] {
        // Waits until the model has been released before the integrity check is asked for.
        embedder_->release().get();
        // With no store opened there is nothing to check, and the step is skipped.
        if (auto store = services_.storeGateway->opened()) (void)store->checkIntegrityIfDue();
    };
    semanticIndex_ = std::make_unique<SemanticIndexCoordinator>(std::move(operations));
}

PipelineActors::~PipelineActors()
{
    // Must be set before the wait: runChain then refuses new chains, and a running one ends after
    // its current step instead of going through the rest.
    stopping_ = true;
    // The chains use the actors, so they must end first; a chain stuck on something outside
    // (a peer that never answers) is named in the log every few seconds rather than waited on
    // in silence, and the exit deadline ends a quitting process.
    constexpr auto patience = std::chrono::seconds(2);
    // Each round waits up to two seconds and returns the chains still running; the loop ends only
    // when none are left. One unlabelled chain at 5.9 s is logged as "chain (running 5 s)", since
    // the cast drops the fraction.
    for (auto overruns = chains_.waitForAll(patience); !overruns.empty(); overruns = chains_.waitForAll(patience)) {
        std::string names;
        for (const auto& overrun : overruns) {
            if (!names.empty()) names += ", ";
            names += (overrun.label.empty() ? std::string("chain") : overrun.label) + " (running " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(overrun.running).count()) + " s)";
        }
        PipelineLog::log(PipelineStage::app, PipelineSeverity::warn, std::nullopt, PipelinePrivacy::safe,
                         "pipeline still waiting for " + std::to_string(overruns.size()) + " chain(s): " + names);
        // Flushed every round, so the last report is written out even if the process is ended
        // during the next wait.
        PipelineLog::flush();
    }
}

void PipelineActors::runChain(std::vector<std::function<void()>> steps, std::string label)
{
    if (stopping_) return;
    // Only the actors' going ends a chain early: waiting for the chains (a joined thread) asks
    // them to stop as well, and a test's wait must not cut a chain short.
    chains_.start([this, steps = std::move(steps)](std::stop_token) {
        for (const auto& step : steps) {
            if (stopping_) return;
            try {
                step();
            } catch (...) {
                // A step that throws ends its chain here, without a log record. Steps whose
                // successors should still run must catch for themselves, as MeetingRoad's lane
                // does for standard exceptions.
                return;
            }
        }
    }, std::move(label));
}

// Has no time limit and leaves `stopping_` alone, so chains under way go through all their steps.
void PipelineActors::waitForChains() { chains_.waitForAll(); }

// Blocks until the transcription coordinator has answered.
bool PipelineActors::transcriptionDraining() { return services_.transcription->isDraining().get(); }

bool PipelineActors::transcriptionIsIdle()
{
    // Asked first, so a recording in progress answers without waiting for the coordinator. An
    // unset callback counts as not recording.
    if (services_.recordingOrTranscribing && services_.recordingOrTranscribing()) return false;
    return !transcriptionDraining();
}

// Drafts count as part of the summary, and a running review also makes this false; the index uses
// it as its signal to go on. An unset callback counts as nothing running.
bool PipelineActors::summaryIsIdle()
{
    if (!draftWriter_->isIdle()) return false;
    return !(services_.reviewOrSummaryRunning && services_.reviewOrSummaryRunning());
}

void PipelineActors::enqueueTranscription(const std::filesystem::path& folder)
{
    services_.transcription->enqueue(folder);
}

void PipelineActors::cancel(SessionActivity::Pipeline pipeline, const std::filesystem::path& folder)
{
    switch (pipeline) {
    case SessionActivity::Pipeline::transcription:
        // The only case that waits on a future: it returns once transcription has dealt with the
        // cancellation.
        services_.transcription->cancel(folder).get();
        break;
    case SessionActivity::Pipeline::review:
        correction_->cancel(folder);
        break;
    case SessionActivity::Pipeline::summary:
        summary_->cancel(folder);
        break;
    case SessionActivity::Pipeline::semanticIndex:
        semanticIndex_->cancel(folder);
        break;
    }
}

void PipelineActors::removeIndexFailureMarker(const std::filesystem::path& folder)
{
    SemanticIndexCoordinator::removeFailureMarker(folder);
}

std::future<void> PipelineActors::review(const std::filesystem::path& folder)
{
    // Started on `chains_` directly because the caller needs the future, which runChain does not
    // return. It is still among the chains the destructor waits for, but does not look at
    // `stopping_`.
    return chains_.start([this, folder](std::stop_token) { correction_->review(folder, true); });
}

std::shared_future<MeetingSummary> PipelineActors::summarise(const std::filesystem::path& folder)
{
    // Done on the caller's thread before the start, so the clean-up can't remove markers that the
    // new run writes.
    SummaryCoordinator::clearMarkers(folder);
    // The summary waits while transcription works through its queue.
    return summarizer_->summarize(folder, [this] { return transcriptionDraining(); });
}

void PipelineActors::writeDraft(ShareDraftKind kind, const std::filesystem::path& folder)
{
    // A chain of one step, so the caller does not wait for the draft; once the actors are being
    // destroyed, nothing is started.
    runChain({[this, kind, folder] { draftWriter_->writeDraft(kind, folder, [this] { return transcriptionDraining(); }); }});
}

void PipelineActors::transcribePending(const std::filesystem::path& root)
{
    // Waits for the queueing, not for the transcripts.
    services_.transcription->enqueueUntranscribed(root).get();
}

// Returns when the gateway has finished, which lets the road put steps that need the stored
// meeting right after it.
void PipelineActors::ingest(const std::filesystem::path& folder) { services_.storeGateway->ingest(folder); }

void PipelineActors::startIngest(const std::filesystem::path& folder, std::function<void()> done)
{
    services_.storeGateway->startIngest(folder, std::move(done));
}

void PipelineActors::reviewPending(const std::filesystem::path& root) { correction_->drain(root); }

void PipelineActors::enroll(const std::filesystem::path& folder) { summary_->enroll(folder); }

void PipelineActors::summarisePending(const std::filesystem::path& root) { summary_->wake(root); }

// No check is made here: power, settings and idle state are left to the operations given to the
// coordinator in the constructor, so the road may call this at every hand-off.
void PipelineActors::indexPending(const std::filesystem::path& root) { semanticIndex_->wake(root); }

} // namespace vellumo
