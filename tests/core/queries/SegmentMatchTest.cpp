/*
 * Checks the search that reduces matching transcript lines to one result per meeting, keyed by
 * folder. The fixture fills three meetings before each test, and search() follows the path from
 * typed text through phraseQuery to SegmentMatch::matches.
 */
#include "queries/Queries.h"
#include "queries/SegmentMatch.h"
#include "database/SQLiteError.h"

#include "QueriesTestArchive.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::QueriesTestArchive;

namespace {

struct SegmentMatches : ::testing::Test {
    QueriesTestArchive archive;

    void SetUp() override
    {
        archive.meeting("m1", 100);
        archive.segment("m1", 0, "S1", 4000, "budget review soon");
        archive.segment("m1", 1, "S2", 1000, "budget review again");
        // The words stand far apart, yet this line counts towards the three: they need to share a
        // line, not be adjacent.
        archive.segment("m1", 2, "S1", 9000, "budget then the long review of every single figure we have");
        archive.segment("m1", 3, "S2", 12000, "nothing here");

        archive.meeting("m2", 200);
        archive.segment("m2", 0, "S1", 0, "budget first");
        archive.segment("m2", 1, "S1", 3000, "review later");
        archive.segment("m2", 0, "S1", 0, "budget review fixed", "corrected");

        archive.meeting("m3", 300);
        archive.segment("m3", 0, "me", 500, "Budget Review, in short");
    }

    std::map<std::string, SegmentMatch> search(const std::string& text)
    {
        auto expression = Queries::phraseQuery(text);
        // Blank text gives no expression, so the search ends here with an empty map and runs no
        // statement.
        if (!expression)
            return {};
        return SegmentMatch::matches(*expression, archive.connection());
    }
};

TEST_F(SegmentMatches, CountsLinesAndPicksTheBestPerMeeting)
{
    auto matches = search("budget review");
    // m2 says both words only in different lines, or in its corrected transcript.
    ASSERT_EQ(matches.size(), 2u);
    ASSERT_TRUE(matches.count("folder-m1"));
    const SegmentMatch& m1 = matches.at("folder-m1");
    EXPECT_EQ(m1.lineCount, 3);
    // The two short lines rank alike; the one that starts first wins.
    EXPECT_EQ(m1, (SegmentMatch{3, "S2", 1000, 3000, "budget review again"}));
    EXPECT_EQ(matches.at("folder-m3"), (SegmentMatch{1, "me", 500, 2500, "Budget Review, in short"}));
}

TEST_F(SegmentMatches, SingleWordAndNoMatch)
{
    // Case is ignored. The corrected line of m2 adds nothing to its count.
    auto matches = search("BUDGET");
    EXPECT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches.at("folder-m2").lineCount, 1);
    EXPECT_TRUE(search("zebra").empty());
    EXPECT_TRUE(search("   ").empty());
}

TEST_F(SegmentMatches, FailingStatementIsThrown)
{
    archive.connection().execute("DROP TABLE segments_fts");
    EXPECT_THROW(SegmentMatch::matches("\"budget\"", archive.connection()), SQLiteError);
}

} // namespace
