#pragma once

#include "meetings/MeetingListModel.h"
#include "meetings/MeetingRowJob.h"
#include "meetings/MeetingSection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellumo {

// The job a listed meeting's row shows, and whether the row offers to cancel it.
struct MeetingEntryJob {
    MeetingRowJob job;
    bool hasCancel = false;
    // The job waits its turn, or for power or a model, and nothing of it runs.
    bool waiting = false;
    bool operator==(const MeetingEntryJob&) const = default;
};

// One entry of the meetings list: a meeting row under its day, with the evidence of a search
// hit when there is one. An entry is a few words (the meeting, its hit, its day, its running
// job) and a fingerprint of everything its row shows but the job, so that two readings are
// compared without making a single row's texts: equal fingerprints, equal rows.
struct MeetingEntry {
    // The model's row and hit, read only while the model still holds them.
    const MeetingListItem* item = nullptr;
    const MeetingSearchHit* hit = nullptr;
    std::size_t section = 0; // the place of its day among the reading's days
    std::uint64_t fingerprint = 0;
    std::optional<MeetingEntryJob> job;
    // Entries are compared without reading the model's rows, which may be gone already.
    bool operator==(const MeetingEntry& other) const { return fingerprint == other.fingerprint && job == other.job; }
};

// A day of the list as a reading found it; its heading is named when a row under it is shown.
struct MeetingEntryDay {
    std::optional<SystemTime> day; // none for the rows without a start
    std::size_t count = 0;
};

// Reads the list model's rows into entries by day. What each listed meeting's own fields sum
// to is kept while the model keeps its rows: a keystroke lists the same rows again, and a list
// of ten thousand meetings is then summed by lookups.
class MeetingEntries {
public:
    struct Reading {
        std::vector<MeetingEntry> entries;
        std::vector<MeetingEntryDay> days;
    };
    // The job of a meeting that has one (`withJobs` names them).
    using JobOf = std::function<std::optional<MeetingEntryJob>(const std::string& meeting)>;

    // `items` are the rows the model lists now (none while they load); `searching` gives each
    // its hit.
    Reading read(const MeetingListModel& model, const MeetingListModel::Derived& derived, const MeetingListModel::Rows* items,
                 bool searching, SystemTime now, MeetingSection::Grouping& grouping, const std::set<std::string>& withJobs,
                 const JobOf& jobOf);
    // Whether the entries of the last reading point into the rows the model holds now.
    bool isCurrent(const MeetingListModel& model) const;

private:
    std::pair<std::int64_t, std::int64_t> versions_{-1, -1};
    std::vector<std::optional<std::uint64_t>> itemSums_;
};

// Which rows a job update reads again: only a meeting that has a job now or had one at the
// last look can have changed, so a progress tick costs the running jobs, not the list's length.
class MeetingEntryJobs {
public:
    // After a reading of every entry: the rows show the jobs of `withJobs`, and may have moved.
    void shown(std::set<std::string> withJobs);
    // The places of the entries whose job may have changed now that `withJobs` have one, each
    // with its meeting. None while the entries no longer point into the model's rows: the
    // reading to come lists every job anew.
    std::vector<std::pair<std::size_t, std::string>> touched(std::set<std::string> withJobs,
                                                             const std::vector<MeetingEntry>& entries, bool current);

private:
    std::set<std::string> meetings_;
    // Where each meeting's entry is, made on the first update after a reading.
    std::optional<std::unordered_map<std::string, std::size_t>> placeOf_;
};

} // namespace vellumo
