/*
 * Builds small fixed inputs so that tests can compare against literal dates and texts. The
 * builders return new values, so a test may change its own copy, and they agree on ids such as m1
 * and spkr_a. Only PinnedLocale reaches outside its own values, through environment variables, so
 * it must be a named local that lives as long as texts are being formatted.
 */
#pragma once

// Shared values of the Ask engine tests: a planning context in a fixed calendar,
// records, and a pinned formatting locale.

#include "ask/AskContext.h"
#include "ask/AskResult.h"

#include "TestSupport.h"

#include <chrono>
#include <optional>
#include <string>

namespace vellumo::test {

inline SystemTime utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours{hour} + minutes{minute} +
           seconds{second};
}

// Dates and lists read as in British English, so "dMMM" texts are "3 Mar".
struct PinnedLocale {
    ScopedEnv all{"LC_ALL", std::string("en_GB.UTF-8")};
    // gettext prefers LANGUAGE over LC_ALL when it chooses a language, so it is given no value
    // here.
    ScopedEnv language{"LANGUAGE", std::nullopt};
    ScopedEnv zone{"TZ", std::string("UTC")};
};

inline AskContext::Speaker selfSpeaker() { return {"spkr_me", "Dana", true}; }

// Wednesday 12 March 2025 in UTC, weeks from Monday: two meetings, one series, two people.
inline AskContext sampleContext()
{
    AskContext context;
    context.speakers = {selfSpeaker(), {"spkr_a", "Ann", false}};
    // The durations stop one second short of an hour and of a minute, where rounding would show.
    // The second meeting has neither title nor participants.
    context.meetings = {
        {"m2", utc(2025, 3, 11, 10), std::string("Weekly Sync"), 3599, {"Dana", "Ann"}, true},
        {"m1", utc(2025, 3, 4, 9), std::nullopt, 59, {}, false},
    };
    context.today = utc(2025, 3, 12, 14);
    MeetingSeries::Series series;
    series.id = "weekly sync";
    series.name = "Weekly Sync";
    // Only m2 is also listed among the meetings above; the older two are known by id alone.
    series.meetingIDs = {"m2", "mOld1", "mOld0"};
    series.cadence = MeetingSeries::Cadence::weekly;
    series.latest = utc(2025, 3, 11, 10);
    context.series = {series};
    context.calendar = AskCalendar{"UTC", 2};
    return context;
}

inline MeetingBrief brief(std::string id, std::optional<std::string> title, SystemTime startedAt = utc(2025, 3, 4, 9),
                          std::int64_t seconds = 1800, std::vector<std::string> participants = {})
{
    MeetingBrief b;
    // The id is copied, not moved, because the folder name on the next line needs it too.
    b.id = id;
    b.folder = "folder-" + id;
    b.title = std::move(title);
    b.startedAt = startedAt;
    b.durationSeconds = seconds;
    b.participants = std::move(participants);
    return b;
}

inline Utterance spoken(std::string meeting, std::int64_t startMs, std::string text, std::optional<std::string> speakerID = std::nullopt,
                        std::optional<std::string> speakerName = std::nullopt)
{
    Utterance u;
    u.meetingID = meeting;
    u.meetingFolder = "folder-" + meeting;
    u.meetingTitle = "Review";
    u.label = "them-1";
    u.speakerID = std::move(speakerID);
    u.speakerName = std::move(speakerName);
    u.startMs = startMs;
    // Each line lasts one second: a start of 5 gives an end of 1005.
    u.endMs = startMs + 1000;
    u.text = std::move(text);
    return u;
}

} // namespace vellumo::test
