#pragma once

#include "status/DraftActivityModel.h"
#include "shell/FeatureContext.h"

#include "activity/SessionActivity.h"
#include "language/ModelFetchWaits.h"
#include "pipeline/MeetingRoad.h"
#include "pipeline/TranscriptionCoordinator.h"
#include "status/SessionActivityModel.h"
#include "status/TranscriptionStatusModel.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class GroupsFeature;
class LibraryFeature;
class MeetingPipeline;
class ModelDownloads;
class PeopleFeature;
class PipelineActors;
class PowerMonitor;
struct DraftActivity;

// The meeting's road after the recording: transcription, the model downloads, the pipeline
// actors (review, summary, drafts, semantic index) and the road that hands each stage's result
// to the next. Keeps on the main thread what the pipeline last reported, and follows the
// mains power and the network coming back.
class RoadFeature {
public:
    struct Needs {
        LibraryFeature& library;
        PeopleFeature& people;
        GroupsFeature& groups;
    };
    RoadFeature(const FeatureContext& context, Needs needs);
    ~RoadFeature();

    TranscriptionCoordinator& transcription() { return *transcription_; }
    ModelDownloads& modelDownloads() { return *modelDownloads_; }
    PipelineActors& actors() { return *actors_; }
    SessionActivityModel& sessionActivity() { return *sessionActivity_; }
    TranscriptionStatusModel& statusModel() { return *statusModel_; }
    PowerMonitor& powerMonitor() { return *powerMonitor_; }
    // Model fetches after transcription's, held back after a failure until the network returns.
    const std::shared_ptr<ModelFetchWaits>& fetchWaits() const { return fetchWaits_; }
    // The actors behind the meeting actions, or the environment's stand-in.
    MeetingPipeline& meetingPipeline();
    // Runs work away from the main thread, on the actors' chains.
    std::function<void(std::function<void()>)> offMain();

    // What the pipeline last reported, as the main thread has it.
    const std::optional<TranscriptionCoordinator::Status>& transcriptionStatus() const { return transcriptionStatus_; }
    const std::vector<SessionActivity>& activity(SessionActivity::Pipeline pipeline) const
    {
        return activities_[static_cast<std::size_t>(pipeline)];
    }
    bool isTranscribing() const { return isTranscribing_; }
    const DraftActivityModel& draftActivity() const { return draftActivity_; }
    // The model whose pace a pipeline's progress estimates learn; none for the semantic index.
    std::optional<std::string> paceModelKey(SessionActivity::Pipeline pipeline) const;
    // Whether the follow-up coordinators drain at launch: nothing is left to transcribe, or
    // transcription is off.
    bool drainAtLaunch() const;

    // Called on the main thread after each transcription status, once the index was read again.
    void whenTranscriptionStatus(std::function<void(const TranscriptionCoordinator::Status&)> react);
    // Called on the main thread when the network came back and what a failed fetch held back may try again.
    void whenNetworkReturned(std::function<void()> react);

    // A recording is running: the actors' power and load probes hold work back (any thread).
    void setRecording(bool recording);
    // The three coordinators after transcription, one after another.
    void drainFollowUps();

    // The main thread's answers to the pipeline.
    void transcriptionStatusChanged(const TranscriptionCoordinator::Status& status);
    void activityChanged(std::vector<SessionActivity> activity, SessionActivity::Pipeline pipeline);
    void draftActivityChanged(const DraftActivity& activity);
    void sessionChanged(const std::filesystem::path& folder);
    void powerChanged(bool onACPower);

    bool startTranscription();
    bool startDrafts();
    bool startCorrection();
    bool startSummary();
    bool startSemanticIndex();
    bool startPowerMonitor();
    // A transcription queue waiting for its models asks again when the network comes back.
    bool startNetworkWatcher();

private:
    std::function<void(const std::vector<SessionActivity>&)> activityRelay(SessionActivity::Pipeline pipeline);
    MeetingRoad::Relays roadRelays();
    MeetingRoad::EnsureModels ensureModels();

    FeatureContext context_;
    Needs needs_;
    std::shared_ptr<ModelFetchWaits> fetchWaits_ = std::make_shared<ModelFetchWaits>(&TranscriptionCoordinator::modelRetryDelay);
    // Read by the actors' probes off the main thread: recording, transcribing.
    std::atomic<bool> recordingOrTranscribing_[2] = {false, false};
    std::atomic<bool> reviewOrSummaryRunning_{false};
    bool drainAtLaunch_ = false;
    std::optional<TranscriptionCoordinator::Status> transcriptionStatus_;
    std::array<std::vector<SessionActivity>, 4> activities_;
    DraftActivityModel draftActivity_;
    bool isTranscribing_ = false;
    std::vector<std::function<void(const TranscriptionCoordinator::Status&)>> statusReactions_;
    std::vector<std::function<void()>> networkReactions_;

    std::unique_ptr<PowerMonitor> powerMonitor_;
    std::unique_ptr<TranscriptionStatusModel> statusModel_;
    std::unique_ptr<SessionActivityModel> sessionActivity_;
    // Before the coordinator, so it goes after it: the coordinator's work still reaches the
    // downloads while it winds down.
    std::unique_ptr<ModelDownloads> modelDownloads_;
    std::unique_ptr<TranscriptionCoordinator> transcription_;
    // The destructor stops the road, then the actors, before the coordinator they wait on.
    std::unique_ptr<PipelineActors> actors_;
    std::unique_ptr<MeetingRoad> road_;
};

} // namespace vellumo
