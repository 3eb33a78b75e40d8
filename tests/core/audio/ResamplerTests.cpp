#include "audio/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace vellumo;

namespace {

const float nonFinite[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};

std::vector<float> ramp(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = 0.01f * static_cast<float>(i + 1);
    return samples;
}

bool allFinite(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); });
}

} // namespace

// The check runs over blocks of samples; a bad sample is found wherever it sits, also in the
// short tail after the last whole block, and the largest finite values are no false alarm.
TEST(Resampler, FindsANonFiniteSampleAtEveryPosition)
{
    for (std::size_t count = 0; count <= 41; ++count) {
        auto samples = ramp(count);
        if (count > 0) samples[count - 1] = std::numeric_limits<float>::max();
        EXPECT_FALSE(hasNonFinite(samples.data(), count)) << count;
        for (std::size_t at = 0; at < count; ++at) {
            for (const float bad : nonFinite) {
                auto spoiled = samples;
                spoiled[at] = bad;
                EXPECT_TRUE(hasNonFinite(spoiled.data(), count)) << "count " << count << " at " << at << " " << bad;
            }
        }
    }
}

// Every channel mapping keeps finite samples (mixed as before) and makes a bad one silence.
TEST(Resampler, ChannelMixesSilenceNonFiniteSamplesOnly)
{
    struct Case {
        int in;
        int out;
    } cases[] = {{1, 1}, {2, 2}, {2, 1}, {1, 2}, {6, 2}};
    const std::size_t frames = 37;
    for (const auto& c : cases) {
        const auto inCount = frames * static_cast<std::size_t>(c.in);
        const auto clean = ramp(inCount);
        std::vector<float> expected;
        mixChannels(clean.data(), frames, c.in, c.out, expected);
        for (const std::size_t at : {std::size_t{0}, inCount / 2, inCount - 1}) {
            SCOPED_TRACE(testing::Message() << c.in << " → " << c.out << " channels, bad sample at " << at);
            auto spoiled = clean;
            spoiled[at] = std::nanf("");
            std::vector<float> out;
            mixChannels(spoiled.data(), frames, c.in, c.out, out);
            ASSERT_EQ(out.size(), expected.size());
            EXPECT_TRUE(allFinite(out));
            // Only the frame that held the bad sample changes.
            const std::size_t frame = at / static_cast<std::size_t>(c.in);
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (i / static_cast<std::size_t>(c.out) != frame) {
                    EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
                }
            }
        }
    }
}

// A rate conversion never passes a bad sample on: the conversion's filter would smear it over
// many output samples.
TEST(Resampler, ARateConversionSilencesNonFiniteInput)
{
    struct Case {
        AudioFormat input;
        AudioFormat output;
    } cases[] = {
        {{44100, 1}, {48000, 1}},
        {{48000, 2}, {48000, 1}},
        {{48000, 1}, {16000, 1}},
        {{44100, 2}, {16000, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input.sampleRate << " Hz × " << c.input.channelCount << " → "
                                        << c.output.sampleRate << " Hz × " << c.output.channelCount);
        auto resampler = Resampler::make(c.input, c.output, Resampler::Quality::track);
        ASSERT_NE(resampler, nullptr);
        const std::size_t frames = 441;
        const auto count = frames * static_cast<std::size_t>(c.input.channelCount);
        std::vector<float> out;
        for (std::size_t round = 0; round < 20; ++round) {
            std::vector<float> buffer(count, 0.0f);
            buffer[round % 2 == 0 ? count - 1 - round : round] = nonFinite[round % std::size(nonFinite)];
            ASSERT_TRUE(resampler->process(buffer.data(), frames, out));
        }
        ASSERT_TRUE(resampler->flush(out));
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(allFinite(out));
        double energy = 0;
        for (const float x : out) energy += static_cast<double>(x) * x;
        EXPECT_LT(energy, 1e-9);
    }
}
