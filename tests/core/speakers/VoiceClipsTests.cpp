#include "speakers/VoiceClips.h"

#include <gtest/gtest.h>

#include <climits>

namespace vellumo {
namespace {

using Candidate = VoiceClips::Candidate;

// A line of the meeting with the given length and confidence, text of three words.
Candidate line(std::string meeting, std::int64_t ordinal, std::int64_t lengthMs,
               std::optional<double> confidence = 0.9, std::string text = "one two three")
{
    std::int64_t start = ordinal * 10000;
    return {std::move(meeting), ordinal, start, start + lengthMs, std::move(text), confidence};
}

std::vector<std::string> keys(const std::vector<Candidate>& chosen)
{
    std::vector<std::string> out;
    for (const Candidate& c : chosen)
        out.push_back(c.meetingID + "#" + std::to_string(c.ordinal));
    return out;
}

TEST(VoiceClips, LinesNeedTheLengthAndThreeWords)
{
    struct Case {
        std::int64_t lengthMs;
        std::string text;
        bool kept;
    };
    const Case cases[] = {
        {1500, "one two three", true},
        {1499, "one two three", false},
        {5000, "two words  ", false},
        {5000, "line\nbreaks\ncount", true},
        {5000, "\u2003em\u2003space\u00A0words\u3000", true}, // Unicode white space separates words
        {5000, "", false},
        {-2000, "one two three", false}, // ends before it starts
    };
    for (const Case& c : cases) {
        auto chosen = VoiceClips::choose({line("m", 1, c.lengthMs, 0.9, c.text)});
        EXPECT_EQ(chosen.size(), c.kept ? 1u : 0u) << c.lengthMs << " '" << c.text << "'";
    }
    EXPECT_TRUE(VoiceClips::choose({}).empty());
    // Times a damaged index could hold do not overflow.
    EXPECT_TRUE(VoiceClips::choose({{"m", 1, INT64_MIN, INT64_MAX, "one two three", 0.5}}).empty());
}

TEST(VoiceClips, QualityIsLengthPartPlusConfidence)
{
    EXPECT_DOUBLE_EQ(line("m", 0, 1500).quality(), 0.9);
    EXPECT_DOUBLE_EQ(line("m", 0, 2250, 0.25).quality(), 0.75);
    EXPECT_DOUBLE_EQ(line("m", 0, 3000, std::nullopt).quality(), 1.5);
    EXPECT_DOUBLE_EQ(line("m", 0, 60000, 0.5).quality(), 1.5);

    // Without a confidence a line counts 0.5: between 0.4 and 0.6.
    auto chosen = VoiceClips::choose({line("m", 1, 3000, 0.4), line("m", 2, 3000, std::nullopt), line("m", 3, 3000, 0.6)});
    EXPECT_EQ(keys(chosen), (std::vector<std::string>{"m#3", "m#2", "m#1"}));
}

TEST(VoiceClips, ChoiceGoesRoundTheMeetingsBestFirst)
{
    // Two meetings of ten good lines: 12 alternating, the better meeting first.
    std::vector<Candidate> two;
    for (int i = 0; i < 10; ++i) {
        two.push_back(line("a", i, 3000, 0.5));
        two.push_back(line("b", i, 3000, 0.6));
    }
    auto chosen = VoiceClips::choose(two);
    ASSERT_EQ(chosen.size(), VoiceClips::limit);
    for (std::size_t i = 0; i < chosen.size(); ++i)
        EXPECT_EQ(chosen[i].meetingID, i % 2 == 0 ? "b" : "a") << i;
    EXPECT_EQ(keys(chosen).front(), "b#0"); // equal qualities by ordinal

    // One rich meeting and one with a single worse line: best, the other, then ten more.
    std::vector<Candidate> rich;
    for (int i = 0; i < 20; ++i)
        rich.push_back(line("rich", i, 3000 + i, 0.9 - 0.01 * i));
    rich.push_back(line("poor", 0, 3000, 0.5));
    auto spread = VoiceClips::choose(rich);
    std::vector<std::string> expected{"rich#0", "poor#0"};
    for (int i = 1; i <= 10; ++i)
        expected.push_back("rich#" + std::to_string(i));
    EXPECT_EQ(keys(spread), expected);

    // Three meetings of one line each, best lines of equal quality ordered by meeting id.
    auto three = VoiceClips::choose({line("c", 0, 4000), line("a", 0, 4000), line("b", 0, 4000)});
    EXPECT_EQ(keys(three), (std::vector<std::string>{"a#0", "b#0", "c#0"}));
}

TEST(VoiceClips, LongLinesPlayTheirMiddle)
{
    struct Case {
        std::int64_t start, end, clipStart, clipEnd;
    };
    const Case cases[] = {
        {2000, 12000, 3000, 11000},
        {2000, 10000, 2000, 10000}, // exactly the longest clip: the whole line
        {0, 8001, 0, 8000},         // the odd millisecond rounds down
        {500, 2000, 500, 2000},
    };
    for (const Case& c : cases) {
        Candidate candidate{"m", 0, c.start, c.end, "one two three", std::nullopt};
        EXPECT_EQ(candidate.clipStartMs(), c.clipStart) << c.start << "-" << c.end;
        EXPECT_EQ(candidate.clipEndMs(), c.clipEnd) << c.start << "-" << c.end;
    }
}

} // namespace
} // namespace vellumo
