#pragma once

#include "sessions/Transcript.h"
#include "summaries/MeetingSummary.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

struct TranscriptEdits;

// Either transcript file of a session read into one shape; the document's keys tell
// which file it is.
struct TranscriptDocument {
    std::vector<Transcript::Segment> segments;
    MeetingSummary::Source source = MeetingSummary::Source::original;
    std::string baseModel;
    // The language model that reviewed a corrected transcript.
    std::optional<std::string> correctedBy;

    class Problem : public std::runtime_error {
    public:
        enum class Kind { unrecognisedShape };
        Problem() : std::runtime_error("not a transcript.json or a transcript.corrected.json") {}
        Kind kind = Kind::unrecognisedShape;
        bool operator==(const Problem&) const { return true; }
    };
    // A document with a recognised key that then fails the full decoding.
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // "base_model" makes it a reviewed transcript (tested first), "engine" an original.
    static TranscriptDocument read(std::string_view data);
    // The edits apply only when made for `identity` and for this many segments.
    TranscriptDocument applyingEdits(const std::optional<TranscriptEdits>& edits, std::string_view identity) const;

    bool operator==(const TranscriptDocument&) const = default;
};

} // namespace vellumo
