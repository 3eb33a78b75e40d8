#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// Recurring meetings found by their titles alone: a weekly sync or a daily
// stand-up usually keeps its title and appends a date or a number. Pure
// functions, callable from any thread.
struct MeetingSeries {
    using Date = std::chrono::system_clock::time_point;

    enum class Cadence { once, daily, weekly, biweekly, monthly, irregular };

    // One meeting considered for series detection.
    struct Input {
        std::string id;
        Date startedAt;
        std::optional<std::string> title;

        bool operator==(const Input&) const = default;
    };

    struct Series {
        std::string id;                     // the key every member's title gives
        std::string name;                   // the newest member's title, as it is
        std::vector<std::string> meetingIDs; // newest first, never empty
        Cadence cadence = Cadence::once;
        Date latest;                        // the newest member's start

        bool operator==(const Series&) const = default;
    };

    // The recurring series among the inputs (any order), newest series first,
    // at most `limit` of them.
    static std::vector<Series> detect(const std::vector<Input>& inputs, std::size_t limit);

    // The normalised title that members of one series share: lower-cased,
    // letters and numbers only, trailing numbers and month words dropped.
    // Nothing when no word is left.
    static std::optional<std::string> key(std::string_view title);

    // How often meetings at these starts (newest first) recur, from the median gap.
    static Cadence cadence(const std::vector<Date>& newestFirst);
};

} // namespace vellumo
