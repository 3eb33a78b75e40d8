/*
 * Checks three small rules behind the draft panes: how a mail link is encoded and limited, how
 * tall and wide the placeholder lines are, and how activity reports are turned into a generation
 * number. The link and skeleton checks are plain calls with fixed answers. The activity test is a
 * sequence in which each report builds on the ones before it.
 */
#include "drafts/DraftSkeleton.h"
#include "drafts/MailLink.h"
#include "status/DraftActivityModel.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumo {
namespace {

// Spaces become %20 rather than "+", a line break becomes %0A, and "&", "?" and "#" are encoded so
// they cannot end a field early. "é" is encoded as its two UTF-8 bytes, and empty fields keep
// their names.
TEST(MailLink, EncodesEveryItemSoNoMailApplicationMisreadsIt)
{
    struct Row {
        const char* subject;
        const char* body;
        const char* url;
    } rows[] = {
        {"Budget", "1 + 1 = 2\nThanks", "mailto:?subject=Budget&body=1%20%2B%201%20%3D%202%0AThanks"},
        {"", "", "mailto:?subject=&body="},
        {"Q&A", "a?b#c", "mailto:?subject=Q%26A&body=a%3Fb%23c"},
        {"Café", "", "mailto:?subject=Caf%C3%A9&body="},
    };
    for (const auto& row : rows) EXPECT_EQ(mailtoURL(row.subject, row.body), std::optional<std::string>(row.url)) << row.url;
}

TEST(MailLink, ALinkLongerThanTheLimitIsRefused)
{
    const std::string prefix = "mailto:?subject=&body=";
    // The prefix is the link with both fields empty, 22 characters, so this body makes a link of
    // exactly the longest length.
    const std::string fits(longestMailLink - prefix.size(), 'x');
    ASSERT_TRUE(mailtoURL("", fits));
    EXPECT_EQ(mailtoURL("", fits)->size(), longestMailLink);
    EXPECT_FALSE(mailtoURL("", fits + "x"));
    // Encoding counts: one "+" takes three characters of the link.
    EXPECT_FALSE(mailtoURL("", fits.substr(2) + "+"));
}

TEST(DraftSkeleton, BlocksKeepTheirOwnHeightAndBulletsLeaveRoomForTheirDot)
{
    EXPECT_EQ(DraftSkeleton::blockHeight(DraftSkeleton::emailSubject()), 8);
    EXPECT_EQ(DraftSkeleton::blockHeight(DraftSkeleton::emailBody()), 228);
    EXPECT_EQ(DraftSkeleton::blockHeight(DraftSkeleton::minutes()), 234);
    EXPECT_EQ(DraftSkeleton::blockHeight({}), 0);
    EXPECT_EQ(DraftSkeleton::emailBody().size(), 12u);
    EXPECT_EQ(DraftSkeleton::minutes().size(), 12u);

    using Kind = DraftSkeletonLine::Kind;
    // Half of 413 is 206.5 for text, while the bullet gets 200, which is half of 413 - 13: those
    // 13 are left for the dot. At a width of 10 nothing remains, and the result stops at 0.
    EXPECT_DOUBLE_EQ(DraftSkeleton::barWidth({Kind::bullet, 0.5}, 413), 200);
    EXPECT_DOUBLE_EQ(DraftSkeleton::barWidth({Kind::text, 0.5}, 413), 206.5);
    EXPECT_DOUBLE_EQ(DraftSkeleton::barWidth({Kind::bullet, 0.5}, 10), 0) << "never below nothing";
    EXPECT_DOUBLE_EQ(DraftSkeleton::barWidth({Kind::gap, 0}, 413), 0);
}

// Each step: the report, what `update` says, and the generation afterwards.
TEST(DraftActivityModel, GenerationCountsEndingsAndTheLastEndingIsReported)
{
    using K = ShareDraftKind;
    DraftActivityModel model;
    int changes = 0;
    // Observing does not itself call the observer: the first step still expects 0 changes.
    model.writing.observe([&](const auto&) { ++changes; });
    struct Step {
        std::set<K> writing;
        const char* meeting;
        bool idleAgain;
        int generation;
        int changes;
    } steps[] = {
        {{}, "a", false, 0, 0},                     // nothing known: nothing changes
        {{K::email}, "a", false, 0, 1},             // a start does not count
        {{K::email, K::minutes}, "a", false, 0, 2}, // nor does adding a kind
        {{K::email, K::minutes}, "a", false, 0, 2}, // the same set again changes nothing
        {{K::minutes}, "b", false, 0, 3},
        {{K::minutes}, "a", false, 1, 4},           // e-mail ended for a
        {{}, "a", false, 2, 5},                     // b still writes
        {{}, "b", true, 3, 6},                      // the last one ends
        {{}, "b", false, 3, 6},
    };
    // A report replaces the set of its own meeting and leaves the others alone. When "a" drops to
    // nothing the generation rises to 2, but update() returns false because "b" is still writing;
    // the next report ends "b" and returns true. A repeated report changes neither number.
    for (const auto& step : steps) {
        EXPECT_EQ(model.update(step.writing, step.meeting), step.idleAgain) << step.meeting;
        EXPECT_EQ(model.generation(), step.generation) << step.meeting;
        EXPECT_EQ(changes, step.changes) << step.meeting;
    }
    // Meetings that have finished must not stay behind in the activity with empty sets.
    EXPECT_TRUE(model.writing().empty());
    EXPECT_TRUE(model.writingFor("a").empty());
}

} // namespace
} // namespace vellumo
