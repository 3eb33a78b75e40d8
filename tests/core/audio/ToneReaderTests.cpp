#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vellumo {
namespace {

// A track put together from stretches: a tone (440 or 660 Hz), silence (0) or noise (-1).
test::TrackAudio trackOf(const std::vector<std::pair<int, double>>& stretches)
{
    test::TrackAudio track;
    track.channels = 1;
    track.rate = 48000;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    for (const auto& [kind, seconds] : stretches) {
        const auto count = static_cast<std::size_t>(seconds * track.rate);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(track.mono.size()) / track.rate;
            track.mono.push_back(kind > 0 ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kind * t))
                                 : kind < 0 ? noise(random)
                                            : 0.0f);
        }
    }
    return track;
}

// The recorder tests read a track's tones through a starved test sound server: silence of any
// length inside a tone is passed over, while noise or the other tone inside it is still heard.
TEST(ToneReader, PassesOverSilenceInsideATuneButHearsNoiseAndOtherTones)
{
    struct Case {
        std::string name;
        std::vector<std::pair<int, double>> stretches;
        std::vector<int> tones;
    };
    const std::vector<Case> cases = {
        {"two tones", {{440, 1.0}, {660, 1.0}}, {440, 660}},
        {"a 10 ms dropout", {{440, 0.5}, {0, 0.01}, {440, 0.5}, {660, 1.0}}, {440, 660}},
        {"a 50 ms dropout", {{440, 1.0}, {660, 0.52}, {0, 0.05}, {660, 0.5}}, {440, 660}},
        {"a 70 ms dropout", {{440, 1.0}, {660, 0.51}, {0, 0.07}, {660, 0.5}}, {440, 660}},
        {"a long dropout", {{440, 1.0}, {660, 0.5}, {0, 0.4}, {660, 0.5}}, {440, 660}},
        {"noise inside a tone", {{440, 1.0}, {660, 0.5}, {-1, 0.1}, {660, 0.5}}, {440, 660, 0, 660}},
        {"the other tone inside a tone", {{440, 1.0}, {660, 0.5}, {440, 0.3}, {660, 0.5}}, {440, 660, 440, 660}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::tonesInOrder(trackOf(c.stretches)), c.tones);
    }
}

} // namespace
} // namespace vellumo
