#pragma once

#include "ask/AskLimits.h"
#include "queries/QueryRecords.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// What kind of records a question fetches.
enum class AskIntent { meetings, digest, utterances, actions, stats };

inline constexpr std::array<AskIntent, 5> allAskIntents{AskIntent::meetings, AskIntent::digest, AskIntent::utterances,
                                                        AskIntent::actions, AskIntent::stats};

// "meetings", "digest", "utterances", "actions", "stats".
std::string_view askIntentText(AskIntent intent);
// Only an exact raw value matches.
std::optional<AskIntent> askIntentFromText(std::string_view text);

// What narrows the records of a plan. Lists compare element by element in order.
struct AskFilter {
    // Alternative phrases; a record matches one when it holds every word of it.
    std::vector<std::string> text;
    std::vector<std::string> speakerIDs;
    std::vector<std::string> meetingIDs;
    // Names of the recurring series the plan named, for display; their
    // meetings are already in meetingIDs, so the queries never read this.
    std::vector<std::string> seriesNames;
    // Both bounds inclusive, lower never after upper.
    std::optional<DateRange> dateRange;

    bool operator==(const AskFilter&) const = default;

    // A date range, a meeting or a series narrows; text and people do not.
    bool isNarrowed() const;
};

// One question before anything is fetched.
struct AskPlan {
    // Records an Ask query lists at most.
    static constexpr std::int64_t recordLimit = AskLimits::recordLimit;

    AskIntent intent = AskIntent::meetings;
    AskFilter filter;

    bool operator==(const AskPlan&) const = default;

    // The filter as a meeting query: no groups, no summary condition, the record limit.
    MeetingQuery meetingQuery() const;
    // The filter as a transcript query over the original transcript, in the given order.
    TranscriptQuery transcriptQuery(Order order) const;
};

} // namespace vellumo
