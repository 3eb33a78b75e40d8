/*
 * Checks how one audio window is decoded, without a real model: which tokens may follow, how beam
 * and greedy search choose, when a decode is retried at a higher temperature, and how the result
 * is cut into timed segments. The searches run against a scorer whose logits come from a scripted
 * function of the tokens so far. Its begin opens empty sequences, advance extends those the search
 * kept, and both recompute the logits the search reads next. It also counts these calls, which
 * tells the tests how many attempts and steps were made.
 */
#include "inference/whisper/WhisperDecoding.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <set>

using namespace vellumo::inference;

namespace {

// 10 text tokens (0 is " "), end, start, six task/control tokens, 11 timestamps (0.00 to 0.20 s).
WhisperVocabulary smallVocabulary()
{
    // The position in this list is the token id, so "a" is 1 and "c" is 3 in the scripts below.
    std::vector<std::string> text{" ", "a", "b", "c", "d", "e", "f", "g", "h", "i"};
    // The total must cover the parts: 10 text tokens, end and start, 6 control tokens and 11
    // timestamps make 29, with none left over for languages. The end token is then 10 and the
    // first timestamp 29 - 11 = 18.
    return WhisperVocabulary::make(text, 29, 11);
}

// A scorer whose logits are a function of each sequence's tokens after the prompt.
class ScriptedScorer : public TokenScorer {
public:
    using Script = std::function<std::vector<float>(const std::vector<int32_t>&)>;
    ScriptedScorer(int32_t vocab, Script script) : vocab_(vocab), script_(std::move(script)) {}
    int32_t vocabularySize() const override { return vocab_; }
    // Starting again drops the old sequences but not the counters or recorded prompts, which add
    // up over the decodes run on one scorer.
    void begin(const std::vector<int32_t>& prompt, int sequences) override
    {
        ++begins;
        prompts.push_back(prompt);
        sequences_.assign(static_cast<size_t>(sequences), {});
        // The search needs a row for the still empty sequences to choose its first token from.
        refresh();
    }
    // New sequence i is old sequence parents[i] followed by tokens[i]. With parents {0, 0} and
    // tokens {1, 2}, both new sequences continue sequence 0 and the old sequence 1 is dropped.
    void advance(const std::vector<int>& parents, const std::vector<int32_t>& tokens) override
    {
        ++steps;
        // Built aside because parents refers to the old order: a parent may be named twice, or
        // after its own slot would have been overwritten.
        std::vector<std::vector<int32_t>> next;
        for (size_t i = 0; i < parents.size(); ++i) {
            next.push_back(sequences_[static_cast<size_t>(parents[i])]);
            next.back().push_back(tokens[i]);
        }
        sequences_ = std::move(next);
        refresh();
    }
    // The reference stays valid but its contents are replaced by the next begin or advance, so a
    // row must be used or copied before then.
    const std::vector<float>& logits() const override { return logits_; }

    int begins = 0;
    int steps = 0;
    std::vector<std::vector<int32_t>> prompts;

private:
    // Lays the rows end to end in sequence order, so row i starts at i * vocabularySize(). That
    // holds if the script returns one value per token of the vocabulary; the length is not checked
    // here.
    void refresh()
    {
        logits_.clear();
        for (const auto& s : sequences_) {
            const auto row = script_(s);
            logits_.insert(logits_.end(), row.begin(), row.end());
        }
    }
    int32_t vocab_;
    Script script_;
    std::vector<std::vector<int32_t>> sequences_;
    std::vector<float> logits_;
};

std::vector<float> logitsOf(const WhisperVocabulary& v, std::initializer_list<std::pair<int32_t, double>> probabilities)
{
    // Unlisted tokens get a very low but finite logit, about 1e-13 as a probability. They hardly
    // affect the sums, yet remain possible when the rules ban the listed ones. The listed values
    // need not add up to 1: a lone 0.99 becomes almost 1 once the row is normalised.
    std::vector<float> l(static_cast<size_t>(v.size()), -30.0f);
    for (const auto& [token, p] : probabilities)
        l[static_cast<size_t>(token)] = static_cast<float>(std::log(p));
    return l;
}

// Reads the rules' verdict back from a row: a token counts as banned when its logit is no longer
// finite, so the rows passed in must start out finite.
std::set<int32_t> allowed(const std::vector<float>& logits)
{
    std::set<int32_t> out;
    for (size_t i = 0; i < logits.size(); ++i)
        if (std::isfinite(logits[i]))
            out.insert(static_cast<int32_t>(i));
    return out;
}

// Both ends are included: range(0, 9) holds ten tokens.
std::set<int32_t> range(int32_t from, int32_t to)
{
    std::set<int32_t> s;
    for (int32_t i = from; i <= to; ++i)
        s.insert(i);
    return s;
}

// The first set is taken by value, so the caller's set, such as the shared text set, stays as it
// was.
std::set<int32_t> unite(std::set<int32_t> a, const std::set<int32_t>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

} // namespace

TEST(TokenRules, TimestampPairsOrderAndSuppression)
{
    const auto v = smallVocabulary();
    // The expected sets below are built from these two positions, so a shift in the layout stops
    // the test here.
    ASSERT_EQ(v.eot, 10);
    ASSERT_EQ(v.timestampBegin, 18);
    const int32_t ts = v.timestampBegin;
    const auto text = range(0, 9);
    const auto eot = std::set<int32_t>{v.eot};
    TokenRules rules;
    rules.maxInitialTimestamp = 3;
    rules.blankToken = 0;
    // A copy with timestamps off still carries the initial limit of 3, which must then have no
    // effect.
    TokenRules plain = rules;
    plain.timestamps = false;
    struct Case {
        const char* what;
        TokenRules rules;
        std::vector<int32_t> sampled;
        float textLogit, timestampLogit;
        std::set<int32_t> expected;
    };
    // The last two numbers decide the timestamp rule. After {ts, 1} ten timestamps remain: at
    // logit 0 they total ln 10 = 2.3, below the text's 5, so text stays. At logit 2 they total 2 +
    // 2.3 = 4.3, above the text's 0, so just the timestamps are left.
    const std::vector<Case> cases = {
        {"first token: a timestamp no later than the initial limit", rules, {}, 5, 0, range(ts, ts + 3)},
        {"inside a segment: text, the end, or a later timestamp", rules, {ts, 1}, 5, 0,
            unite(unite(text, eot), range(ts + 1, ts + 10))},
        {"after text and a timestamp: close with a timestamp not earlier, or end", rules, {ts, 1, ts + 3}, 5, 0,
            unite(eot, range(ts + 3, ts + 10))},
        {"after a timestamp pair: text or the end", rules, {ts, 1, ts + 3, ts + 3}, 5, 0, unite(text, eot)},
        {"timestamps likelier together than any text token win", rules, {ts, 1}, 0, 2, range(ts + 1, ts + 10)},
        {"without timestamps: no timestamp tokens, blank and end not first", plain, {}, 5, 0, range(1, 9)},
        {"without timestamps, later: text and the end", plain, {1}, 5, 0, unite(text, eot)},
    };
    for (const auto& c : cases) {
        std::vector<float> logits(static_cast<size_t>(v.size()), 0.0f);
        // The end token shares the text logit. Control tokens between the end and the timestamps
        // get 0, a finite value, so their absence from the expected sets shows that the rules
        // themselves ban them.
        for (int32_t i = 0; i < v.size(); ++i)
            logits[static_cast<size_t>(i)] = i <= v.eot ? c.textLogit : (v.isTimestamp(i) ? c.timestampLogit : 0.0f);
        applyTokenRules(v, c.rules, c.sampled, logits.data());
        EXPECT_EQ(allowed(logits), c.expected) << c.what;
    }
}

TEST(WindowSearch, BeamSearchFindsTheLikelierSequenceGreedyMisses)
{
    const auto v = smallVocabulary();
    const int32_t ts = v.timestampBegin;
    // "a" looks better at first (0.55 against 0.45) but leads nowhere sure; "b" is followed by "c" for certain.
    auto script = [&](const std::vector<int32_t>& s) {
        // Both searches open with ts, so they part at the second token.
        if (s.empty())
            return logitsOf(v, {{ts, 0.9}, {ts + 1, 0.1}});
        if (s.size() == 1)
            return logitsOf(v, {{1, 0.55}, {2, 0.45}});
        // After "a" the probability is spread over five tokens, so that path is worth 0.55 * 0.2 =
        // 0.11 after two text tokens, against about 0.45 for "b" then "c".
        if (s.size() == 2 && s[1] == 1)
            return logitsOf(v, {{4, 0.2}, {5, 0.2}, {6, 0.2}, {7, 0.2}, {8, 0.2}});
        if (s.size() == 2)
            return logitsOf(v, {{3, 0.99}});
        if (s.size() == 3)
            return logitsOf(v, {{ts + 5, 0.99}});
        return logitsOf(v, {{v.eot, 0.99}});
    };
    WindowDecodeParams params;
    params.rules.blankToken = 0;
    std::mt19937 rng(1);
    ScriptedScorer beamScorer(v.size(), script);
    const auto beam = decodeWindow(beamScorer, v, {v.sot}, params, {}, rng);
    // The end token finishes the sequence but is not part of the result, hence four tokens and
    // four probabilities.
    EXPECT_EQ(beam.tokens, (std::vector<int32_t>{ts, 2, 3, ts + 5}));
    ASSERT_EQ(beam.probabilities.size(), 4u);
    EXPECT_NEAR(beam.probabilities[1], 0.45, 1e-3);
    // The scripted 0.99 is the row's one likely token, so it normalises to nearly 1; the tolerance
    // admits either value.
    EXPECT_NEAR(beam.probabilities[2], 1.0, 0.02);

    params.beamSearch = false;
    ScriptedScorer greedyScorer(v.size(), script);
    const auto greedy = decodeWindow(greedyScorer, v, {v.sot}, params, {}, rng);
    ASSERT_EQ(greedy.tokens.size(), 4u);
    EXPECT_EQ(greedy.tokens[1], 1);
    // Over the two text tokens greedy gets ln 0.11 = -2.2 and beam ln 0.45 = -0.8; the timestamps
    // add about the same to both.
    EXPECT_LT(greedy.sumLogprob, beam.sumLogprob);
}

TEST(WindowSearch, FallsBackToHigherTemperaturesWhenUnsure)
{
    const auto v = smallVocabulary();
    const int32_t ts = v.timestampBegin;
    // Every text token equally likely for ten tokens: an average log probability far below -1.
    auto flat = [&](const std::vector<int32_t>& s) {
        if (s.empty())
            return logitsOf(v, {{ts, 0.99}});
        // Lengths 1 to 9 yield nine text tokens at ln 0.2 = -1.61, about -14.5 together. With the
        // two timestamps that is eleven tokens, or about -1.3 on average. The five choices are
        // equal, so a higher temperature does not improve it.
        if (s.size() < 10)
            return logitsOf(v, {{1, 0.2}, {2, 0.2}, {3, 0.2}, {4, 0.2}, {5, 0.2}});
        // At length 10 the last token is text, so the closing timestamp comes first; at length 11
        // it is that timestamp, and the end follows.
        if (v.isTimestamp(s.back()))
            return logitsOf(v, {{v.eot, 0.99}});
        return logitsOf(v, {{ts + 9, 0.99}});
    };
    ScriptedScorer scorer(v.size(), flat);
    WindowDecodeParams params;
    std::mt19937 rng(2);
    const auto outcome = decodeWithFallback(scorer, v, {v.sot}, params, FallbackParams{}, {}, rng);
    EXPECT_EQ(outcome.attempts, 6); // 0, 0.2, 0.4, 0.6, 0.8, 1.0
    EXPECT_NEAR(outcome.temperature, 1.0f, 1e-5);
    // One begin per attempt: a retry decodes the window from the prompt again rather than
    // continuing the failed sequence.
    EXPECT_EQ(scorer.begins, 6);
    EXPECT_FALSE(outcome.silent);

    // A sure decode passes at once.
    auto sure = [&](const std::vector<int32_t>& s) {
        if (s.empty())
            return logitsOf(v, {{ts, 0.99}});
        // Lengths 1 and 2 give tokens 1 and 2, so the length itself serves as the token.
        if (s.size() < 3)
            return logitsOf(v, {{static_cast<int32_t>(s.size()), 0.99}});
        if (s.size() == 3)
            return logitsOf(v, {{ts + 4, 0.99}});
        return logitsOf(v, {{v.eot, 0.99}});
    };
    ScriptedScorer sureScorer(v.size(), sure);
    const auto once = decodeWithFallback(sureScorer, v, {v.sot}, params, FallbackParams{}, {}, rng);
    EXPECT_EQ(once.attempts, 1);
    EXPECT_EQ(once.decoded.tokens, (std::vector<int32_t>{ts, 1, 2, ts + 4}));

    // Unsure text after a likely no-speech token is silence, not a reason to retry.
    auto silence = [&](const std::vector<int32_t>& s) {
        // Apart from this first row the script is the flat one above, which took six attempts. The
        // no-speech probability on the empty sequence is what turns the same poor text into
        // silence.
        if (s.empty())
            return logitsOf(v, {{v.nospeech, 0.9}, {ts, 0.1}});
        return flat(s);
    };
    ScriptedScorer silentScorer(v.size(), silence);
    const auto silent = decodeWithFallback(silentScorer, v, {v.sot}, params, FallbackParams{}, {}, rng);
    EXPECT_TRUE(silent.silent);
    EXPECT_EQ(silent.attempts, 1);
}

TEST(WindowSearch, RepetitionCountsAsAFailedAttempt)
{
    const auto v = smallVocabulary();
    const int32_t ts = v.timestampBegin;
    // Sure but looping "a b a b ...": high log probability, low token entropy.
    auto loop = [&](const std::vector<int32_t>& s) {
        if (s.empty())
            return logitsOf(v, {{ts, 0.99}});
        // Odd lengths give "a" and even ones "b", 39 text tokens in a row. Two equally frequent
        // tokens have an entropy of about ln 2 = 0.69, however long the loop runs.
        if (s.size() < 40)
            return logitsOf(v, {{s.size() % 2 ? 1 : 2, 0.999}});
        if (v.isTimestamp(s.back()))
            return logitsOf(v, {{v.eot, 0.999}});
        return logitsOf(v, {{ts + 9, 0.999}});
    };
    ScriptedScorer scorer(v.size(), loop);
    WindowDecodeParams params;
    // Leaves room for the whole script, 41 tokens with both timestamps, so the loop reaches its
    // end token before the limit.
    params.maxTokens = 60;
    std::mt19937 rng(3);
    const auto outcome = decodeWithFallback(scorer, v, {v.sot}, params, FallbackParams{}, {}, rng);
    // The script loops at each temperature, so the test asks just that the first attempt was
    // rejected, not which one is kept.
    EXPECT_GT(outcome.attempts, 1);
}

TEST(WindowSearch, ALoopAfterAVariedStartIsStillRepetition)
{
    // Enough text tokens that a varied run has a high entropy.
    std::vector<std::string> text;
    for (int i = 0; i < 100; ++i)
        text.push_back(" w" + std::to_string(i));
    // 100 text tokens + 2 + 6 control tokens + 11 timestamps = 119.
    const auto v = WhisperVocabulary::make(text, 119, 11);
    const int32_t ts = v.timestampBegin;
    // 60 different words, then "w1 w2 w1 w2 ..." for 40 tokens: over the whole window the counts
    // look varied, over the last 32 tokens it is a loop.
    auto script = [&](const std::vector<int32_t>& s) {
        if (s.empty())
            return logitsOf(v, {{ts, 0.99}});
        // Lengths 1 to 60 give tokens 11 to 70, each once and none of them the 1 and 2 of the loop
        // that follows.
        if (s.size() <= 60)
            return logitsOf(v, {{static_cast<int32_t>(10 + s.size()), 0.999}});
        // Over the 100 text tokens the entropy is about 3.4, since 60 words occur once and two
        // occur 20 times; over the looping tail alone it is 0.69.
        if (s.size() <= 100)
            return logitsOf(v, {{s.size() % 2 ? 1 : 2, 0.999}});
        if (v.isTimestamp(s.back()))
            return logitsOf(v, {{v.eot, 0.999}});
        return logitsOf(v, {{ts + 9, 0.999}});
    };
    ScriptedScorer scorer(v.size(), script);
    WindowDecodeParams params;
    params.maxTokens = 120;
    std::mt19937 rng(5);
    const auto outcome = decodeWithFallback(scorer, v, {v.sot}, params, FallbackParams{}, {}, rng);
    EXPECT_GT(outcome.attempts, 1);

    // The varied start alone is not repetition.
    auto varied = [&](const std::vector<int32_t>& s) {
        if (s.empty())
            return logitsOf(v, {{ts, 0.99}});
        if (s.size() <= 60)
            return logitsOf(v, {{static_cast<int32_t>(10 + s.size()), 0.999}});
        if (v.isTimestamp(s.back()))
            return logitsOf(v, {{v.eot, 0.999}});
        return logitsOf(v, {{ts + 9, 0.999}});
    };
    ScriptedScorer variedScorer(v.size(), varied);
    const auto once = decodeWithFallback(variedScorer, v, {v.sot}, params, FallbackParams{}, {}, rng);
    // Same start and same closing as before without the loop, so the extra attempts above are due
    // to the tail.
    EXPECT_EQ(once.attempts, 1);
}

TEST(WindowSearch, AbortStopsWithinOneStep)
{
    const auto v = smallVocabulary();
    const int32_t ts = v.timestampBegin;
    auto endless = [&](const std::vector<int32_t>& s) {
        if (s.empty())
            return logitsOf(v, {{ts, 0.99}});
        // Cycles through tokens 1 to 9 and does not offer the end token, so the decode has no
        // natural finish before the abort.
        return logitsOf(v, {{static_cast<int32_t>(1 + s.size() % 9), 0.99}});
    };
    for (const bool beam : {false, true}) {
        ScriptedScorer scorer(v.size(), endless);
        WindowDecodeParams params;
        params.beamSearch = beam;
        // Counted afresh for both modes. The condition is false for four calls and stays true from
        // the fifth on.
        int asked = 0;
        auto abort = [&] { return ++asked > 4; }; // raised while the fourth step is running
        std::mt19937 rng(4);
        const auto decoded = decodeWindow(scorer, v, {v.sot}, params, abort, rng);
        EXPECT_TRUE(decoded.aborted);
        // Checked before the scorer is used again, because steps keeps adding up across decodes.
        EXPECT_EQ(scorer.steps, 3) << (beam ? "beam" : "greedy");
        auto fallback = decodeWithFallback(scorer, v, {v.sot}, params, FallbackParams{}, [] { return true; }, rng);
        EXPECT_TRUE(fallback.decoded.aborted);
        // An aborted attempt must not be taken for a failed one, or the fallback would go on
        // through the higher temperatures.
        EXPECT_EQ(fallback.attempts, 1);
    }
}

TEST(WindowSegments, TimestampPairsCutSegmentsAndSetTheNextWindow)
{
    const auto v = smallVocabulary();
    const int32_t ts = v.timestampBegin;
    struct Case {
        const char* what;
        std::vector<int32_t> tokens;
        // One timestamp step is 0.02 s, two of these units, so ts + 3 in a window starting at 100
        // means 100 + 2 * 3 = 106.
        std::vector<std::pair<int64_t, int64_t>> times; // 10 ms units, window starting at frame 100
        // Counted from the window's start: when the last segment is cut off after ts + 3, the next
        // window begins 6 units on, and the unfinished text is decoded again there.
        int64_t advance;
    };
    const std::vector<Case> cases = {
        {"two closed segments ending with a single timestamp: whole window", {ts, 1, 2, ts + 3, ts + 3, 4, ts + 8},
            {{100, 106}, {106, 116}}, 20},
        {"last segment cut off: resume at its opening timestamp", {ts, 1, ts + 3, ts + 3, 4, 5},
            {{100, 106}}, 6},
        {"no pair: one segment to the last timestamp", {ts + 1, 1, 2, ts + 6}, {{102, 112}}, 20},
        {"no timestamp at all: the whole window", {1, 2}, {{100, 120}}, 20},
        {"opened but never closed: to the end of the window", {ts + 2, 1, 2}, {{104, 120}}, 20},
        {"nothing decoded", {}, {}, 20},
    };
    for (const auto& c : cases) {
        DecodedSequence d;
        d.tokens = c.tokens;
        // A decoded sequence carries one probability per token, so the handmade one must match in
        // length.
        d.probabilities.assign(c.tokens.size(), 0.5f);
        std::vector<WindowSegment> segments;
        const int64_t advance = splitSegments(v, d, 100, 20, 50, segments);
        EXPECT_EQ(advance, c.advance) << c.what;
        // Stops the test on a wrong count, since the loop below indexes both lists together.
        ASSERT_EQ(segments.size(), c.times.size()) << c.what;
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].t0, c.times[i].first) << c.what;
            EXPECT_EQ(segments[i].t1, c.times[i].second) << c.what;
        }
    }
}

TEST(LanguageDetection, PicksTheLikeliestLanguageToken)
{
    std::vector<std::string> text{" ", "a"};
    // 2 text tokens, end and start, 4 languages, 6 control tokens and 11 timestamps. The language
    // count is not passed in; it is what the total leaves over.
    const auto v = WhisperVocabulary::make(text, 2 + 2 + 4 + 6 + 11, 11); // four languages
    ASSERT_EQ(v.languageCount, 4);
    ScriptedScorer scorer(v.size(), [&](const std::vector<int32_t>&) {
        // These values add up to more than 1, which does not matter here: the test depends on
        // their order.
        return logitsOf(v, {{v.languageToken(2), 0.6}, {v.languageToken(0), 0.3}, {1, 0.9}});
    });
    // The result is the language's index, not its token id.
    EXPECT_EQ(detectLanguage(scorer, v), 2); // "de"; the likelier text token does not count
    // Detection asks for the token right after the start token, so the prompt must hold nothing
    // else.
    EXPECT_EQ(scorer.prompts.back(), std::vector<int32_t>{v.sot});
}

namespace {

// Random logits for a vocabulary of a thousand text tokens and 301 timestamps, a function of the
// sequence so far: noise of spread `sigma`, rounded to `grid` (0: not rounded, so ties are rare;
// coarse grids make many), with `boost` added to one token per sequence and now and then a few
// entries at -inf.
struct RandomRows {
    // Held by reference, so the vocabulary must outlive this object and the copies the scorers
    // keep.
    const WhisperVocabulary& v;
    float sigma, grid, boost;
    uint32_t seed;

    std::vector<float> operator()(const std::vector<int32_t>& s) const
    {
        // Mixes in the tokens one by one with wrapping unsigned arithmetic, so their order
        // matters. Equal sequences give equal rows, which lets two separate scorers feed both
        // searches the same numbers.
        uint32_t h = seed;
        for (const auto t : s)
            h = h * 2654435761u + static_cast<uint32_t>(t) + 1;
        std::mt19937 random(h);
        // Made anew per call, because the distribution may hold back a value between draws and the
        // row would then depend on earlier calls.
        std::normal_distribution<float> noise(0.0f, sigma);
        std::vector<float> row(static_cast<size_t>(v.size()));
        for (auto& x : row) {
            x = noise(random);
            // A grid of 0 must skip this step, which would divide by zero. With a grid of 1, 2.4
            // and 1.7 both become 2 and tie.
            if (grid > 0)
                x = std::round(x / grid) * grid;
        }
        row[random() % row.size()] += boost;
        // About one row in four. The same index can be drawn twice, so up to 20 entries are
        // banned, possibly the boosted one too.
        if (random() % 4 == 0)
            for (int i = 0; i < 20; ++i)
                row[random() % row.size()] = -std::numeric_limits<float>::infinity();
        return row;
    }
};

} // namespace

TEST(WindowSearch, FastRowsPickTheTokensOfThePlainForm)
{
    std::vector<std::string> text;
    for (int i = 0; i < 1000; ++i)
        text.push_back(" w" + std::to_string(i));
    // 1000 text tokens + 2 + 3 languages + 6 control tokens + 301 timestamps = 1312.
    const auto v = WhisperVocabulary::make(text, 1000 + 2 + 3 + 6 + 301, 301);
    ASSERT_EQ(v.languageCount, 3);
    struct Scenario {
        const char* what;
        float sigma, grid, boost;
        bool beam, timestamps, suppressBlank;
    };
    // σ = 3 puts the timestamps' total near the best text token's, so the timestamp rule goes
    // both ways; a grid of 1 makes ties among the likeliest tokens common.
    const std::vector<Scenario> scenarios = {
        {"beam, timestamp rule both ways", 3, 0, 0, true, true, true},
        {"beam, one likely token per step", 2, 0, 8, true, true, true},
        {"beam, ties everywhere", 3, 1, 0, true, true, true},
        {"beam, no timestamps", 3, 0, 0, true, false, true},
        {"beam, blank allowed first", 3, 0, 0, true, false, false},
        {"greedy, timestamp rule both ways", 3, 0, 0, false, true, true},
        {"greedy, ties everywhere", 3, 1, 4, false, true, true},
        {"greedy, no timestamps", 1, 0, 0, false, false, true},
    };
    // Summed over the scenarios and seeds, since a single run may well produce no timestamp pair.
    int timestampSegments = 0;
    for (const auto& sc : scenarios) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            WindowDecodeParams params;
            params.beamSearch = sc.beam;
            params.maxTokens = 60;
            params.rules.timestamps = sc.timestamps;
            params.rules.suppressBlank = sc.suppressBlank;
            params.rules.blankToken = 0;
            const RandomRows rows{v, sc.sigma, sc.grid, sc.boost, seed};
            ScriptedScorer fastScorer(v.size(), rows), plainScorer(v.size(), rows);
            std::mt19937 rng(seed);
            const auto fast = decodeWindow(fastScorer, v, {v.sot}, params, {}, rng);
            const auto plain = decodeWindowPlain(plainScorer, v, {v.sot}, params, {}, rng);
            SCOPED_TRACE(testing::Message() << sc.what << ", seed " << seed);
            // Two empty results would agree and prove nothing.
            ASSERT_FALSE(plain.tokens.empty());
            EXPECT_EQ(fast.tokens, plain.tokens);
            // Equal step counts show that both forms also stop at the same point, not just that
            // they return the same tokens.
            EXPECT_EQ(fastScorer.steps, plainScorer.steps);
            // The tolerance grows with the sum, as rounding errors add up over the tokens: for a
            // sum of -99 it is 0.01.
            EXPECT_NEAR(fast.sumLogprob, plain.sumLogprob, 1e-4 * (1 + std::fabs(plain.sumLogprob)));
            EXPECT_NEAR(fast.noSpeechProbability, plain.noSpeechProbability, 1e-6);
            ASSERT_EQ(fast.probabilities.size(), plain.probabilities.size());
            for (size_t i = 0; i < fast.probabilities.size(); ++i)
                EXPECT_NEAR(fast.probabilities[i], plain.probabilities[i], 1e-5);
            // Counts neighbouring timestamps, the mark of one segment closing and the next
            // opening.
            for (size_t i = 1; i < plain.tokens.size(); ++i)
                timestampSegments += v.isTimestamp(plain.tokens[i - 1]) && v.isTimestamp(plain.tokens[i]);
        }
    }
    // The scenarios reach closed segments, where the timestamp rules matter most.
    EXPECT_GT(timestampSegments, 0);
}
