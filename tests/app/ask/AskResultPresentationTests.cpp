#include "ask/AskResultPresentation.h"

#include "ask/AskCopy.h"

#include "Strings.h"
#include "sessions/Session.h"
#include "sessions/Transcript.h"

#include <gtest/gtest.h>

#include <set>

namespace vellumo {
namespace ask_result_tests {

using namespace std::chrono_literals;

// 2026-03-14 09:30:00 UTC
const SystemTime march14 = SystemTime{} + std::chrono::seconds(1773480600);

MeetingBrief brief(std::optional<std::string> title)
{
    MeetingBrief b;
    b.id = "M1";
    b.folder = "2026-03-14-0930";
    b.title = std::move(title);
    b.startedAt = march14;
    return b;
}

TEST(AskResultPresentation, ShapesExamplesAndMeetingTexts)
{
    struct Case {
        AskResult::Case value;
        AskResultShape shape;
    };
    const std::vector<Case> cases{
        {AskResult::Meetings{}, AskResultShape::meetings}, {AskResult::Digest{}, AskResultShape::digest},
        {AskResult::Utterances{}, AskResultShape::lines},  {AskResult::Actions{}, AskResultShape::actions},
        {AskResult::Stats{}, AskResultShape::stats},       {AskResult::Transcript{}, AskResultShape::lines},
    };
    for (const auto& c : cases)
        EXPECT_EQ(askResultShape(AskResult{c.value}), c.shape) << c.value.index();

    const auto examples = askExamples();
    ASSERT_EQ(examples.size(), 5u);
    std::set<std::string> texts;
    for (const auto& example : examples) {
        texts.insert(example.question);
        texts.insert(example.shape);
    }
    EXPECT_EQ(texts.size(), 10u);
    EXPECT_EQ(examples[2].icon, "quote");
    EXPECT_EQ(examples[4].icon, "clock");

    EXPECT_EQ(AskMeetingPresentation::duration(-5), timestampText(0));
    EXPECT_EQ(AskMeetingPresentation::duration(3725), timestampText(3'725'000));
    EXPECT_EQ(AskMeetingPresentation::title(brief("Roadmap")), "Roadmap");
    EXPECT_EQ(AskMeetingPresentation::title(brief(std::nullopt)), Session::displayTitle(std::nullopt, march14, "2026-03-14-0930"));

    ActionRow action;
    action.meeting = brief("Roadmap");
    EXPECT_EQ(AskActionPresentation::owner(action), Strings::localized("ask.action.unassigned", "test"));
    action.owner = "";
    EXPECT_EQ(AskActionPresentation::owner(action), "");
    EXPECT_EQ(AskActionPresentation::meetingTitle(action), "Roadmap");

    Utterance line;
    line.meetingFolder = "folder-a";
    line.meetingTitle = "Standup";
    line.startMs = 61'500;
    line.label = "mic:0";
    EXPECT_EQ(AskQuotePresentation::focusSeed(line), (TranscriptFocusSeed{"folder-a", 61'500, "mic:0"}));
    EXPECT_EQ(AskQuotePresentation::title(line), "Standup");
}

TEST(AskResultPresentation, DigestsTopicCapsAndDisclosure)
{
    MeetingDigest digest{brief("Roadmap"), std::nullopt};
    EXPECT_FALSE(AskDigestPresentation::of(digest).summarised);
    SummaryRecord summary;
    summary.text = "Agreed on the beta.";
    digest.summary = summary;
    EXPECT_EQ(AskDigestPresentation::of(digest), (AskDigestPresentation{true, "Agreed on the beta.", {}}));

    for (auto [count, shown, hidden] : {std::tuple{0, 0, 0}, std::tuple{4, 4, 0}, std::tuple{5, 4, 1}, std::tuple{9, 4, 5}}) {
        std::vector<std::string> topics;
        for (int i = 0; i < count; ++i)
            topics.push_back("t" + std::to_string(i));
        const auto rows = visibleResultRows(topics);
        EXPECT_EQ(rows.shown.size(), static_cast<std::size_t>(shown)) << count;
        EXPECT_EQ(rows.hidden, static_cast<std::size_t>(hidden)) << count;
        if (shown > 0) {
            EXPECT_EQ(rows.shown.front(), "t0");
        }
    }

    EXPECT_EQ(AskDisclosure::of(12, false, 4), (AskDisclosure{false, 4, 12}));
    EXPECT_EQ(AskDisclosure::of(3, false, 4), (AskDisclosure{false, 3, 3}));
    EXPECT_EQ(AskDisclosure::of(12, true, 4), (AskDisclosure{true, 0, 12}));
    EXPECT_EQ((AskDisclosure{false, 4, 4}).toggleLabel(), std::nullopt);
    EXPECT_EQ((AskDisclosure{false, 4, 5}).toggleLabel(), ui::AskCopy::resultShowAll(5));
    EXPECT_EQ((AskDisclosure{true, 0, 5}).toggleLabel(), ui::AskCopy::resultShowFewer());
}

TEST(AskResultPresentation, StatisticsHeadlineRangeAndPeople)
{
    AskStats stats;
    stats.meetings = 3;
    stats.totalSeconds = 5400;
    stats.range = DateRange{march14, march14 + 20s};
    stats.people = {{"P1", "Maya", 2, 3600}, {"P2", "P2", 1, -4}};
    const auto same = AskStatsPresentation::of(stats, "en-US", "UTC");
    EXPECT_EQ(same.headline, ui::AskCopy::statsHeadline(ui::AskCopy::statsMeetings(3), timestampText(5'400'000)));
    EXPECT_EQ(same.actualRange, askResultDateText(march14, "en-US", "UTC"));
    ASSERT_EQ(same.people.size(), 2u);
    EXPECT_EQ(same.people[0], (AskStatsPresentation::Person{"P1", "Maya", ui::AskCopy::statsMeetings(2), timestampText(3'600'000)}));
    EXPECT_EQ(same.people[1].duration, timestampText(0));

    stats.range = DateRange{march14, march14 + 24h};
    const auto span = AskStatsPresentation::of(stats, "en-US", "UTC");
    EXPECT_EQ(span.actualRange,
              ui::AskCopy::statsRange(askResultDateText(march14, "en-US", "UTC"), askResultDateText(march14 + 24h, "en-US", "UTC")));
    stats.range.reset();
    EXPECT_EQ(AskStatsPresentation::of(stats, "en-US", "UTC").actualRange, std::nullopt);

    // Medium date and short time, in the zone asked for.
    const std::string text = askResultDateText(march14, "en-US", "UTC");
    EXPECT_NE(text.find("Mar 14, 2026"), std::string::npos) << text;
    EXPECT_NE(text.find("9:30"), std::string::npos) << text;
    EXPECT_NE(askResultDateText(march14, "en-US", "Asia/Tokyo").find("6:30"), std::string::npos);
    EXPECT_NE(askResultDateText(march14, "de-DE", "UTC").find("14.03.2026"), std::string::npos);
}

} // namespace ask_result_tests
} // namespace vellumo
