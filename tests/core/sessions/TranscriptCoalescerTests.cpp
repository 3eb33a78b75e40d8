#include "sessions/TranscriptCoalescer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vellumo;

namespace {

TranscriptSegment seg(double start, double end, std::string text, std::optional<float> confidence = {},
                      std::optional<float> minConfidence = {})
{
    return {start, end, std::move(text), confidence, minConfidence};
}

std::string words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " w" : "w");
    return text;
}

std::vector<std::string> texts(const std::vector<TranscriptSegment>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

} // namespace

TEST(TranscriptCoalescer, JoinsAndSplitsByTheRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<TranscriptSegment> segments;
        std::vector<double> boundaries;
        std::vector<std::string> expected;
    } cases[] = {
        {"a gap of exactly one second joins", {seg(0, 2.0, "so"), seg(3.0, 4, "then")}, {}, {"so then"}},
        {"a longer gap splits", {seg(0, 2.0, "so"), seg(3.001, 4, "then")}, {}, {"so", "then"}},
        {"an overlap splits", {seg(0, 2.0, "so"), seg(1.9, 4, "then")}, {}, {"so", "then"}},
        {"a sentence end splits", {seg(0, 1, "Done."), seg(1.1, 2, "next")}, {}, {"Done.", "next"}},
        {"an abbreviation does not", {seg(0, 1, "ask Dr."), seg(1.1, 2, "Smith")}, {}, {"ask Dr. Smith"}},
        {"a boundary at a start closes the run before it",
         {seg(0, 1, "a"), seg(1.2, 2, "b"), seg(2.1, 3, "c")}, {1.2}, {"a", "b c"}},
        {"several passed boundaries close once",
         {seg(0, 1, "a"), seg(5, 6, "b"), seg(6.1, 7, "c")}, {0.5, 2, 4}, {"a", "b c"}},
        {"boundaries are sorted and non-finite ones ignored",
         {seg(0, 1, "a"), seg(1.2, 2, "b"), seg(2.1, 3, "c")}, {nan, 2.1, INFINITY}, {"a b", "c"}},
        {"a run at sixty words still takes a wordless segment",
         {seg(0, 1, words(60)), seg(1.1, 2, "  ")}, {}, {words(60) + "   "}},
        {"forty and forty words stay apart", {seg(0, 1, words(40)), seg(1.1, 2, words(40))}, {}, {words(40), words(40)}},
        {"sixty-one words stand alone",
         {seg(0, 1, "a"), seg(1.1, 2, words(61)), seg(2.1, 3, "b")}, {}, {"a", words(61), "b"}},
        {"texts are joined as they are", {seg(0, 1, " a "), seg(1.1, 2, "b")}, {}, {" a  b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(TranscriptCoalescer::coalesce(c.segments, c.boundaries)), c.expected) << c.name;
    }
    EXPECT_TRUE(TranscriptCoalescer::coalesce({}, {1.0}).empty());
}

TEST(TranscriptCoalescer, JoinedLineSpansTheRunAndWeighsConfidenceByDuration)
{
    auto lines = TranscriptCoalescer::coalesce(
        {seg(0, 2, "one", 0.9f, 0.7f), seg(2, 3, "two", std::nullopt, 0.4f), seg(3, 4, "three", 0.6f, std::nullopt)}, {});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].start, 0);
    EXPECT_EQ(lines[0].end, 4);
    EXPECT_EQ(lines[0].text, "one two three");
    ASSERT_TRUE(lines[0].confidence);
    EXPECT_NEAR(*lines[0].confidence, 0.8f, 1e-6);
    EXPECT_EQ(lines[0].minConfidence, 0.4f);

    // No confidences at all: none; a single segment passes through untouched.
    auto plain = TranscriptCoalescer::coalesce({seg(0, 1, "a"), seg(1, 1, "b")}, {});
    EXPECT_FALSE(plain[0].confidence);
    EXPECT_FALSE(plain[0].minConfidence);
    auto single = TranscriptCoalescer::coalesce({seg(0, 1, "Hi.", 0.3f, 0.2f)}, {});
    EXPECT_EQ(single, (std::vector<TranscriptSegment>{seg(0, 1, "Hi.", 0.3f, 0.2f)}));

    // A zero-length segment still weighs 1 ms.
    auto zero = TranscriptCoalescer::coalesce({seg(0, 0, "a", 1.0f), seg(0, 0.001, "b", 0.0f)}, {});
    EXPECT_NEAR(*zero[0].confidence, 0.5f, 1e-6);
}

TEST(EndsSentence, RecognisesSentenceEnds)
{
    struct Case {
        const char* text;
        bool ends;
    } cases[] = {
        {"Hello.", true},
        {"Dr.", false},
        {"ask the DR.", false},
        {"in 2024.", false},
        {"J.", false},
        {"so ...", true},
        {"Wait...", true},
        {"(Mr.", false},
        {"She said \u201CGo home.\u201D", true},
        {"He said \"fine.\" ", true},
        {"e.g.", true},
        {"Really?", true},
        {"Stop!) ", true},
        {"Well\u2026", true},
        {"\u3053\u3093\u306B\u3061\u306F\u3002", true},
        {"\u672C\u5F53\uFF1F", true},
        {"a .", false},
        {"", false},
        {"   \n", false},
        {"no end", false},
        {"item 3,", false},
        {"\u0661\u0662.", false},  // Arabic-Indic digits are numbers too
        {"?\u0301", false},        // a question mark carrying an accent is not the mark
        {"Caf\u00E9 ltd.", false},
        {"(\"etc.", false},
        {"((.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(endsSentence(c.text), c.ends) << '"' << c.text << '"';
}
