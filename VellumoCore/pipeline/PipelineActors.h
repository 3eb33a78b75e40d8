#pragma once

#include "pipeline/MeetingPipeline.h"
#include "pipeline/MeetingRoad.h"

#include "foundation/BackgroundWork.h"
#include "language/LanguageModelHost.h"
#include "models/LanguageSource.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellumo {

class Clock;
class CorrectionCoordinator;
class DraftWriting;
class EmbeddingEngine;
class MeetingGroupStore;
class MeetingSummarizer;
class SemanticIndexCoordinator;
class SemanticIndexEmbedder;
class SettingsStore;
class ShareDraftWriter;
class StoreGateway;
class SummaryCoordinator;
class TranscriptionCoordinator;

// The pipeline actors that follow transcription: the resident language model, transcript
// review, summaries with their drafts, and the semantic index, built over one set of probes
// so each answers the same questions the same way. Work that waits on one actor after another
// runs as a chain on a thread of its own, so the main thread never waits for a model.
class PipelineActors : public MeetingPipeline, public MeetingRoad::Stages {
public:
    struct Services {
        std::filesystem::path root;     // the "Sessions" folder
        std::filesystem::path speakers; // the people records
        SettingsStore* defaults = nullptr;
        TranscriptionCoordinator* transcription = nullptr;
        StoreGateway* storeGateway = nullptr;
        MeetingGroupStore* groups = nullptr;
        // The local language models; none: this build has none, and their jobs fail as unavailable.
        LanguageModelHost::Factory makeLanguageEngine;
        // The embedding model of the semantic index; none: indexing fails as unavailable.
        std::shared_ptr<EmbeddingEngine> embeddingEngine;
        // Engines served by the Helper; none: Helper models are not offered.
        std::function<std::shared_ptr<LanguageEngine>(const HelperModel&)> helperEngines;
        std::function<bool()> isOnACPower;
        // Whether a recording or a transcription runs, as the main thread last reported it.
        std::function<bool()> recordingOrTranscribing;
        // Whether a review or summary job runs, as the main thread last reported it.
        std::function<bool()> reviewOrSummaryRunning;
        std::uint64_t physicalMemory = 0; // 0: this computer's
        const Clock* clock = nullptr;     // none: the system clock
    };

    explicit PipelineActors(Services services);
    // The program's language models: our own runtime, one engine per kind, drafting from the prompt
    // where a request asks for it. A kind it cannot run fails at preparation without fetching anything.
    static LanguageModelHost::Factory localLanguageEngines();
    // Lets running chains finish their current step and waits for them, before the actors go.
    ~PipelineActors() override;
    PipelineActors(const PipelineActors&) = delete;
    PipelineActors& operator=(const PipelineActors&) = delete;

    LanguageModelHost& languageHost() { return *host_; }
    MeetingSummarizer& summarizer() { return *summarizer_; }
    ShareDraftWriter& draftWriter() { return *draftWriter_; }
    CorrectionCoordinator& correction() { return *correction_; }
    SummaryCoordinator& summary() { return *summary_; }
    SemanticIndexEmbedder& embedder() { return *embedder_; }
    SemanticIndexCoordinator& semanticIndex() { return *semanticIndex_; }
    // What the summariser hands its drafts to.
    std::shared_ptr<DraftWriting> draftHandOff() const { return draftHandOff_; }

    // Runs the steps one after another, off the calling thread; chains run side by side.
    // A step that throws ends its chain (each actor logs its own failures). The label names
    // the chain if the actors' going has to wait for it. Once the actors are stopping no chain
    // starts and a running one takes no further step.
    void runChain(std::vector<std::function<void()>> steps, std::string label = {});
    // Starts no chain from now on; the running ones end after their current step.
    void stop() { stopping_ = true; }
    // Waits until every chain started so far has ended (tests, shutdown).
    void waitForChains();

    // The probes the coordinators wait on.
    bool transcriptionIsIdle();
    bool summaryIsIdle();

    // MeetingPipeline
    void enqueueTranscription(const std::filesystem::path& folder) override;
    void cancel(SessionActivity::Pipeline pipeline, const std::filesystem::path& folder) override;
    void removeIndexFailureMarker(const std::filesystem::path& folder) override;
    std::future<void> review(const std::filesystem::path& folder) override;
    std::shared_future<MeetingSummary> summarise(const std::filesystem::path& folder) override;
    void writeDraft(ShareDraftKind kind, const std::filesystem::path& folder) override;

    // MeetingRoad::Stages
    void transcribePending(const std::filesystem::path& root) override;
    void ingest(const std::filesystem::path& folder) override;
    void startIngest(const std::filesystem::path& folder, std::function<void()> done) override;
    void reviewPending(const std::filesystem::path& root) override;
    void enroll(const std::filesystem::path& folder) override;
    void summarisePending(const std::filesystem::path& root) override;
    void indexPending(const std::filesystem::path& root) override;

private:
    bool transcriptionDraining();

    Services services_;
    std::unique_ptr<LanguageModelHost> host_;
    // Before the summariser: its runs may still hand drafts over while it stops.
    std::unique_ptr<ShareDraftWriter> draftWriter_;
    std::shared_ptr<DraftWriting> draftHandOff_;
    std::unique_ptr<MeetingSummarizer> summarizer_;
    std::unique_ptr<CorrectionCoordinator> correction_;
    std::unique_ptr<SummaryCoordinator> summary_;
    std::unique_ptr<SemanticIndexEmbedder> embedder_;
    std::unique_ptr<SemanticIndexCoordinator> semanticIndex_;
    std::atomic<bool> stopping_{false};
    // Declared last: the chains end before the actors they call go.
    BackgroundWork chains_;
};

} // namespace vellumo
