#include "ask/AskQueries.h"

#include "database/SQLiteError.h"

#include "AskIndexFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::AskIndex;

namespace {

AskPlan plan(AskIntent intent, AskFilter filter = {})
{
    return AskPlan{intent, std::move(filter)};
}

} // namespace

struct AskQueriesTest : ::testing::Test {
    AskIndex index;
};

TEST_F(AskQueriesTest, EmptyArchiveGivesEmptyListsAndEmptyStatistics)
{
    for (AskIntent intent : {AskIntent::meetings, AskIntent::digest, AskIntent::actions, AskIntent::utterances}) {
        AskResult result = AskQueries::results(plan(intent), *index.db);
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(result.total(), 0);
        EXPECT_EQ(result.kind(), intent);
    }
    AskResult stats = AskQueries::results(plan(AskIntent::stats), *index.db);
    ASSERT_NE(stats.as<AskResult::Stats>(), nullptr);
    EXPECT_EQ(stats.as<AskResult::Stats>()->stats, AskStats{});

    // A filter that matches nothing in a filled archive: the same.
    index.meeting("m1", AskIndex::day(1));
    AskFilter none{{}, {}, {"missing"}, {}, std::nullopt};
    EXPECT_EQ(AskQueries::results(plan(AskIntent::stats, none), *index.db), AskResult(AskResult::Stats{}));
    EXPECT_EQ(AskQueries::results(plan(AskIntent::meetings, none), *index.db), AskResult(AskResult::Meetings{}));
}

TEST_F(AskQueriesTest, ListsTheNewestFiftyAndCountsEveryMatch)
{
    for (int i = 0; i < 120; ++i) {
        std::string id = fmt::format("m{:03}", i);
        index.meeting(id, AskIndex::day(1) + i * 3600);
        index.summary(id, std::nullopt, "Summary.", {{"act " + id, std::nullopt}});
    }
    AskResult meetings = AskQueries::results(plan(AskIntent::meetings), *index.db);
    const auto* briefs = meetings.as<AskResult::Meetings>();
    ASSERT_NE(briefs, nullptr);
    ASSERT_EQ(briefs->briefs.size(), 50u);
    EXPECT_EQ(briefs->total, 120);
    EXPECT_EQ(briefs->briefs.front().id, "m119");
    EXPECT_EQ(briefs->briefs.back().id, "m070");

    AskResult digest = AskQueries::results(plan(AskIntent::digest), *index.db);
    ASSERT_NE(digest.as<AskResult::Digest>(), nullptr);
    EXPECT_EQ(digest.recordCount(), 50);
    EXPECT_EQ(digest.total(), 120);
    EXPECT_TRUE(digest.as<AskResult::Digest>()->digests.front().summary.has_value());

    // More action items counted than listed: the count is not capped by the list.
    AskResult actions = AskQueries::results(plan(AskIntent::actions), *index.db);
    EXPECT_EQ(actions.recordCount(), 50);
    EXPECT_EQ(actions.total(), 120);
}

TEST_F(AskQueriesTest, ActionIdsRunOnAcrossMeetingsNewestFirst)
{
    index.meeting("older", AskIndex::day(1));
    index.meeting("bare", AskIndex::day(2));
    index.meeting("newer", AskIndex::day(3));
    index.summary("newer", "Plan", "S", {{"one", "Ann"}, {"two", std::nullopt}, {"three", "Bob"}});
    index.summary("older", std::nullopt, "S", {{"four", std::nullopt}});

    AskResult result = AskQueries::results(plan(AskIntent::actions), *index.db);
    const auto* rows = result.as<AskResult::Actions>();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rows.size(), 4u);
    EXPECT_EQ(rows->total, 4);
    EXPECT_EQ(rows->rows[0].id, 0);
    EXPECT_EQ(rows->rows[0].text, "one");
    EXPECT_EQ(rows->rows[0].owner, "Ann");
    EXPECT_EQ(rows->rows[0].meeting.title, "Plan");
    EXPECT_EQ(rows->rows[1].owner, std::nullopt);
    EXPECT_EQ(rows->rows[3].id, 3);
    EXPECT_EQ(rows->rows[3].text, "four");
    EXPECT_EQ(rows->rows[3].meeting.id, "older");
}

TEST_F(AskQueriesTest, StatsCountPeopleOncePerMeetingWithWholeMeetingSeconds)
{
    index.speaker("zed", "Zed");
    index.speaker("ann", "Ann");
    index.speaker("bob", "Bob");
    index.meeting("m1", AskIndex::day(1), 3600);
    index.meeting("m2", AskIndex::day(4), 600);
    index.meeting("m3", AskIndex::day(9), 1200);
    index.participation("m1", "system_0", "ann", 100);
    index.participation("m1", "system_1", "ann", 200); // two labels, one meeting
    index.participation("m1", "system_2", std::nullopt, 50);
    index.participation("m2", "system_0", "zed", 10);
    index.participation("m3", "system_0", "bob", 10);
    index.participation("m3", "system_1", "zed", 10);

    AskResult result = AskQueries::results(plan(AskIntent::stats), *index.db);
    const auto* stats = result.as<AskResult::Stats>();
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->stats.meetings, 3);
    EXPECT_EQ(stats->stats.totalSeconds, 5400);
    EXPECT_EQ(stats->stats.range, (DateRange{AskIndex::at(AskIndex::day(1)), AskIndex::at(AskIndex::day(9))}));
    EXPECT_EQ(stats->stats.people, (std::vector<AskStats::Person>{{"zed", "Zed", 2, 1800}, {"ann", "Ann", 1, 3600}, {"bob", "Bob", 1, 1200}}));

    // Under a speaker filter only that person's meetings count.
    AskStats filtered = AskQueries::stats(plan(AskIntent::stats, {{}, {"zed"}, {}, {}, std::nullopt}).meetingQuery(), *index.db);
    EXPECT_EQ(filtered.meetings, 2);
    EXPECT_EQ(filtered.totalSeconds, 1800);
    EXPECT_EQ(filtered.range, (DateRange{AskIndex::at(AskIndex::day(4)), AskIndex::at(AskIndex::day(9))}));

    // The same order on every run.
    EXPECT_EQ(AskQueries::results(plan(AskIntent::stats), *index.db), result);
}

TEST_F(AskQueriesTest, SeriesInputsTakeOwnTitleThenSummaryTitle)
{
    index.meeting("b", AskIndex::day(2), 60, "Own");
    index.meeting("a", AskIndex::day(2));
    index.meeting("c", AskIndex::day(1));
    index.summary("b", "Summary title");
    index.summary("a", "From summary");
    auto inputs = AskQueries::seriesInputs(*index.db);
    EXPECT_EQ(inputs, (std::vector<MeetingSeries::Input>{{"a", AskIndex::at(AskIndex::day(2)), "From summary"},
                                                         {"b", AskIndex::at(AskIndex::day(2)), "Own"},
                                                         {"c", AskIndex::at(AskIndex::day(1)), std::nullopt}}));
}

TEST_F(AskQueriesTest, TranscriptReadsEveryOriginalLineOldestFirst)
{
    index.meeting("m1", AskIndex::day(1), 600, "Design");
    index.summary("m1", std::nullopt, "We met.");
    index.speaker("ann", "Ann");
    index.participation("m1", "system_0", "ann");
    index.segment("m1", 1, "system_0", 5000, 6000, "second");
    index.segment("m1", 0, "system_0", 0, 1000, "first");
    index.segment("m1", 0, "system_0", 0, 1000, "corrected first", "corrected");

    AskQueries::MeetingTranscript transcript = AskQueries::transcript("m1", *index.db);
    EXPECT_EQ(transcript.meeting.id, "m1");
    EXPECT_EQ(transcript.meeting.participants, std::vector<std::string>{"Ann"});
    ASSERT_TRUE(transcript.summary.has_value());
    EXPECT_EQ(transcript.summary->text, "We met.");
    ASSERT_EQ(transcript.lines.size(), 2u);
    EXPECT_EQ(transcript.lines[0].text, "first");
    EXPECT_EQ(transcript.lines[0].speakerName, "Ann");
    EXPECT_EQ(transcript.lines[1].text, "second");

    try {
        AskQueries::transcript("nope", *index.db);
        FAIL() << "no error";
    } catch (const AskQueries::TranscriptError& error) {
        EXPECT_EQ(error, AskQueries::TranscriptError::meetingNotFound("nope"));
        EXPECT_EQ(error.meetingID(), "nope");
    }
}

TEST_F(AskQueriesTest, UtterancesMatchByWordsAndUserTextStaysText)
{
    index.meeting("m1", AskIndex::day(1));
    index.segment("m1", 0, "system_0", 0, 1000, "the budget is late");
    index.segment("m1", 1, "system_0", 1000, 2000, "nothing here");
    index.segment("m1", 2, "system_0", 2000, 3000, "budget again");

    AskResult found = AskQueries::results(plan(AskIntent::utterances, {{"budget"}, {}, {}, {}, std::nullopt}), *index.db);
    EXPECT_EQ(found.recordCount(), 2);
    EXPECT_EQ(found.total(), 2);

    // Quotes, operators and column filters in the question are words, not query syntax.
    for (const char* text : {"budget\" OR nothing", "text:budget", "budget*", "NEAR(budget here)", "\""}) {
        AskResult result;
        EXPECT_NO_THROW(result = AskQueries::results(plan(AskIntent::utterances, {{text}, {}, {}, {}, std::nullopt}), *index.db)) << text;
        EXPECT_LE(result.recordCount(), 2) << text;
    }
}

TEST_F(AskQueriesTest, FailingStatementThrows)
{
    index.db->execute("DROP TABLE action_items");
    EXPECT_THROW(AskQueries::results(plan(AskIntent::actions), *index.db), SQLiteError);
}
