#include "meetings/MeetingEntries.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace meeting_entry_jobs_tests {

// Entries over rows the test holds, one per meeting id.
struct Listed {
    std::vector<MeetingListItem> items;
    std::vector<MeetingEntry> entries;
    explicit Listed(std::vector<std::string> ids)
    {
        for (auto& id : ids) {
            MeetingListItem item;
            item.id = std::move(id);
            items.push_back(std::move(item));
        }
        for (const auto& item : items) entries.push_back(MeetingEntry{&item, nullptr, 0, 0, std::nullopt});
    }
};

using Touched = std::vector<std::pair<std::size_t, std::string>>;

// A job update reads again the rows of meetings with a job now or at the last look, and no other.
TEST(MeetingEntryJobs, AnUpdateTouchesTheRowsOfJobsNowAndAtTheLastLook)
{
    Listed listed({"a", "b", "c", "d"});
    MeetingEntryJobs jobs;
    jobs.shown({});
    struct Step {
        const char* name;
        std::set<std::string> withJobs;
        bool current;
        Touched touched;
    };
    const Step steps[] = {
        {"nothing runs", {}, true, {}},
        {"b starts", {"b"}, true, {{1, "b"}}},
        {"b moves on, d starts", {"b", "d"}, true, {{1, "b"}, {3, "d"}}},
        {"b ends", {"d"}, true, {{1, "b"}, {3, "d"}}},
        {"d alone", {"d"}, true, {{3, "d"}}},
        {"a job on a meeting not listed", {"d", "z"}, true, {{3, "d"}}},
        // The model has moved on: the next reading lists every job anew.
        {"rows gone stale", {"a"}, false, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(jobs.touched(step.withJobs, listed.entries, step.current), step.touched);
    }
}

TEST(MeetingEntryJobs, AfterAReadingTheRowsAreFoundAtTheirNewPlaces)
{
    Listed before({"a", "b", "c"});
    MeetingEntryJobs jobs;
    jobs.shown({});
    EXPECT_EQ(jobs.touched({"c"}, before.entries, true), (Touched{{2, "c"}}));
    // A new meeting came first; the reading showed the job of "c" already.
    Listed after({"n", "a", "b", "c"});
    jobs.shown({"c"});
    EXPECT_EQ(jobs.touched({"c"}, after.entries, true), (Touched{{3, "c"}}));
    EXPECT_EQ(jobs.touched({}, after.entries, true), (Touched{{3, "c"}})) << "the ended job is taken off its row";
    EXPECT_EQ(jobs.touched({}, after.entries, true), Touched{});
}

} // namespace meeting_entry_jobs_tests
} // namespace vellumo
