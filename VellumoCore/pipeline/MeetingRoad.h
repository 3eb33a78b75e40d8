#pragma once

#include "models/LanguageModelKind.h"
#include "models/ModelKey.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace vellumo {

class PipelineActors;
class TranscriptionCoordinator;

// The road a meeting takes once it is recorded: transcription, the index's ingest, review,
// the summary with its drafts, then the semantic index that Ask searches. Each stage says
// when it is done with a meeting (or has nothing left to do) and the road hands on to the
// stages after it, on a chain of its own so no stage waits for another on its own thread.
//
// Every hook the road hands a stage holds the road's lane, not the road: once the road is
// stopped (or gone) a late hook does nothing, and a chain already under way runs no further
// step.
class MeetingRoad {
public:
    // The stages as the road drives them. Each call returns once its work is queued or done;
    // one that throws is logged and the road goes on with the stages after it.
    class Stages {
    public:
        virtual ~Stages() = default;
        // Queues every meeting under `root` that has no transcript yet.
        virtual void transcribePending(const std::filesystem::path& root) = 0;
        // Carries the meeting into the index, returning once it is there.
        virtual void ingest(const std::filesystem::path& folder) = 0;
        // The same without waiting; `done` runs once it has been carried.
        virtual void startIngest(const std::filesystem::path& folder, std::function<void()> done) = 0;
        virtual void reviewPending(const std::filesystem::path& root) = 0;
        // Puts a newly transcribed meeting up for its automatic summary.
        virtual void enroll(const std::filesystem::path& folder) = 0;
        virtual void summarisePending(const std::filesystem::path& root) = 0;
        virtual void indexPending(const std::filesystem::path& root) = 0;
    };

    using Chain = std::vector<std::function<void()>>;
    // Runs a chain's steps one after another off the calling thread.
    using ChainRunner = std::function<void(Chain)>;
    using EnsureModels = std::function<void(const std::vector<ModelKey>&)>;

    // What the road tells the main thread's side. Called off the main thread: each relays
    // to it on its own.
    struct Relays {
        // The people records may have changed (a meeting was ingested).
        std::function<void()> peopleChanged;
        // A summary was filed: the people and the meetings list read again.
        std::function<void()> summaryFiled;
    };

    // Which models this build can run; a model it cannot run is refused before anything
    // is fetched, so its stage fails as unavailable at once.
    struct ModelGate {
        bool languageRuntime = false;
        // none: every language model kind the runtime has.
        std::function<bool(LanguageModelKind)> runsLanguageModel;
        bool embeddingRuntime = false;
        // Fetches the models, blocking until they are on disk.
        EnsureModels fetch;
    };
    static EnsureModels gate(ModelGate gate);

    MeetingRoad(std::filesystem::path root, Stages& stages, ChainRunner runChain, Relays relays);
    // Stops the road.
    ~MeetingRoad();
    MeetingRoad(const MeetingRoad&) = delete;
    MeetingRoad& operator=(const MeetingRoad&) = delete;

    // No hand-off starts after this, and chains under way run no further step. Safe to call twice.
    void stop();
    bool isStopped() const;

    // Hooks the road onto the pipeline's coordinators, stage by stage, in the road's order.
    // `drain`: the stage catches up at once, as nothing left to transcribe will wake it.
    void connectTranscription(TranscriptionCoordinator& transcription);
    void connectDrafts(PipelineActors& actors, EnsureModels ensure);
    void connectReview(PipelineActors& actors, EnsureModels ensure, bool drain);
    void connectSummary(PipelineActors& actors, EnsureModels ensure, bool drain);
    void connectIndex(PipelineActors& actors, EnsureModels ensure, bool drain);

    // The hand-offs.
    // Transcription wrote a meeting: ingest, then its summary, then the semantic index.
    void transcribed(const std::filesystem::path& folder);
    // Transcription has nothing left to do: review, summary and index catch up.
    void transcriptionIdle();
    // Review corrected a meeting: it is ingested again and the summary goes on without waiting.
    void reviewed(const std::filesystem::path& folder);
    // A summary was written: the meeting is ingested again.
    void summarised(const std::filesystem::path& folder);
    // The summaries are done (and the drafts written): the semantic index follows.
    void summariesIdle();
    void draftsDrained();
    // The computer is on mains power again: everything held back for the battery goes on.
    void mainsPower();
    // The network is back after a model could not be fetched: review, summary and index try
    // again what they left.
    void networkReturned();

    // The same hand-offs as callbacks that hold the lane, for the coordinators' hooks.
    std::function<void(const std::filesystem::path&)> transcribedHook() const;
    std::function<void(const std::filesystem::path&)> reviewedHook() const;
    std::function<void(const std::filesystem::path&)> summarisedHook() const;
    std::function<void()> summariesIdleHook() const;

private:
    struct Lane;
    std::shared_ptr<Lane> lane_;
};

} // namespace vellumo
