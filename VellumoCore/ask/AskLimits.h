#pragma once

#include <cstdint>
#include <optional>

namespace vellumo {

enum class AskIntent;

// The fixed limits of Ask. Unlike the run's tunable parameters nothing
// overrides them; several tunables take their defaults from them.
struct AskLimits {
    // Meetings and series the planner is shown.
    static constexpr std::int64_t contextMeetings = 60;
    static constexpr std::int64_t contextSeries = 40;
    // Earlier turns the planner and the answering task see (the last ones).
    static constexpr std::int64_t planHistoryTurns = 6;
    static constexpr std::int64_t answerHistoryTurns = 3;
    // Share of the answer's character budget that earlier turns may take.
    static constexpr double historyShare = 0.25;
    // Row limit of the archive queries made from a plan.
    static constexpr std::int64_t recordLimit = 50;
    static constexpr std::int64_t seriesMeetingCap = 20;
    static constexpr std::int64_t textAlternates = 3;
    // Added to the answer limit when a widened note applies; also the base limit for meetings and statistics.
    static constexpr std::int64_t widenedNoteCharacters = 240;
    // The longest rendered transcript the whole-meeting rung may read.
    static constexpr std::int64_t wholeMeetingCharacters = 24000;
    static constexpr std::int64_t transcriptAnswerCharacters = 1200;

    // Base answer limit in characters by the kind of records.
    static std::int64_t answerCharacters(AskIntent intent);

    // Record count above which a plan that names no date, meeting or series is
    // too broad and planned again; none where size never triggers that.
    static std::optional<std::int64_t> tooBroadThreshold(AskIntent intent);
};

} // namespace vellumo
