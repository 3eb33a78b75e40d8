#pragma once

#include "library/Calendar.h"
#include "meetings/MeetingOverlay.h"
#include "meetings/NamedFiling.h"
#include "sessions/MeetingGroup.h"
#include "sessions/Session.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One row of the meetings list.
struct MeetingListItem {
    std::string id; // the session folder's name
    std::filesystem::path url;
    std::string title;
    bool isUntitled = false;
    std::string time; // start time of day; empty without a start
    std::string duration;
    std::optional<SystemTime> startedAt;
    SessionStatus status = SessionStatus::pending;
    bool hasTranscript = false;
    bool hasSummary = false;
    std::optional<NamedFiling> group;
    std::vector<std::string> participants; // names, most speech first
    // False while the overlay does not hold the meeting: `participants` is then
    // empty because nothing is known, not because nobody was named.
    bool participantsAreKnown = false;
    // Why the meeting's folder cannot be read, in the user's words; empty when it can. Such a
    // row is titled by its folder and does not open.
    std::string problem;

    bool operator==(const MeetingListItem&) const = default;

    // One row per session, in the sessions' order. Times of day are shown in
    // the calendar's zone, in the locale's clock.
    static std::vector<MeetingListItem> build(const std::vector<Session>& sessions, MeetingOverlay::Phase phase,
                                              const std::map<std::string, std::vector<Participant>>& participants,
                                              const std::vector<MeetingGroup>& groups, const std::string& localeTag,
                                              const Calendar& calendar);

    // Gives each row the participants the overlay holds for its meeting, as `build` does: the
    // rows of an archive that did not change but for the participants are kept, not made again.
    static void applyParticipants(std::vector<MeetingListItem>& rows, MeetingOverlay::Phase phase,
                                  const std::map<std::string, std::vector<Participant>>& participants);

    struct RowTitle {
        std::string title;
        bool isUntitled = false;
        bool operator==(const RowTitle&) const = default;
    };
    // The title when present and not empty (blanks count as present); else the
    // untitled word, followed by the start time when there is one. `timeText`
    // is the start as the row shows it.
    static RowTitle rowTitle(const std::optional<std::string>& title, const std::optional<std::string>& timeText);
    static RowTitle rowTitle(const std::optional<std::string>& title, const std::optional<SystemTime>& start,
                             const std::string& localeTag, const Calendar& calendar);

    // Named participants, most speech first (ties by name, then given order),
    // one name per person: bound labels by speaker id, unbound ones by name.
    static std::vector<std::string> participantNames(const std::vector<Participant>& participants);

    // "m:ss" below an hour, else "h:mm:ss", in ASCII digits.
    static std::string durationText(long long durationSeconds);
};

} // namespace vellumo
