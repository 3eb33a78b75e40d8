#include "ask/AskPanelPresentation.h"

#include "ask/AskCopy.h"
#include "common/CopyFormatting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellumo {
namespace ask_panel_tests {

using namespace std::chrono_literals;

const SystemTime t0 = SystemTime{} + std::chrono::hours(24 * 365 * 56);

AskSession session(std::string id, AskSessionState state, bool unseen = false, SystemTime updated = t0)
{
    AskSession s;
    s.id = std::move(id);
    s.state = std::move(state);
    s.hasUnseenAnswer = unseen;
    s.updatedAt = updated;
    return s;
}

AskQueueItem itemOf(std::string sessionID) { return {"ITEM", std::move(sessionID), "q", t0}; }

TEST(AskPillDisplayState, ReportsTheFirstAnsweringSessionElseTheUnseenAnswers)
{
    using S = AskPillDisplayState;
    const auto answering = [](std::string q, SystemTime start) { return AskSessionState::answering(std::move(q), start); };
    struct Case {
        const char* name;
        std::vector<AskSession> sessions;
        std::optional<AskQueueItem> inFlight;
        SystemTime now;
        S expected;
    };
    const std::vector<Case> cases{
        {"empty", {}, std::nullopt, t0, S::idle()},
        {"start in the future", {session("A", answering("why", t0 + 5s))}, std::nullopt, t0, S::answeringNow("why", 0, false)},
        {"59.9 s truncates", {session("A", answering("why", t0))}, std::nullopt, t0 + 59900ms, S::answeringNow("why", 59, false)},
        {"first answering wins",
         {session("A", answering("first", t0)), session("B", answering("second", t0))},
         std::nullopt,
         t0 + 3s,
         S::answeringNow("first", 3, false)},
        {"unseen counted across the list",
         {session("A", AskSessionState::answered(), true), session("B", AskSessionState::composing()),
          session("C", AskSessionState::answered(), true), session("D", AskSessionState::failed("q", "m"), true)},
         std::nullopt,
         t0,
         S::answeredCount(3)},
        {"in-flight queued session listed first stops the walk",
         {session("A", AskSessionState::queued("q", t0), true), session("B", answering("later", t0))},
         itemOf("A"),
         t0 + 10s,
         S::answeredCount(1)},
        {"in-flight queued session, nothing unseen",
         {session("A", AskSessionState::queued("q", t0)), session("B", answering("later", t0))},
         itemOf("A"),
         t0 + 10s,
         S::idle()},
        {"in-flight item of an unlisted session", {session("B", answering("later", t0))}, itemOf("Z"), t0 + 1s, S::answeringNow("later", 1, false)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::make(c.sessions, c.inFlight, c.now), c.expected) << c.name;
}

TEST(AskPillDisplayState, SlownessFollowsTheTypicalTimeWithAThirtySecondFloor)
{
    struct Case {
        std::optional<double> typical;
        bool forced;
        std::chrono::seconds elapsed;
        bool slow;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {std::nullopt, false, 10000s, false}, {std::nullopt, true, 0s, true}, {4.0, true, 0s, true},
        {4.0, false, 29s, false},             {4.0, false, 30s, true},        {20.0, false, 49s, false},
        {20.0, false, 50s, true},             {-3.0, false, 29s, false},      {-3.0, false, 30s, true},
        {nan, false, 29s, false},             {nan, false, 30s, true},
    };
    for (const auto& c : cases) {
        const std::vector<AskSession> sessions{session("A", AskSessionState::answering("q", t0))};
        const auto state = AskPillDisplayState::make(sessions, std::nullopt, t0 + c.elapsed, c.typical, c.forced);
        EXPECT_EQ(state.kind, AskPillDisplayState::Kind::answering);
        EXPECT_EQ(state.isSlow, c.slow) << (c.typical ? *c.typical : -1) << " " << c.elapsed.count();
    }
}

TEST(AskPanelFace, AnUnseenAnswerOutranksTheCurrentFaceWhichStaysWhileValid)
{
    using F = AskPanelFace;
    struct Case {
        const char* name;
        std::vector<AskSession> sessions;
        std::optional<F> current;
        F expected;
    };
    const std::vector<Case> cases{
        {"empty, no face", {}, std::nullopt, F::allQuestions()},
        {"empty, all questions", {}, F::allQuestions(), F::allQuestions()},
        {"newest unseen wins",
         {session("A", AskSessionState::answered(), true, t0), session("B", AskSessionState::answered(), true, t0 + 5s),
          session("C", AskSessionState::answered(), true, t0 + 1s)},
         std::nullopt,
         F::ofSession("B")},
        {"equal times: the earlier in the list",
         {session("A", AskSessionState::answered(), true, t0), session("B", AskSessionState::answered(), true, t0)},
         std::nullopt,
         F::ofSession("A")},
        {"composing face stays while composing", {session("A", AskSessionState::composing())}, F::composingSession("A"), F::composingSession("A")},
        {"composing face of a submitted session", {session("A", AskSessionState::queued("q", t0))}, F::composingSession("A"), F::allQuestions()},
        {"session face of a deleted session", {session("A", AskSessionState::answered())}, F::ofSession("GONE"), F::allQuestions()},
        {"session face stays whatever the state", {session("A", AskSessionState::failed("q", "m"))}, F::ofSession("A"), F::ofSession("A")},
        {"another session's unseen answer takes over",
         {session("A", AskSessionState::answered()), session("B", AskSessionState::answered(), true)},
         F::ofSession("A"),
         F::ofSession("B")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::decide(c.sessions, c.current), c.expected) << c.name;
}

TEST(AskSessionRows, LabelsFinishedStatesAndAges)
{
    using R = AskSessionRowState;
    EXPECT_EQ(R::queued(2).label(), ui::AskCopy::sessionQueued(2));
    EXPECT_NE(R::queued(2).label(), R::queued(3).label());
    EXPECT_EQ(R::answering(12).label(), ui::AskCopy::sessionAnswering(12));
    EXPECT_EQ(R::answered(3, 120).label(), ui::AskCopy::sessionSummary(3, 120));
    EXPECT_EQ(R::failed().label(), ui::AskCopy::sessionFailed());
    EXPECT_EQ(R::composing().label(), ui::AskCopy::sessionNewQuestion());
    for (const auto& [state, finished] : std::vector<std::pair<R, bool>>{
             {R::queued(1), false}, {R::answering(1), false}, {R::composing(), false}, {R::answered(1, 1), true}, {R::failed(), true}})
        EXPECT_EQ(state.isFinished(), finished) << static_cast<int>(state.kind);

    struct Age {
        std::chrono::milliseconds since;
        std::string expected;
    };
    const std::vector<Age> ages{
        {-5000ms, ui::AskCopy::sessionStartedNow()},
        {59900ms, ui::AskCopy::sessionStartedNow()},
        {60000ms, ui::AskCopy::sessionStartedAgo(ui::abbreviatedTimeSpan(60, ui::TimeUnit::minute))},
        {3599000ms, ui::AskCopy::sessionStartedAgo(ui::abbreviatedTimeSpan(3599, ui::TimeUnit::minute))},
        {3600000ms, ui::AskCopy::sessionStartedAgo(ui::abbreviatedTimeSpan(3600, ui::TimeUnit::hour))},
        {86400000ms, ui::AskCopy::sessionStartedAgo(ui::abbreviatedTimeSpan(86400, ui::TimeUnit::day))},
    };
    for (const auto& a : ages)
        EXPECT_EQ(AskRelativeTime::startedAgo(t0, t0 + a.since), a.expected) << a.since.count();
    EXPECT_NE(AskRelativeTime::startedAgo(t0, t0 + 60s), AskRelativeTime::startedAgo(t0, t0 + 3600s));

    EXPECT_EQ(AskRelativeTime::ago(-10), ui::AskCopy::now());
    EXPECT_EQ(AskRelativeTime::ago(59), ui::AskCopy::now());
    EXPECT_EQ(AskRelativeTime::ago(120), ui::abbreviatedTimeSpan(120, ui::TimeUnit::minute));
    EXPECT_NE(AskRelativeTime::ago(120).find('2'), std::string::npos);

    EXPECT_EQ(AskPanelLayout::panelWidth(900), 720);
    EXPECT_EQ(AskPanelLayout::panelWidth(500), 500);
    EXPECT_EQ(AskPanelLayout::maxHeight, AskPanelLayout::contentHeight + AskPanelLayout::topOverlap);
}

TEST(AskTurnPresentation, LandedTurnsThenTheOpenQuestion)
{
    using P = AskTurnPresentation;
    AskSession s = session("A", AskSessionState::composing());
    EXPECT_TRUE(P::turns(s).empty());

    AskTurn one;
    one.id = "1";
    one.question = "first";
    AskTurn two;
    two.id = "2";
    two.question = "second";
    s.conversation.turns = {one, two};

    s.state = AskSessionState::answering("third", t0);
    const auto answering = P::turns(s);
    ASSERT_EQ(answering.size(), 3u);
    EXPECT_EQ(answering[0].turn, one);
    EXPECT_EQ(answering[1].turn, two);
    EXPECT_EQ(answering[2], (P{P::Kind::thinking, std::nullopt, "third", {}}));

    s.state = AskSessionState::queued("third", t0);
    EXPECT_EQ(P::turns(s).back().kind, P::Kind::thinking);

    s.state = AskSessionState::failed("third", "The index is unavailable.");
    EXPECT_EQ(P::turns(s).back(), (P{P::Kind::failed, std::nullopt, "third", "The index is unavailable."}));

    s.state = AskSessionState::answered();
    EXPECT_EQ(P::turns(s).size(), 2u);
}

} // namespace tests
} // namespace vellumo
