#include "meeting/TranscriptPresentation.h"

#include <gtest/gtest.h>

using namespace vellumo;
using State = TranscriptPresentation::State;

TEST(TranscriptPresentation, PaneStateFollowsStatusLoadAndActivity)
{
    SessionActivity activity{"s", SessionActivity::Pipeline::transcription, SessionActivity::Stage::queued(1), {}};
    struct Case {
        SessionStatus status;
        bool withActivity, enabled, loaded, document, reloading;
        State expected;
    } cases[] = {
        {SessionStatus::failed, true, true, true, true, true, {State::Failed{"tail"}}},
        {SessionStatus::cancelled, false, true, true, true, false, {State::Cancelled{}}},
        {SessionStatus::done, false, true, false, false, false, {State::Loading{}}},
        {SessionStatus::done, false, true, true, true, true, {State::Ready{}}},
        {SessionStatus::done, false, true, true, false, true, {State::Loading{}}},
        {SessionStatus::done, false, true, true, false, false, {State::Undecodable{}}},
        {SessionStatus::pending, true, false, false, false, true, {State::Working{activity}}},
        {SessionStatus::pending, false, true, false, false, true, {State::Loading{}}},
        {SessionStatus::pending, false, true, true, false, false, {State::Waiting{}}},
        {SessionStatus::pending, false, false, true, false, false, {State::Disabled{}}},
    };
    for (const auto& c : cases) {
        auto state = TranscriptPresentation::make(c.status, c.withActivity ? std::optional(activity) : std::nullopt,
                                                  c.enabled, c.loaded, c.document, "tail", c.reloading);
        EXPECT_EQ(state, c.expected) << toString(c.status) << " case " << (&c - cases);
    }
    EXPECT_NE(State{State::Failed{"a"}}, State{State::Failed{"b"}});
}
