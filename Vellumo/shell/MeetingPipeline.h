#pragma once

#include "activity/SessionActivity.h"

#include <filesystem>
#include <string>

namespace vellumo {

// What the main window's meeting actions ask of the pipeline actors (transcription,
// review, summaries, semantic index, drafts). Each starts its actor's work and returns,
// except `review` and `summarise`, which the window waits for.
class MeetingPipeline {
public:
    virtual ~MeetingPipeline() = default;
    // Queues the folder's transcription again; the coordinator clears its failure,
    // cancellation and notified markers.
    virtual void enqueueTranscription(const std::filesystem::path& folder) = 0;
    virtual void cancel(SessionActivity::Pipeline pipeline, const std::filesystem::path& folder) = 0;
    // Removes the semantic index's failure marker of the folder.
    virtual void removeIndexFailureMarker(const std::filesystem::path& folder) = 0;
    // A review the user asked for.
    virtual void review(const std::filesystem::path& folder) = 0;
    // Clears the summary's markers, then summarises; throws the summariser's error.
    virtual std::string summarise(const std::filesystem::path& folder) = 0;
    // `kind` is "minutes" or "email".
    virtual void writeDraft(const std::string& kind, const std::filesystem::path& folder) = 0;
};

} // namespace vellumo
