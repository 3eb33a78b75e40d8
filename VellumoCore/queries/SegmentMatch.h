#pragma once

#include "queries/QueryRecords.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace vellumo {

class Connection;
struct SegmentSearch;

// A meeting's transcript hits for one search of the meetings list: how many
// lines of its original transcript match, and the best of them.
struct SegmentMatch {
    std::int64_t lineCount = 0;
    std::string label;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;

    bool operator==(const SegmentMatch&) const = default;

    // One entry per meeting with at least one matching line, keyed by its
    // session folder name. `expression` is a match expression made by
    // Queries::phraseQuery, never raw user text. The best line is the
    // best-ranked one, the earliest of equally ranked lines; for words on
    // Queries::commonMatches lines or more, ranking every line would take
    // seconds, so it is the meeting's first matching line in transcript
    // order. Counts are exact either way. No time limit. Throws SQLiteError.
    static std::map<std::string, SegmentMatch> matches(const std::string& expression, Connection& connection);
};

// The transcript hits of a search of the meetings list under a budget.
struct SegmentSearch {
    // As SegmentMatch::matches gives them; empty when interrupted.
    std::map<std::string, SegmentMatch> byFolder;
    // The budget's time ran out or its stop was requested before the search finished.
    bool interrupted = false;

    bool operator==(const SegmentSearch&) const = default;

    // The time a search of the meetings list gets when its caller names none.
    static constexpr std::chrono::milliseconds defaultTime{3000};

    // SegmentMatch::matches within the budget. Throws SQLiteError for any other failure.
    static SegmentSearch run(const std::string& expression, Connection& connection, const QueryBudget& budget);
};

} // namespace vellumo
