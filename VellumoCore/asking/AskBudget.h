#pragma once

#include "ask/AskResult.h"

#include <cstdint>

namespace vellumo {

// How much of the model's context the answering prompt may fill, in characters
// (three to a token), and how a result is cut down to it.
struct AskBudget {
    static constexpr std::int64_t freeTokens = 1000;
    static constexpr std::int64_t charactersPerToken = 3;
    static constexpr std::int64_t ceiling = 120000;

    // (context - reserved - 1000) tokens, at least 0, as characters, at most the ceiling.
    static std::int64_t characterBudget(std::int64_t contextTokens, std::int64_t reservedTokens);
    // The share earlier turns may take, rounded toward zero.
    static std::int64_t historyBudget(std::int64_t characterBudget);
    // The first records whose summed costs fit; at least the first record of a
    // non-empty list. Statistics and transcripts are kept whole; the total stays.
    static AskResult fitted(const AskResult& result, std::int64_t budget);
    // Digests without a summary, or 1 for a transcript of an unsummarised meeting.
    static std::int64_t unsummarisedCount(const AskResult& result);
};

} // namespace vellumo
