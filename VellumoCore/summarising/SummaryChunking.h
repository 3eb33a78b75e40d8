#pragma once

#include "sessions/Transcript.h"
#include "summaries/SummaryParameters.h"
#include "summarising/IndexedSegment.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace vellumo {

// How a transcript is summarised: in one pass, or as chunks of lines.
struct SummaryPlan {
    struct SinglePass {
        std::vector<IndexedSegment> lines;
        bool operator==(const SinglePass&) const = default;
    };
    struct Chunked {
        std::vector<std::vector<IndexedSegment>> chunks;
        bool operator==(const Chunked&) const = default;
    };
    std::variant<SinglePass, Chunked> value;
    bool operator==(const SummaryPlan&) const = default;
};

// The planning rules. Sizes are user-perceived characters; tokens become characters at
// three per token.
struct SummaryChunking {
    using Limits = SummaryLimits;

    // min(max(0, context - reserved - 1000) * 3, ceiling), in 64-bit arithmetic.
    static std::int64_t characterBudget(std::int64_t contextTokens, std::int64_t reservedTokens, std::int64_t ceiling);
    static std::vector<IndexedSegment> lines(const std::vector<Transcript::Segment>& segments);
    // The characters of each line plus one for its break.
    static std::int64_t characterCount(const std::vector<IndexedSegment>& lines);
    // Greedy, in order; a line is never split.
    static std::vector<std::vector<IndexedSegment>> chunks(const std::vector<IndexedSegment>& lines,
                                                           std::int64_t maxCharacters, std::int64_t maxSegments);
    // Nothing when there are no segments.
    static std::optional<SummaryPlan> plan(const std::vector<Transcript::Segment>& segments, std::int64_t contextTokens,
                                           std::int64_t reservedTokens, const Limits& limits);

    // User-perceived characters (extended grapheme clusters) of a text.
    static std::int64_t characters(std::string_view text);
};

} // namespace vellumo
