#pragma once

#include <string_view>

namespace vellumo {

// The names of the files a session folder may hold, the one table of them; the track
// files' names live with the track table (`TrackFiles`). Every reader and writer of a
// session folder takes its names from here.
struct SessionFiles {
    static constexpr std::string_view meta = "meta.json";
    static constexpr std::string_view transcript = "transcript.json";
    static constexpr std::string_view transcriptMarkdown = "transcript.md";
    static constexpr std::string_view transcriptCorrected = "transcript.corrected.json";
    static constexpr std::string_view transcriptLive = "transcript.live.json";
    static constexpr std::string_view transcriptEdits = "transcript.edits.json";
    static constexpr std::string_view summary = "summary.json";
    static constexpr std::string_view summaryEdits = "summary.edits.json";
    static constexpr std::string_view email = "email.json";
    static constexpr std::string_view emailEdits = "email.edits.json";
    static constexpr std::string_view minutes = "minutes.json";
    static constexpr std::string_view minutesEdits = "minutes.edits.json";
    static constexpr std::string_view embeddings = "embeddings.json";
    static constexpr std::string_view speakers = "speakers.json";
    static constexpr std::string_view bindings = "bindings.json";
    static constexpr std::string_view meeting = "meeting.json";
    static constexpr std::string_view transcribeLog = "transcribe.log";
    // Markers: empty files whose presence is the information.
    static constexpr std::string_view transcribeFailed = "transcribe.failed";
    static constexpr std::string_view transcribeCancelled = "transcribe.cancelled";
    static constexpr std::string_view transcribeNotified = "transcribe.notified";
    static constexpr std::string_view correctFailed = "correct.failed";
    static constexpr std::string_view correctCancelled = "correct.cancelled";
    static constexpr std::string_view summaryQueued = "summary.queued";
    static constexpr std::string_view summaryCancelled = "summary.cancelled";
    static constexpr std::string_view summaryFailed = "summary.failed";
    // Not empty: the number of failed attempts.
    static constexpr std::string_view indexFailed = "index.failed";
    static constexpr std::string_view indexCancelled = "index.cancelled";
};

} // namespace vellumo
