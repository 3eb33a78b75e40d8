#pragma once

#include "foundation/Iso8601.h"
#include "queries/MeetingSeries.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// The calendar a question's dates are read in: its time zone and the weekday
// its weeks start on.
struct AskCalendar {
    std::string timeZoneID; // e.g. "Europe/Berlin"; empty: the system's own
    int firstWeekday = 1;   // 1 = Sunday ... 7 = Saturday

    bool operator==(const AskCalendar&) const = default;
};

// What the Ask planner is told exists.
struct AskContext {
    struct Speaker {
        std::string id;
        std::string name;
        bool isSelf = false;

        bool operator==(const Speaker&) const = default;
    };

    struct Meeting {
        std::string id;
        SystemTime startedAt{};
        std::optional<std::string> title; // its own, else its summary's
        std::int64_t durationSeconds = 0;
        std::vector<std::string> participants; // names of bound labels, in label order
        bool hasSummary = false;

        bool operator==(const Meeting&) const = default;
    };

    std::vector<Speaker> speakers;
    std::vector<Meeting> meetings; // newest first
    SystemTime today{};
    std::vector<MeetingSeries::Series> series;
    AskCalendar calendar;

    bool operator==(const AskContext&) const = default;

    // The first speaker who is the user.
    std::optional<Speaker> selfSpeaker() const;
    // Exact identifier comparisons.
    bool containsSpeaker(std::string_view id) const;
    const Meeting* meeting(std::string_view id) const;
    bool containsMeeting(std::string_view id) const { return meeting(id) != nullptr; }
    // The name trimmed and lower-cased, matched against a series key or its lower-cased name.
    const MeetingSeries::Series* seriesNamed(std::string_view name) const;
    bool containsSeries(std::string_view name) const { return seriesNamed(name) != nullptr; }
};

// Lower case by the root locale's rules, for comparing names.
std::string askLowercased(std::string_view text);

} // namespace vellumo
