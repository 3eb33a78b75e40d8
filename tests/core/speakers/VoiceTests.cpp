/*
 * Checks three layers that build on each other: strict Base64 text, the packing of float vectors
 * into bytes and that text, and the choice of a speaker by cosine similarity. The codec tests
 * compare exact bytes as well as round trips, so a change of byte order or padding fails even if
 * encoder and decoder change together. Refused input is expected as nullopt, which is kept apart
 * from a valid empty result. The matching tests use two-dimensional unit vectors built at a chosen
 * cosine to (1, 0), so each expected score can be read from the case itself.
 */
#include "foundation/Base64.h"
#include "speakers/VectorCoding.h"
#include "speakers/Voiceprint.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vellumo;

namespace {

TEST(VectorCoding, LittleEndianFloatsRoundTripAndOddLengthsAreRefused)
{
    auto bytes = VectorCoding::encode({1.0f, -2.5f});
    // 1.0f has the bits 0x3f800000 and -2.5f has 0xc0200000; the lowest byte of each comes first.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0}));
    EXPECT_EQ(VectorCoding::decode(bytes), (std::vector<float>{1.0f, -2.5f}));
    // Ten bytes hold two floats and two bytes over, so the whole input is refused rather than cut
    // to two floats.
    EXPECT_EQ(VectorCoding::decode(std::vector<std::uint8_t>(10)), std::nullopt);
    EXPECT_EQ(VectorCoding::decode({}), std::vector<float>{});
}

TEST(VectorCoding, TextFormIsStrictBase64OfWholeFloats)
{
    EXPECT_EQ(VectorCoding::encode({-2.0f}), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xc0}));
    EXPECT_EQ(VectorCoding::encodeBase64({1.0f}), "AACAPw==");
    EXPECT_EQ(VectorCoding::encodeBase64({}), "");
    // 256 values of 1/16 have squares summing to 1, so this is a unit vector; it takes 1024 bytes.
    const std::vector<float> print256(256, 0.0625f);
    EXPECT_EQ(VectorCoding::decodeBase64(VectorCoding::encodeBase64(print256)), print256);
    struct Case {
        const char* text;
        std::optional<std::vector<float>> expected;
    };
    const Case cases[] = {
        {"AACAPw==", std::vector<float>{1.0f}},
        {"", std::vector<float>{}},
        {"AACA\nPw==", std::nullopt}, // a line break inside
        {"AACAPw", std::nullopt},      // padding missing
        {"AACA", std::nullopt},        // three bytes: no whole float
        {"AACAP!==", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VectorCoding::decodeBase64(c.text), c.expected) << c.text;
    }
}

TEST(Base64, StrictStandardAlphabetWithPadding)
{
    // Lengths 0 to 6 cover each remainder modulo 3, and so no, two and one padding characters.
    for (std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << text;
    }
    EXPECT_EQ(base64Encode({'f', 'o'}), "Zm8=");
    // In order: padding missing, a trailing line break, padding inside, a character outside the
    // alphabet, and two valid texts joined.
    for (const char* bad : {"Zm8", "Zm8=\n", "Z=m8", "Zm9v!A==", "Zg==Zg=="})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

Voiceprint print(std::vector<float> v, VoiceSpace space = VoiceSpace::plda128)
{
    return {space, std::move(v)};
}

// A unit vector at the given cosine to (1, 0).
std::vector<float> atCosine(double c)
{
    // The squares add up to 1, as in 0.6 giving (0.6, 0.8). c must lie within -1 and 1, or the
    // root is NaN.
    return {static_cast<float>(c), static_cast<float>(std::sqrt(1 - c * c))};
}

TEST(Voiceprint, MatchNeedsThresholdAndMarginOverTheRunnerUp)
{
    const auto voice = print({1, 0});
    struct Case {
        const char* name;
        std::vector<Voiceprint::Candidate> candidates;
        float threshold, margin;
        std::optional<std::string> expected;
    };
    // Leads are taken between people: 0.92 - 0.89 = 0.03 misses the margin of 0.05, while 0.97 -
    // 0.80 = 0.17 clears it. The zero vector gets a threshold of -1, which no cosine falls below,
    // so only skipping it explains the missing match.
    const std::vector<Case> cases = {
        {"single person above threshold, margin irrelevant", {{"spkr_a", print(atCosine(0.90))}}, 0.88f, 0.5f, "spkr_a"},
        {"below threshold", {{"spkr_a", print(atCosine(0.80))}}, 0.88f, 0.05f, std::nullopt},
        {"runner-up too close", {{"spkr_a", print(atCosine(0.92))}, {"spkr_b", print(atCosine(0.89))}}, 0.88f, 0.05f, std::nullopt},
        {"clear lead", {{"spkr_a", print(atCosine(0.97))}, {"spkr_b", print(atCosine(0.80))}}, 0.88f, 0.05f, "spkr_a"},
        {"a person's best candidate counts",
         {{"spkr_b", print(atCosine(0.5))}, {"spkr_b", print(atCosine(0.95))}, {"spkr_a", print(atCosine(0.6))}}, 0.88f, 0.05f, "spkr_b"},
        {"other space never matches", {{"spkr_a", print({1, 0}, VoiceSpace::emb256)}}, 0.5f, 0.0f, std::nullopt},
        {"other length never matches", {{"spkr_a", print({1, 0, 0})}}, 0.5f, 0.0f, std::nullopt},
        {"zero vector is skipped", {{"spkr_a", print({0, 0})}}, -1.0f, 0.0f, std::nullopt},
        {"ties go to the smaller id", {{"spkr_b", print({1, 0})}, {"spkr_a", print({1, 0})}}, 0.5f, 0.0f, "spkr_a"},
    };
    for (const auto& c : cases) {
        auto match = Voiceprint::bestMatch(voice, c.candidates, c.threshold, c.margin);
        EXPECT_EQ(match ? std::optional(match->speakerID) : std::nullopt, c.expected) << c.name;
    }
    auto match = Voiceprint::bestMatch(voice, {{"spkr_a", print(atCosine(0.90))}}, 0.88f, 0.05f);
    ASSERT_TRUE(match);
    EXPECT_NEAR(match->score, 0.90f, 1e-5);
}

TEST(Voiceprint, ThresholdAndMarginAreInclusiveAndScoresAreTheCosines)
{
    const auto voice = print({1, 0});
    const auto a = print(atCosine(0.95)), b = print(atCosine(0.85));
    // Taken from the computed cosines, not the literals 0.95 and 0.85, because rounding would
    // spoil the exact comparisons below.
    const float scoreA = *Voiceprint::cosine(voice.vector, a.vector), scoreB = *Voiceprint::cosine(voice.vector, b.vector);
    // The reported score is the cosine itself, so it can serve as a threshold again.
    EXPECT_EQ(Voiceprint::bestMatch(voice, {{"spkr_a", a}}, 0.5f, 0.05f), (Voiceprint::Match{"spkr_a", scoreA}));
    EXPECT_TRUE(Voiceprint::bestMatch(voice, {{"spkr_a", a}}, scoreA, 0.05f));
    // The next float above the score is the smallest threshold that must refuse.
    EXPECT_FALSE(Voiceprint::bestMatch(voice, {{"spkr_a", a}}, std::nextafter(scoreA, 2.0f), 0.05f));

    // The weaker candidate stands first, so list order cannot produce the expected winner.
    const std::vector<Voiceprint::Candidate> two = {{"spkr_b", b}, {"spkr_a", a}};
    EXPECT_EQ(Voiceprint::bestMatch(voice, two, 0.5f, scoreA - scoreB), (Voiceprint::Match{"spkr_a", scoreA}));
    EXPECT_FALSE(Voiceprint::bestMatch(voice, two, 0.5f, std::nextafter(scoreA - scoreB, 1.0f)));
    // Equal best scores: any margin above zero refuses.
    EXPECT_FALSE(Voiceprint::bestMatch(voice, {{"spkr_a", a}, {"spkr_b", a}}, 0.5f, 1e-6f));
    // An empty print matches nobody, whatever the candidates.
    EXPECT_FALSE(Voiceprint::bestMatch(print({}), {{"spkr_a", print({})}}, -1.0f, 0.0f));
}

} // namespace
