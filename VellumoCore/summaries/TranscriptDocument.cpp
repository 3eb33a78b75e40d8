/*
 * Turns the JSON text of either kind of transcript into one common shape and can lay a user's
 * edits over it. The keys choose the decoder, and a failed decode is reported differently from an
 * unknown shape.
 */
#include "summaries/TranscriptDocument.h"

#include "foundation/Json.h"
#include "sessions/TranscriptEdits.h"
#include "summaries/CorrectedTranscript.h"

namespace vellumo {

TranscriptDocument TranscriptDocument::read(std::string_view data)
{
    auto json = parseJson(data);
    if (!json || !json->is_object()) throw Problem();
    // Tested before "engine", so a document holding both keys is read as corrected.
    if (json->contains("base_model")) {
        auto corrected = CorrectedTranscript::decode(data);
        if (!corrected) throw DecodeError("transcript.corrected.json does not decode");
        return {std::move(corrected->segments), MeetingSummary::Source::corrected, corrected->baseModel,
                corrected->model};
    }
    if (json->contains("engine")) {
        auto transcript = Transcript::decode(data);
        if (!transcript) throw DecodeError("transcript.json does not decode");
        return {std::move(transcript->segments), MeetingSummary::Source::original, transcript->model, std::nullopt};
    }
    throw Problem();
}

TranscriptDocument TranscriptDocument::applyingEdits(const std::optional<TranscriptEdits>& edits,
                                                     std::string_view identity) const
{
    TranscriptDocument result = *this;
    // Edits made for 40 segments are ignored when there are 41, and the unchanged copy is
    // returned.
    if (edits && edits->editedFrom == identity && edits->segmentCount == static_cast<std::int64_t>(segments.size()))
        result.segments = edits->applied(segments);
    return result;
}

} // namespace vellumo
