#pragma once

#include "ask/AskResultPresentation.h"

#include "ask/AskResult.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellumo {

// One record of an answer as its row shows it, with what activating it opens.
struct AskResultRow {
    enum class Kind { meeting, digest, line, action };

    Kind kind = Kind::meeting;
    bool available = true;
    std::string accessibilityLabel;
    TranscriptFocusSeed seed;

    // meeting; digest and action rows use the title
    std::string title;
    std::string date;
    std::string duration;
    std::vector<std::string> participants;
    bool summarised = false;
    std::optional<std::string> unavailableNote;

    // digest: the meta line (with the deleted-meeting note), the summary or the not-summarised
    // text, the topics shown and the hidden count's text
    std::string meta;
    std::optional<std::string> summary;
    std::vector<std::string> topics;
    std::optional<std::string> hiddenTopics;

    // line: time, speaker (with meeting and note) and text; action: text and meta
    std::string time;
    std::string speaker;
    std::string text;

    bool operator==(const AskResultRow&) const = default;
};

// What the records part of a landed turn draws for its result.
struct AskResultBlock {
    enum class Kind { nothingMatched, list, stats, transcript };

    Kind kind = Kind::nothingMatched;
    std::vector<AskResultRow> rows;      // list, transcript: every record, in the result's order
    std::optional<AskResultRow> meeting; // transcript: the meeting read whole
    std::string linesText;               // transcript: how many lines it holds
    std::optional<AskStatsPresentation> stats;

    bool operator==(const AskResultBlock&) const = default;

    // `folders` are the session folders that exist; none: every meeting counts as existing.
    static AskResultBlock of(const AskResult& result, const std::optional<std::set<std::string>>& folders,
                             const std::string& locale, const std::string& timeZone);
};

} // namespace vellumo
