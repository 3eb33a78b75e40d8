// The two transcript variants of a meeting, their lines and the original's chunks.
#include "store/MeetingIngestSteps.h"

#include "foundation/FileSystem.h"
#include "log/PipelineLog.h"

#include "foundation/Json.h"
#include "search/TranscriptChunker.h"
#include "sessions/Transcript.h"
#include "sessions/TranscriptEdits.h"
#include "database/Connection.h"
#include "summaries/CorrectedTranscript.h"

#include <algorithm>

namespace vellumo::MeetingIngest {

namespace {

// A missing confidence stays missing and does not become 0, which would read as a real and very
// low value.
std::optional<double> widened(const std::optional<float>& value)
{
    return value ? std::optional<double>(*value) : std::nullopt;
}

// The language map as one JSON text. An absent or empty map gives NULL, and so does one that
// cannot be serialized: that error is swallowed so that it does not roll back the whole folder.
SQLValue languagesText(const std::optional<std::map<std::string, std::string>>& languages)
{
    if (!languages || languages->empty())
        return SQLValue::null();
    try {
        return SQLValue(compactJson(Json(*languages)));
    } catch (...) {
        return SQLValue::null();
    }
}

void insertSegments(const std::vector<Transcript::Segment>& segments, const char* variant, const std::string& id,
                    Connection& connection)
{
    // In runs of a few thousand rows: the bound values copy every line's text, and a whole
    // transcript's worth at once would be a second copy of a long meeting.
    constexpr std::size_t rowsPerRun = 64 * Connection::rowsPerInsert;
    std::vector<SQLValue> values;
    // Nine values per segment, the same nine as in the column list below. The smaller of the two
    // counts is used, so a short transcript does not reserve room for a full run.
    values.reserve(std::min(segments.size(), rowsPerRun) * 9);
    std::int64_t ordinal = 0;
    for (const Transcript::Segment& segment : segments) {
        appendRow(values, id, variant, ordinal++, segment.speaker, segment.startMs, segment.endMs, segment.text,
                  widened(segment.confidence), widened(segment.minConfidence));
        // Writes when a run is full or the last segment has been added; ordinal is already raised
        // here, so it equals the size exactly at the last one. With one segment more than a run
        // holds, the second insert has a single row. An empty transcript never enters the loop and
        // inserts nothing.
        if (values.size() == rowsPerRun * 9 || static_cast<std::size_t>(ordinal) == segments.size()) {
            connection.insertRows("INSERT INTO segments (meeting_id, variant, ordinal, label, start_ms, end_ms, text, "
                                  "confidence, min_confidence)",
                                  9, values);
            // clear keeps the capacity, so the next run reuses the memory. The ordinal is not
            // reset and numbers the lines across runs.
            values.clear();
        }
    }
}

// An unreadable overlay and an absent one both give nullopt here, so the callers ask
// overlayReadable first and stop if the file could not be read.
std::optional<TranscriptEdits> overlayOf(const std::filesystem::path& folder)
{
    auto outcome = TranscriptEdits::read(folder);
    if (outcome.kind != TranscriptEdits::ReadOutcome::Kind::file)
        return std::nullopt;
    return std::move(outcome.edits);
}

// An overlay that exists but cannot be read is a passing fault, not an absent overlay.
bool overlayReadable(const std::filesystem::path& folder)
{
    return TranscriptEdits::read(folder).kind != TranscriptEdits::ReadOutcome::Kind::unreadable;
}

void warnUnreadable(const std::filesystem::path& folder, const char* what)
{
    PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, folder.filename().string(), PipelinePrivacy::safe,
                     std::string(what) + " could not be read; its rows are kept and it is read again at the next sync");
}

} // namespace

std::int64_t isoSeconds(const std::string& text)
{
    auto time = Iso8601::parse(text);
    if (!time)
        return 0;
    // Fractions of a second are cut off, not rounded: 12.9 seconds give 12.
    return std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count();
}

// Deletes chunks and segments before the transcripts row they belong to. Both variants use it,
// though only the original gets chunks from these steps.
void clearVariant(const std::string& variant, const std::string& id, Connection& connection)
{
    connection.run("DELETE FROM transcript_chunks WHERE meeting_id = ? AND variant = ?", {id, variant});
    connection.run("DELETE FROM segments WHERE meeting_id = ? AND variant = ?", {id, variant});
    connection.run("DELETE FROM transcripts WHERE meeting_id = ? AND variant = ?", {id, variant});
}

// Rebuilds the original variant: its transcripts row, its lines with the user's edits applied, and
// the chunks cut from those lines. The meeting's own row should be there already, as its duration
// limits the chunks.
bool ingestOriginal(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    auto outcome = Transcript::read(folder);
    if (outcome.kind == Transcript::ReadOutcome::Kind::unreadable || !overlayReadable(folder)) {
        warnUnreadable(folder, outcome.kind == Transcript::ReadOutcome::Kind::unreadable ? "transcript" : "transcript edits");
        return false;
    }
    auto transcript = outcome.kind == Transcript::ReadOutcome::Kind::file ? std::move(outcome.transcript) : std::nullopt;
    // With no transcript to show, the variant's old rows are removed and the step counts as done.
    if (!transcript) {
        clearVariant(original, id, connection);
        return true;
    }
    // The transcript's own lines unless an overlay changes them: no copy of a long meeting for nothing.
    std::optional<std::vector<Transcript::Segment>> edited;
    // Edits hold only for the transcript they were made from, so both its creation time and its
    // line count must match. Edits made on 120 lines are ignored once a new transcript has 118,
    // and the lines are then stored as recorded.
    if (auto overlay = overlayOf(folder);
        overlay && overlay->editedFrom == transcript->createdAt
        && overlay->segmentCount == static_cast<std::int64_t>(transcript->segments.size()))
        edited = overlay->applied(transcript->segments);
    // Only a reference, so edited and transcript must both stay alive and unchanged until the
    // chunks are built.
    const std::vector<Transcript::Segment>& segments = edited ? *edited : transcript->segments;

    clearVariant(original, id, connection);
    connection.run("INSERT INTO transcripts (meeting_id, variant, engine, model, diarizer, languages, created_at, "
                   "segment_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {id, original, transcript->engine, transcript->model, SQLValue(transcript->diarizer),
                    languagesText(transcript->languages), isoSeconds(transcript->createdAt),
                    static_cast<std::int64_t>(segments.size())});
    insertSegments(segments, original, id, connection);
    std::vector<SQLValue> chunks;
    // The recorded length bounds the chunks: a line with damaged times must not make millions.
    std::int64_t durationMS = 0;
    // Seconds from the meeting's row, turned into milliseconds: 90 becomes 90000 if the cap allows
    // it. NULL and negative values become 0, as does a meeting without a row. The cap is applied
    // before the multiplication, so a huge stored duration cannot overflow it.
    for (const Row& row : connection.query("SELECT duration_seconds FROM meetings WHERE id = ?", {id}))
        durationMS = std::clamp<std::int64_t>(row.int64("duration_seconds").value_or(0), 0,
                                              TranscriptChunker::maxLineMS / 1000 + 1) * 1000;
    // Built from the edited lines, so the chunk text agrees with the segments stored above.
    const auto lines = TranscriptChunker::lines(segments, durationMS, folder.filename().string());
    for (auto& chunk : TranscriptChunker::chunks(lines, TranscriptChunker::windowMS))
        appendRow(chunks, id, original, chunk.startMS, chunk.endMS, chunk.firstSegment, chunk.lastSegment, std::move(chunk.text));
    // ingestEmbeddings compares the manifest with these rows, so it has to run after this insert
    // to see the current chunks.
    connection.insertRows("INSERT INTO transcript_chunks (meeting_id, variant, start_ms, end_ms, first_segment, last_segment, text)",
                          7, chunks);
    return true;
}

// Rebuilds the corrected variant, with the user's edits applied where they fit. The transcript is
// needed only to judge whether they do; no chunks are made.
bool ingestCorrected(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    FileRead read = readFile(folder / CorrectedTranscript::fileName);
    // The transcript is read once: a long meeting's is the largest file there is.
    auto transcriptRead = Transcript::read(folder);
    // Any of the three files being unreadable stops the step before a row is touched, because
    // storing the lines without edits that may exist would lose those edits from the index. The
    // warning names the corrected transcript whichever file failed.
    if ((!read.ok() && !read.missing()) || !overlayReadable(folder)
        || transcriptRead.kind == Transcript::ReadOutcome::Kind::unreadable) {
        warnUnreadable(folder, "corrected transcript");
        return false;
    }
    auto correctedDocument = read.ok() ? CorrectedTranscript::decode(read.contents) : std::nullopt;
    // The raw text is no longer needed once decoded. clear alone would keep its memory, so
    // shrink_to_fit asks for it to be given back before the segments are copied into rows.
    read.contents.clear();
    read.contents.shrink_to_fit();
    if (!correctedDocument) {
        clearVariant(corrected, id, connection);
        return true;
    }
    // Only the segments are moved out; the document's task, model and creation time are still read
    // for the transcripts row.
    std::vector<Transcript::Segment> segments = std::move(correctedDocument->segments);
    auto transcript = transcriptRead.kind == Transcript::ReadOutcome::Kind::file ? std::move(transcriptRead.transcript)
                                                                                 : std::nullopt;
    auto overlay = overlayOf(folder);
    // The overlay addresses lines by position, so it fits the reviewed lines
    // only when both variants have the transcript's line count.
    if (overlay && transcript && overlay->editedFrom == transcript->createdAt
        && overlay->segmentCount == static_cast<std::int64_t>(transcript->segments.size())
        && overlay->segmentCount == static_cast<std::int64_t>(segments.size()))
        segments = overlay->applied(segments);

    clearVariant(corrected, id, connection);
    // The correction's task goes into the engine column. The segment count is taken after the
    // edits, so it agrees with the lines inserted next.
    connection.run("INSERT INTO transcripts (meeting_id, variant, engine, model, diarizer, languages, created_at, "
                   "segment_count) VALUES (?, 'corrected', ?, ?, NULL, NULL, ?, ?)",
                   {id, correctedDocument->task, correctedDocument->model, isoSeconds(correctedDocument->createdAt),
                    static_cast<std::int64_t>(segments.size())});
    insertSegments(segments, corrected, id, connection);
    return true;
}

} // namespace vellumo::MeetingIngest
