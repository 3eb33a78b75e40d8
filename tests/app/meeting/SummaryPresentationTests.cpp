#include "meeting/SummaryPresentation.h"

#include <gtest/gtest.h>

using namespace vellumo;
using P = SummaryPresentation;
using Stage = SessionActivity::Stage;

namespace {

MeetingSummary summaryOf(std::int64_t segments, std::optional<std::int64_t> failed,
                         std::optional<SpeakerNames> names = std::nullopt)
{
    MeetingSummary s;
    s.createdAt = "2026-03-05T14:07:33Z";
    s.summary = "S";
    s.sourceSegments = segments;
    s.failedChunks = failed;
    s.speakerNames = std::move(names);
    return s;
}

SessionActivity activity(Stage stage) { return {"2026.03.05-1400", SessionActivity::Pipeline::summary, stage, 0.5}; }

} // namespace

TEST(SummaryPresentation, TheFirstRuleThatAppliesDecides)
{
    const SpeakerNames now{{"me", "Ana"}};
    const SpeakerNames before{{"me", "Anna"}};
    const auto failure = P::Unavailability::ordinary("the model was busy");
    const MeetingSummary fine = summaryOf(120, 0, now);
    struct Case {
        const char* name;
        std::optional<MeetingSummary> summary;
        std::optional<P::Unavailability> failure;
        std::optional<SessionActivity> activity;
        bool reloading;
        P::State expected;
    } cases[] = {
        {"activity wins", fine, failure, activity(Stage::summarizingChunk(2, 5)), true,
         P::Running{activity(Stage::summarizingChunk(2, 5)), 2, 5, false}},
        {"reducing", std::nullopt, std::nullopt, activity(Stage::reducing()), false,
         P::Running{activity(Stage::reducing()), std::nullopt, std::nullopt, true}},
        {"preparing", std::nullopt, std::nullopt, activity(Stage::preparingModel()), false,
         P::Running{activity(Stage::preparingModel()), std::nullopt, std::nullopt, false}},
        {"loading beats failure", std::nullopt, failure, std::nullopt, true, P::Loading{}},
        {"unavailable", std::nullopt, failure, std::nullopt, false, P::Unavailable{failure}},
        {"absent", std::nullopt, std::nullopt, std::nullopt, false, P::Absent{}},
        {"after failure", fine, failure, std::nullopt, false, P::PresentAfterFailure{fine, "the model was busy"}},
        {"stale beats incomplete and names", summaryOf(120, 2, before), std::nullopt, std::nullopt, false,
         P::Stale{summaryOf(120, 2, before)}},
        {"incomplete beats names", summaryOf(118, 1, before), std::nullopt, std::nullopt, false,
         P::Incomplete{summaryOf(118, 1, before), 1}},
        {"names changed", summaryOf(118, 0, before), std::nullopt, std::nullopt, false,
         P::NamesChanged{summaryOf(118, 0, before)}},
        {"no stored names", summaryOf(118, std::nullopt), std::nullopt, std::nullopt, false,
         P::Present{summaryOf(118, std::nullopt)}},
        {"equal names", summaryOf(118, 0, now), std::nullopt, std::nullopt, true, P::Present{summaryOf(118, 0, now)}},
    };
    for (const auto& c : cases) {
        std::int64_t segments = c.name == std::string("stale beats incomplete and names") ? 118 : c.summary ? c.summary->sourceSegments : 0;
        EXPECT_EQ(P::state(c.summary, c.failure, c.activity, segments, now, c.reloading), c.expected) << c.name;
    }
    EXPECT_EQ(P::state(summaryOf(118, 0, before), std::nullopt, std::nullopt, 118, std::nullopt, false),
              P::State(P::Present{summaryOf(118, 0, before)}));
}

TEST(SummaryPresentation, MessagesComeFromTheReason)
{
    EXPECT_EQ(P::Unavailability::ordinary("exact text %@").message(), "exact text %@");
    HelperError notPaired = HelperError::notPaired();
    EXPECT_EQ(P::Unavailability::helperUnavailable(notPaired).message(), std::string(notPaired.what()));
    for (auto reason : {P::Unavailability::Simple::emptyTranscript, P::Unavailability::Simple::modelNotDownloaded,
                        P::Unavailability::Simple::unsupportedHardware, P::Unavailability::Simple::noReadableParts,
                        P::Unavailability::Simple::unusableOutput}) {
        std::string text = P::Unavailability::simple(reason).message();
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("summary.unavailable."), std::string::npos) << "the key resolves to text";
    }
}
