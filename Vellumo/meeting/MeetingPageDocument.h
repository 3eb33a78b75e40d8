#pragma once

#include "sessions/MeetingFile.h"
#include "sessions/Session.h"
#include "sessions/Transcript.h"
#include "sessions/TranscriptEdits.h"
#include "summaries/CorrectedTranscript.h"
#include "summaries/MeetingSummary.h"
#include "summaries/SummaryEdits.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

enum class TranscriptVersion { original, reviewed };

// The loaded content of one meeting page.
struct MeetingPageDocument {
    Transcript original;
    std::optional<CorrectedTranscript> reviewed;
    std::optional<MeetingSummary> summary;
    std::optional<TranscriptEdits> transcriptEdits;
    std::optional<SummaryEdits> summaryEdits;
    std::map<std::string, std::string> speakerNames; // label -> person's name
    std::string logTail;

    // The summary with the reader's edits laid over it, when they were made for it.
    std::optional<MeetingSummary> editedSummary() const;
    bool summaryIsEdited() const;
    SummaryEditMarks summaryEditMarks() const;

    // Transcripts compare by their encoding (they are large and hold floats); the rest member by member.
    bool operator==(const MeetingPageDocument& other) const;

    // The lines the reader sees for a version: the reviewed ones when asked for and present,
    // with the reader's corrections laid over them when those were made on this transcript.
    std::vector<Transcript::Segment> segments(TranscriptVersion version) const;
};

// What one read of a meeting folder found. Every problem is a value: an absent part, an empty
// map, an empty tail, or the absent or malformed outcome of "meeting.json".
struct TranscriptLoadResult {
    std::optional<Transcript> original;
    std::optional<CorrectedTranscript> reviewed;
    std::optional<MeetingSummary> summary;
    std::optional<TranscriptEdits> transcriptEdits;
    std::optional<SummaryEdits> summaryEdits;
    MeetingFile::ReadOutcome meetingFile;
    std::map<std::string, std::string> speakerNames;
    std::vector<std::string> ownerCandidates;
    std::string logTail;
    // While there is no transcript: the lines the live transcript kept during the recording
    // ("transcript.live.json"), on the meeting's time line, in order. They are provisional: the
    // transcript replaces them once it is written.
    std::vector<Transcript::Segment> liveLines;

    // The document a page shows for this result: none without a machine transcript; a reviewed
    // transcript only when it has as many lines as the machine one.
    std::optional<MeetingPageDocument> document() const&;
    // The same, taking the parts out of a result no longer needed.
    std::optional<MeetingPageDocument> document() &&;
};

namespace TranscriptLoadService {
// Reads the folder's files (off the main thread); never fails. `support` holds "Speakers".
TranscriptLoadResult read(const std::filesystem::path& folder, const std::filesystem::path& support);
// Label -> name for the labels bound to a person who is not ignored, names as stored.
std::map<std::string, std::string> speakerNames(const std::filesystem::path& folder, const std::filesystem::path& support);
// The names of everyone the people records name, sorted: who an action point can be given to.
std::vector<std::string> ownerCandidates(const std::filesystem::path& support);
// The last 40 non-empty lines of a log text; empty for text that is not UTF-8.
std::string logTail(const std::string& text);
// The live transcript's lines of a folder on the meeting's time line (each track shifted by its
// start offset), labelled "me" for the microphone and "them" for the system audio, in order of
// their start; none when the folder holds no readable live transcript.
std::vector<Transcript::Segment> liveLines(const std::filesystem::path& folder);
} // namespace TranscriptLoadService

} // namespace vellumo
