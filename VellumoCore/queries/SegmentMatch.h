#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vellumo {

class Connection;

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
    // Queries::phraseQuery, never raw user text. One statement: counting,
    // ranking and picking happen in SQLite. Throws SQLiteError.
    static std::map<std::string, SegmentMatch> matches(const std::string& expression, Connection& connection);
};

} // namespace vellumo
