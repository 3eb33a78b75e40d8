#include "recording/RecordingPresentation.h"

#include "Strings.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellumo::ui {
namespace recording_presentation_tests {

TEST(MicButton, LayersIconAndLabelByState)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using S = MicButtonState;
    struct Case {
        S state;
        double level, average;
        bool reduce;
        MicButtonLayers expected;
    };
    const std::vector<Case> cases{
        {S::idle, 1, 1, false, {0, 1, 0, 1.06}},           {S::paused, 0.5, 0.5, true, {0, 1, 0, 1.06}},
        {S::recording, 0, 0, false, {0.1, 1, 0.06, 1.06}}, {S::recording, 1.7, 4, false, {0.32, 1.2, 0.4, 1.36}},
        {S::recording, nan, -1, false, {0.1, 1, 0.06, 1.06}}, {S::recording, 1, 1, true, {0.12, 1, 0.24, 1.06}},
        {S::recording, 0.5, 0, false, {0.21, 1.07, 0.06, 1.06}},
    };
    for (const auto& c : cases) {
        const auto layers = micButtonLayers(c.state, c.level, c.average, c.reduce);
        EXPECT_NEAR(layers.glowOpacity, c.expected.glowOpacity, 1e-12);
        EXPECT_NEAR(layers.glowScale, c.expected.glowScale, 1e-12);
        EXPECT_NEAR(layers.ringOpacity, c.expected.ringOpacity, 1e-12);
        EXPECT_NEAR(layers.ringScale, c.expected.ringScale, 1e-12) << static_cast<int>(c.state) << c.level;
    }
    EXPECT_EQ(micButtonIcon(S::idle), "mic");
    EXPECT_EQ(micButtonIcon(S::recording), "square");
    EXPECT_EQ(micButtonIcon(S::paused), "play");
    EXPECT_EQ(micButtonIconSize(88), 32);
    EXPECT_EQ(micButtonStateNamed("paused"), S::paused);
    EXPECT_EQ(micButtonStateNamed("Paused"), S::idle);
    EXPECT_EQ(micButtonLabel(S::recording, ""), Strings::localized("recording.stop", "test"));
    EXPECT_EQ(micButtonLabel(S::paused, ""), Strings::localized("recording.resume", "test"));
    EXPECT_EQ(micButtonLabel(S::idle, ""), Strings::localized("menubar.recording.start", "test"));
    EXPECT_EQ(micButtonLabel(S::idle, "Record the call"), "Record the call");

    EXPECT_EQ(liveSwitchDetail("Needs Whisper"), "Needs Whisper");
    EXPECT_EQ(liveSwitchDetail(""), Strings::localized("live.switch.hint", "test"));
}

TEST(MicButton, NoLevelDrawsALayerOutsideTheFrameOrBeyondFullOpacity)
{
    // Whatever the meter reports, loud, silent, broken or absurd, the glow and the ring stay
    // inside the button's frame and between clear and opaque.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> levels{-inf, -1, 0, 0.25, 0.5, 0.99, 1, 1.7, 1e9, inf, nan};
    for (auto state : {MicButtonState::idle, MicButtonState::recording, MicButtonState::paused}) {
        for (bool reduce : {false, true}) {
            for (double level : levels) {
                for (double average : levels) {
                    const auto layers = micButtonLayers(state, level, average, reduce);
                    const auto where = ::testing::Message() << "state " << static_cast<int>(state) << " level " << level
                                                            << " average " << average << " reduced " << reduce;
                    EXPECT_LE(layers.glowScale * micButtonHaloRatio, micButtonFrameRatio) << where;
                    EXPECT_LE(layers.ringScale * micButtonHaloRatio, micButtonFrameRatio) << where;
                    for (double opacity : {layers.glowOpacity, layers.ringOpacity}) {
                        EXPECT_GE(opacity, 0) << where;
                        EXPECT_LE(opacity, 1) << where;
                    }
                }
            }
        }
    }
}

TEST(RecordingBar, PitchClockAndDots)
{
    for (auto [width, pitch] : {std::pair{0.0, 0.0}, std::pair{56.0, 0.0}, std::pair{104.0, 1.0}, std::pair{536.0, 10.0}})
        EXPECT_DOUBLE_EQ(recordingBarPitch(width), pitch) << width;
    for (auto [seconds, text] : {std::pair{0, "0:00"}, std::pair{59, "0:59"}, std::pair{3599, "59:59"}, std::pair{3600, "1:00:00"},
                                 std::pair{36000, "10:00:00"}, std::pair{-4, "0:00"}})
        EXPECT_EQ(recordingClockText(seconds), text) << seconds;
    EXPECT_EQ(recordingClockPlaceholder(), "8:00:00");
    EXPECT_EQ(&recordingClockPlaceholder(), &recordingClockPlaceholder());

    EXPECT_EQ(stepDot(2, 2), (StepDot{26, true}));
    EXPECT_EQ(stepDot(1, 2), (StepDot{9, false}));
    EXPECT_EQ(stepDot(0, 7), (StepDot{9, false}));
    EXPECT_EQ(stepLabel(2, 6), Strings::format("recording.step", "test", {3LL, 6LL}));
    EXPECT_NE(recordingElapsedLabel("1:02").find("1:02"), std::string::npos);
}

TEST(VoiceSample, SeekingAndTexts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Seek {
        double x, width, fraction;
    };
    for (const auto& c : std::vector<Seek>{{50, 200, 0.25}, {-5, 200, 0}, {250, 200, 1}, {200, 200, 1}, {10, 0, 0}, {10, -4, 0}, {nan, 200, 0}})
        EXPECT_DOUBLE_EQ(sampleSeekFraction(c.x, c.width), c.fraction) << c.x << " " << c.width;
    EXPECT_DOUBLE_EQ(sampleSeekStep(0.95, 0.1), 1);
    EXPECT_DOUBLE_EQ(sampleSeekStep(0.05, -0.1), 0);
    EXPECT_DOUBLE_EQ(sampleSeekStep(0.5, 0.1), 0.6);
    EXPECT_EQ(samplePositionValue(0.125), Strings::format("people.sample.positionValue", "test", {13LL})); // halves away from zero
    EXPECT_EQ(samplePositionValue(0.124), Strings::format("people.sample.positionValue", "test", {12LL}));
    EXPECT_EQ(sampleFooter("Weekly sync", ""), "Weekly sync");
    EXPECT_EQ(sampleFooter("Weekly sync", "Mar 3"), Strings::format("people.sample.footer", "test", {"Weekly sync", "Mar 3"}));
    EXPECT_NE(sampleToggleLabel(true), sampleToggleLabel(false));
    EXPECT_EQ(sampleCount(2, 5), Strings::format("people.sample.count", "test", {2LL, 5LL}));
}

} // namespace recording_presentation_tests
} // namespace vellumo::ui
