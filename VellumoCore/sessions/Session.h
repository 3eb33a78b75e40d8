#pragma once

#include "foundation/Iso8601.h"
#include "sessions/SessionStatus.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace vellumo {

// Which group a meeting is filed in, and who filed it: the user ("meeting.json") or
// the summariser's proposal ("summary.json").
struct GroupFiling {
    enum class Source { user, summariser };
    Source source = Source::user;
    std::string groupID;

    static GroupFiling user(std::string id) { return {Source::user, std::move(id)}; }
    static GroupFiling summariser(std::string id) { return {Source::summariser, std::move(id)}; }

    bool operator==(const GroupFiling&) const = default;
};

// One session folder as the rest of the system sees it.
struct Session {
    // The folder's name; unique under the root. Not the meeting identifier of "meta.json".
    std::string id;
    std::filesystem::path url;
    // Whole seconds from "meta.json"; 0 when it cannot be read.
    long long durationSeconds = 0;
    std::optional<SystemTime> startedAt;
    SessionStatus status = SessionStatus::pending;
    // The user's title, else the summariser's; never empty or padded.
    std::optional<std::string> title;
    std::optional<GroupFiling> filing;
    bool hasSummary = false;
    // Why the folder could not be looked into; empty when it could. Such a session shows no
    // start or length, and counts as failed, so that no work picks it up.
    std::error_code readError;

    std::optional<std::string> groupID() const
    {
        return filing ? std::optional<std::string>(filing->groupID) : std::nullopt;
    }

    // The session of a folder, or none when the folder holds no "meta.json". Never
    // fails: unreadable or malformed files only take away the values they would give. A
    // folder that may not be looked into is a session with `readError` set (and logged), not
    // a folder without one.
    static std::optional<Session> initFromFolder(const std::filesystem::path& folder);

    // Removes the folder and everything in it; throws std::system_error.
    void deleteFolder() const;

    // The title when present; else the start as day, abbreviated month, hour and minute
    // in the formatting locale (or `localeTag` when given) and the current time zone;
    // else the fallback (callers pass the folder name).
    static std::string displayTitle(const std::optional<std::string>& title, const std::optional<SystemTime>& start,
                                    const std::string& fallback, const std::string& localeTag = {});

    // The user's value, trimmed, when text remains (`user`); otherwise the automatic
    // value, asked for only then and trimmed likewise (`summariser`); otherwise none.
    static std::optional<GroupFiling> titleAndSource(const std::optional<std::string>& manual,
                                                     const std::function<std::optional<std::string>()>& automatic);

    bool operator==(const Session&) const = default;
};

} // namespace vellumo
