#include "meeting/MeetingPageDocument.h"

#include "foundation/FileSystem.h"
#include "foundation/Text.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "audio/MeetingTracks.h"
#include "transcription/LiveTranscriptFile.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

namespace {

std::optional<std::string> readText(const std::filesystem::path& file)
{
    const auto read = readFile(file);
    if (read.error) return std::nullopt;
    return read.contents;
}

} // namespace

bool MeetingPageDocument::operator==(const MeetingPageDocument& other) const
{
    return original.encode() == other.original.encode() &&
           (reviewed ? reviewed->encode() : std::string("null")) ==
               (other.reviewed ? other.reviewed->encode() : std::string("null")) &&
           summary == other.summary && transcriptEdits == other.transcriptEdits &&
           summaryEdits == other.summaryEdits && speakerNames == other.speakerNames &&
           logTail == other.logTail;
}

std::vector<Transcript::Segment> MeetingPageDocument::segments(TranscriptVersion version) const
{
    auto chosen = version == TranscriptVersion::reviewed && reviewed ? reviewed->segments : original.segments;
    // The corrections always name lines of the machine transcript.
    if (transcriptEdits && transcriptEdits->matches(original)) return transcriptEdits->applied(chosen);
    return chosen;
}

std::optional<MeetingSummary> MeetingPageDocument::editedSummary() const
{
    if (!summary) return std::nullopt;
    if (!summaryEdits || !summaryEdits->matches(*summary)) return summary;
    return summary->applyingEdits(summaryEdits);
}

bool MeetingPageDocument::summaryIsEdited() const
{
    return summary && summaryEdits && summaryEdits->matches(*summary) && !summaryEdits->isEmpty();
}

SummaryEditMarks MeetingPageDocument::summaryEditMarks() const
{
    if (!summary || !summaryEdits || !summaryEdits->matches(*summary)) return SummaryEditMarks::empty();
    return SummaryEditMarks::compute(*summaryEdits, *summary);
}

std::optional<MeetingPageDocument> TranscriptLoadResult::document() &&
{
    if (!original) return std::nullopt;
    MeetingPageDocument document;
    document.original = std::move(*original);
    if (reviewed && reviewed->segments.size() == document.original.segments.size()) document.reviewed = std::move(reviewed);
    document.summary = std::move(summary);
    document.transcriptEdits = std::move(transcriptEdits);
    document.summaryEdits = std::move(summaryEdits);
    document.speakerNames = std::move(speakerNames);
    document.logTail = logTail;
    return document;
}

std::optional<MeetingPageDocument> TranscriptLoadResult::document() const&
{
    if (!original) return std::nullopt;
    MeetingPageDocument document;
    document.original = *original;
    if (reviewed && reviewed->segments.size() == original->segments.size()) document.reviewed = reviewed;
    document.summary = summary;
    document.transcriptEdits = transcriptEdits;
    document.summaryEdits = summaryEdits;
    document.speakerNames = speakerNames;
    document.logTail = logTail;
    return document;
}

namespace TranscriptLoadService {

std::string logTail(const std::string& text)
{
    if (!isValidUTF8(text)) return {};
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const auto piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) lines.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::size_t first = lines.size() > 40 ? lines.size() - 40 : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (!tail.empty()) tail += '\n';
        tail += lines[i];
    }
    return tail;
}

std::map<std::string, std::string> speakerNames(const std::filesystem::path& folder, const std::filesystem::path& support)
{
    std::map<std::string, std::string> names;
    const auto bindings = Bindings::read(folder);
    if (!bindings) return names;
    for (const auto& [label, entry] : bindings->labels) {
        const auto record = SpeakerFiles::load(entry.speakerID, SpeakerFiles::folder(support));
        if (record && record->state != SpeakerState::ignored) names[label] = record->name;
    }
    return names;
}

TranscriptLoadResult read(const std::filesystem::path& folder, const std::filesystem::path& support)
{
    TranscriptLoadResult result;
    if (const auto log = readText(folder / "transcribe.log")) result.logTail = logTail(*log);
    if (const auto json = readText(folder / SessionFiles::transcript)) result.original = Transcript::decode(*json);
    if (!result.original) result.liveLines = liveLines(folder);
    result.reviewed = CorrectedTranscript::read(folder);
    if (const auto json = readText(folder / SessionFiles::summary)) result.summary = MeetingSummary::decode(*json);
    const auto edits = TranscriptEdits::read(folder);
    if (edits.kind == decltype(edits)::Kind::file) result.transcriptEdits = edits.edits;
    const auto summaryEdits = SummaryEdits::read(folder);
    if (summaryEdits.kind == decltype(summaryEdits)::Kind::file) result.summaryEdits = summaryEdits.edits;
    result.meetingFile = MeetingFile::read(folder);
    result.speakerNames = speakerNames(folder, support);
    result.ownerCandidates = ownerCandidates(support);
    return result;
}

std::vector<Transcript::Segment> liveLines(const std::filesystem::path& folder)
{
    const auto live = LiveTranscriptFile::read(folder);
    if (!live) return {};
    std::map<std::string, std::int64_t> offsets;
    for (const auto& manifest : MeetingAudioManifest::tracks(folder))
        offsets[manifest.track == MeetingTrack::microphone ? "mic" : "system"] =
            static_cast<std::int64_t>(std::llround(manifest.startOffsetSeconds * 1000));
    std::vector<Transcript::Segment> lines;
    for (const auto& [key, track] : live->tracks) {
        const std::int64_t offset = offsets.count(key) ? offsets[key] : 0;
        const std::string speaker = key == "mic" ? "me" : "them";
        for (const auto& segment : track.segments)
            lines.push_back({speaker, segment.startMs + offset, segment.endMs + offset, segment.text, segment.confidence,
                             segment.minConfidence});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
    return lines;
}

std::vector<std::string> ownerCandidates(const std::filesystem::path& support)
{
    std::vector<std::string> names;
    for (const auto& record : SpeakerFiles::loadAll(SpeakerFiles::folder(support)))
        if (record.state == SpeakerState::named) names.push_back(record.name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace TranscriptLoadService

} // namespace vellumo
