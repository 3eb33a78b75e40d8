#pragma once

#include "ask/AskPlan.h"
#include "ask/AskResult.h"
#include "queries/QueryRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vellumo {

class Connection;

// Answers a plan by meaning as well as by words: the full-text lines of its
// transcript query, then the lines of the chunks whose stored vectors lie
// closest to the question's. Run on the Store's executor with its connection;
// a failing statement throws SQLiteError with nothing partial returned.
namespace AskSemanticQueries {

// Chunks resolved to lines after ranking, and lines in a result at most.
inline constexpr std::size_t rankedChunks = 10;
inline constexpr std::size_t lineLimit = 50;

struct Candidate {
    std::int64_t chunkID = 0;
    std::vector<float> vector;

    bool operator==(const Candidate&) const = default;
};

// The utterances result: full-text lines first, then new semantic lines, at
// most 50; the total adds the semantic lines found beyond the full-text ones.
AskResult search(const AskPlan& plan, const std::vector<float>& queryVector, const std::string& model,
                 std::int64_t dimensions, Connection& connection);

// Chunks under the query's filter whose vectors were made by this model at
// this length. The query's text plays no part.
std::vector<Candidate> candidates(const TranscriptQuery& query, const std::string& model, std::int64_t dimensions,
                                  Connection& connection);

// The ids, followed by the chunk that starts where each one ends, when not already listed.
std::vector<std::int64_t> followingChunks(const std::vector<std::int64_t>& chunkIDs, Connection& connection);

// The lines of the chunks, chunk by chunk in the given order, each in
// transcript order; with people in the query, only their lines.
std::vector<Utterance> chunkUtterances(const std::vector<std::int64_t>& chunkIDs, const TranscriptQuery& query,
                                       Connection& connection);

// Cosine similarity accumulated left to right in 32-bit floats; nothing when
// the lengths differ, the query is empty or either vector has no length.
std::optional<float> score(const std::vector<float>& query, const std::vector<float>& candidate);

} // namespace AskSemanticQueries

} // namespace vellumo
