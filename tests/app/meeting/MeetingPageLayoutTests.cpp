#include "meeting/MeetingCopy.h"
#include "meeting/MeetingPageLayout.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

TEST(MeetingPageLayout, TheHeaderFoldsPastItsTitleAndUnfoldsOnlyWellBelowIt)
{
    struct Case {
        const char* name;
        bool collapsed;
        double offset;
        double identity;
        bool renaming;
        bool screenReader;
        bool expected;
    };
    const std::vector<Case> cases{
        {"noIdentityNeverFolds", false, 5000, 0, false, false, false},
        {"tooSmallNeverFolds", false, 5000, 19, false, false, false},
        {"foldsAtTheThreshold", false, 48, 20, false, false, true},
        {"notJustBefore", false, 47.9, 20, false, false, false},
        {"staysFoldedAboveTheLowerThreshold", true, 24, 20, false, false, true},
        {"unfoldsBelowIt", true, 23.9, 20, false, false, false},
        {"renamingKeepsItOpen", true, 500, 40, true, false, false},
        {"screenReaderKeepsItOpen", false, 500, 40, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingPageLayout::headerCollapsed(c.collapsed, c.offset, c.identity, c.renaming, c.screenReader),
                  c.expected);
    }
    EXPECT_EQ(MeetingPageLayout::bodyTopPadding(true, 40), 68);
    EXPECT_EQ(MeetingPageLayout::bodyTopPadding(false, 40), 0);
    EXPECT_EQ(MeetingPageLayout::bodyTopPadding(true, 0), 0);
}

TEST(MeetingPageLayout, RowsAboveTheBody)
{
    EXPECT_FALSE(MeetingPageLayout::showsProgressRow(true, SessionStatus::pending));
    EXPECT_TRUE(MeetingPageLayout::showsProgressRow(true, SessionStatus::done));
    EXPECT_FALSE(MeetingPageLayout::showsProgressRow(false, SessionStatus::done));
    EXPECT_TRUE(MeetingPageLayout::showsTape(MeetingDetailMode::timeline, false));
    EXPECT_FALSE(MeetingPageLayout::showsTape(MeetingDetailMode::timeline, true));
    for (auto mode : {MeetingDetailMode::summary, MeetingDetailMode::email, MeetingDetailMode::minutes})
        EXPECT_FALSE(MeetingPageLayout::showsTape(mode, false));
}

TEST(TranscriptStateContent, EachStateShowsOneBlockWithAtMostOneAction)
{
    using S = TranscriptPresentation::State;
    using K = TranscriptStateContent::Kind;
    using A = TranscriptStateContent::Action;
    const SessionActivity activity{"meeting", SessionActivity::Pipeline::transcription,
                                   SessionActivity::Stage::transcribing("mic", 1, 4), 0.25};
    struct Case {
        const char* name;
        S state;
        K kind;
        std::string tone;
        std::string title;
        A action;
        bool log;
    };
    const std::vector<Case> cases{
        {"working", S{S::Working{activity}}, K::progress, "", "", A::none, false},
        {"failed", S{S::Failed{"line one\nline two"}}, K::banner, "error", ui::MeetingCopy::stateFailedTitle(), A::retry, true},
        {"failedWithoutLog", S{S::Failed{""}}, K::banner, "error", ui::MeetingCopy::stateFailedTitle(), A::retry, true},
        {"waiting", S{S::Waiting{}}, K::banner, "info", ui::MeetingCopy::stateWaitingTitle(), A::none, false},
        {"disabled", S{S::Disabled{}}, K::banner, "info", ui::MeetingCopy::stateNotTranscribedTitle(), A::openSettings, false},
        {"cancelled", S{S::Cancelled{}}, K::banner, "info", ui::MeetingCopy::stateStoppedTitle(), A::retry, false},
        {"loading", S{S::Loading{}}, K::loading, "", ui::MeetingCopy::loadingTitle(), A::none, false},
        {"undecodable", S{S::Undecodable{}}, K::banner, "error", ui::MeetingCopy::stateUnreadableTitle(), A::reveal, false},
        {"ready", S{S::Ready{}}, K::none, "", "", A::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = TranscriptStateContent::make(c.state);
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.tone, c.tone);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.action, c.action);
        EXPECT_EQ(content.showsLog, c.log);
    }
    EXPECT_EQ(TranscriptStateContent::make(S{S::Failed{"a\nb"}}).log, "a\nb");
}

} // namespace
} // namespace vellumo
