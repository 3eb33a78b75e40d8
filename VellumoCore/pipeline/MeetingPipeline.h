#pragma once

#include "activity/SessionActivity.h"
#include "drafts/ShareDraftKind.h"
#include "summaries/MeetingSummary.h"

#include <filesystem>
#include <future>
#include <string>

namespace vellumo {

// What the main window's meeting actions ask of the pipeline actors (transcription,
// review, summaries, semantic index, drafts). Each starts its actor's work and returns at
// once; `review` and `summarise` hand back what the window waits for.
class MeetingPipeline {
public:
    virtual ~MeetingPipeline() = default;
    // Queues the folder's transcription again; the coordinator clears its failure,
    // cancellation and notified markers.
    virtual void enqueueTranscription(const std::filesystem::path& folder) = 0;
    virtual void cancel(SessionActivity::Pipeline pipeline, const std::filesystem::path& folder) = 0;
    // Removes the semantic index's failure marker of the folder.
    virtual void removeIndexFailureMarker(const std::filesystem::path& folder) = 0;
    // A review the user asked for; the future is ready when it has ended.
    virtual std::future<void> review(const std::filesystem::path& folder) = 0;
    // Clears the summary's markers, then summarises while transcription lets it; the future
    // holds the summary or the summariser's error.
    virtual std::shared_future<MeetingSummary> summarise(const std::filesystem::path& folder) = 0;
    virtual void writeDraft(ShareDraftKind kind, const std::filesystem::path& folder) = 0;
};

} // namespace vellumo
