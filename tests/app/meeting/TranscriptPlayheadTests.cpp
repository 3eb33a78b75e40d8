#include "meeting/TranscriptLinePresentation.h"
#include "meeting/TranscriptPlayhead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vellumo;

namespace {

// Lines at 1–3 s (me), 3–5 s (S1), a gap, 8–9 s (S1), 8–10 s (me).
std::vector<Transcript::Segment> lines()
{
    return {{"me", 1000, 3000, "a", {}, 0.9f},
            {"S1", 3000, 5000, "b", {}, 0.2f},
            {"S1", 8000, 9000, "c", {}, {}},
            {"me", 8000, 10000, "d", {}, 0.35f}};
}

} // namespace

TEST(TranscriptPlayhead, FindsTheLineUnderTheTime)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double time;
        std::optional<std::size_t> line;
    } cases[] = {
        {0.999, std::nullopt}, {1.0, 0}, {2.5, 0}, {3.0, 1},  // exact boundary: the later line
        {6.0, 1},                                             // in a gap: the earlier line
        {8.0, 3},                                             // equal starts: the last of them
        {100, 3},  {nan, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptPlayhead::lineIndex(lines(), c.time), c.line) << c.time;
    EXPECT_FALSE(TranscriptPlayhead::lineIndex({}, 1.0));

    // The search agrees with a plain scan over many lines.
    std::vector<Transcript::Segment> many;
    for (int i = 0; i < 500; ++i) many.push_back({"me", i * 700 + (i % 3) * 100, i * 700 + 650, "", {}, {}});
    for (int ms = 0; ms < 500 * 700; ms += 37) {
        std::optional<std::size_t> scan;
        for (std::size_t i = 0; i < many.size(); ++i) {
            if (many[i].startMs <= ms) scan = i;
        }
        ASSERT_EQ(TranscriptPlayhead::lineIndex(many, ms / 1000.0), scan) << ms;
    }
}

TEST(TranscriptPlayhead, AStoppedPlayerAtTheStartMarksNoLine)
{
    struct Case {
        double position;
        bool playing;
        std::optional<std::size_t> line;
    } cases[] = {
        {0, false, std::nullopt}, // stopped at the start: nothing is playing
        {0.5, false, std::nullopt}, // paused before the first line
        {1.5, false, 0},            // paused inside a line marks it
        {0, true, std::nullopt},    // playing, but before the first line
        {8.5, true, 3},
        {-1, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptPlayhead::activeLine(lines(), c.position, c.playing), c.line) << c.position << " " << c.playing;
    std::vector<Transcript::Segment> fromZero = {{"me", 0, 2000, "a", {}, 0.9f}};
    EXPECT_FALSE(TranscriptPlayhead::activeLine(fromZero, 0, false));
    EXPECT_EQ(TranscriptPlayhead::activeLine(fromZero, 0, true), 0u);
    EXPECT_EQ(TranscriptPlayhead::activeLine(fromZero, 0.5, false), 0u);
}

TEST(TranscriptPlayhead, AJumpIsAMoveOfMoreThanASecondOrAnyMoveWhileDragged)
{
    struct Case {
        double last, position;
        bool scrubbing, jumped;
    } cases[] = {
        {10.0, 10.05, false, false}, // a tick of playback
        {10.0, 11.0, false, false},  // exactly a second is no jump
        {10.0, 11.05, false, true},
        {10.0, 8.9, false, true},    // backwards as well
        {10.0, 9.0, false, false},
        {10.0, 10.01, true, true},   // dragged: any move
        {10.0, 10.0, true, false},   // dragged without moving
        {10.0, 10.0, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptPlayhead::jumped(c.last, c.position, c.scrubbing), c.jumped)
            << c.last << " -> " << c.position << (c.scrubbing ? " dragged" : "");
}

TEST(TranscriptPlayhead, FocusPrefersStartAndLabelThenSpanThenTheLineBefore)
{
    struct Case {
        std::int64_t start;
        std::optional<std::string> speaker;
        std::optional<std::size_t> line;
    } cases[] = {
        {8000, std::string("me"), 3}, {8000, std::nullopt, 2}, {8000, std::string("nobody"), 2},
        {4000, std::nullopt, 1},      {6500, std::nullopt, 1}, {500, std::nullopt, std::nullopt},
        {9500, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptPlayhead::lineIndexFor(c.start, c.speaker, lines()), c.line) << c.start;
    }
}

TEST(TranscriptPlayhead, AHandOverGoesToTheLineStartingNearestItsTimeTheEarlierOnATie)
{
    const struct {
        std::int64_t ms;
        std::optional<std::size_t> line;
    } cases[] = {{0, 0}, {1000, 0}, {2000, 0}, {2001, 1}, {5400, 1}, {5600, 2}, {8000, 2}, {60000, 2}};
    for (const auto& c : cases) EXPECT_EQ(TranscriptPlayhead::nearestLine(c.ms, lines()), c.line) << c.ms;
    EXPECT_EQ(TranscriptPlayhead::nearestLine(5000, {}), std::nullopt);
}

TEST(TranscriptPlayhead, ProgressThroughTheLine)
{
    EXPECT_DOUBLE_EQ(TranscriptPlayhead::lineProgress(2, 1, 3, 100), 0.5);
    EXPECT_DOUBLE_EQ(TranscriptPlayhead::lineProgress(2.5, 1, 3, 2), 1.0);  // the limit caps the end
    EXPECT_DOUBLE_EQ(TranscriptPlayhead::lineProgress(0, 1, 3, 100), 0.0);
    EXPECT_DOUBLE_EQ(TranscriptPlayhead::lineProgress(0.5, 1, 1, 100), 0.0);  // zero length, before
    EXPECT_DOUBLE_EQ(TranscriptPlayhead::lineProgress(1, 1, 1, 100), 1.0);    // zero length, from the start
    EXPECT_DOUBLE_EQ(TranscriptPlayhead::lineProgress(std::nan(""), 1, 3, 100), 0.0);
    EXPECT_DOUBLE_EQ(TranscriptPlayhead::lineRemaining(2, 1, 3, 100), 1.0);
    EXPECT_DOUBLE_EQ(TranscriptPlayhead::lineRemaining(0, 1, 3, 2.5), 1.5);
    EXPECT_DOUBLE_EQ(TranscriptPlayhead::lineRemaining(4, 1, 3, 100), 0.0);
}

TEST(TranscriptHighlightTiming, SpanLastsUntilTheNextLineStarts)
{
    auto l = lines();
    EXPECT_EQ(TranscriptHighlightTiming::span(0, l), (TranscriptHighlightTiming::Span{1, 3}));
    EXPECT_EQ(TranscriptHighlightTiming::span(1, l), (TranscriptHighlightTiming::Span{3, 8}));
    EXPECT_TRUE(std::isinf(TranscriptHighlightTiming::span(3, l).end));
    EXPECT_EQ(TranscriptHighlightTiming::span(4, l), (TranscriptHighlightTiming::Span{0, 0}));
    EXPECT_EQ(TranscriptHighlightTiming::span(-1, l), (TranscriptHighlightTiming::Span{0, 0}));
    l[1].startMs = 500;  // the next line starts earlier: an empty span
    EXPECT_EQ(TranscriptHighlightTiming::span(0, l), (TranscriptHighlightTiming::Span{1, 1}));
    EXPECT_EQ(TranscriptHighlightTiming::holdNanoseconds(false), 1'600'000'000);
    EXPECT_EQ(TranscriptHighlightTiming::holdNanoseconds(true), 0);
}

TEST(TranscriptLinePresentation, NamesSelfUncertaintyAndReplacedWords)
{
    auto l = lines();
    EXPECT_EQ(TranscriptLinePresentation::speakerName("me", {{"me", "Ana"}}), "Ana");
    EXPECT_EQ(TranscriptLinePresentation::speakerName("S1", {{"me", "Ana"}}), "S1");
    EXPECT_TRUE(TranscriptLinePresentation::isSelf(l[0]));
    EXPECT_FALSE(TranscriptLinePresentation::isSelf(l[1]));
    EXPECT_FALSE(TranscriptLinePresentation::isUncertain(l[0]));
    EXPECT_TRUE(TranscriptLinePresentation::isUncertain(l[1]));
    EXPECT_FALSE(TranscriptLinePresentation::isUncertain(l[2]));  // no minimum
    EXPECT_FALSE(TranscriptLinePresentation::isUncertain(l[3]));  // 0.35 is not below 0.35

    auto reviewed = l;
    reviewed[1].text = "B!";
    EXPECT_EQ(TranscriptLinePresentation::originalText(1, reviewed, l), "b");
    EXPECT_FALSE(TranscriptLinePresentation::originalText(0, reviewed, l));
    EXPECT_FALSE(TranscriptLinePresentation::originalText(4, reviewed, l));
    EXPECT_FALSE(TranscriptLinePresentation::originalText(-1, reviewed, l));
    reviewed.push_back({"me", 0, 0, "extra", {}, {}});
    EXPECT_FALSE(TranscriptLinePresentation::originalText(4, reviewed, l));
}
