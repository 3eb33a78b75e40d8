#include "status/SpeakerChanges.h"
#include "status/TranscriptionStatusModel.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellumo {
namespace {

// Each advance tells the observers once, also across the wrap at the largest value.
TEST(SpeakerChanges, AdvanceTellsEveryTimeAndWraps)
{
    SpeakerChanges changes;
    int told = 0;
    changes.revision().observe([&](std::int64_t) { ++told; });
    changes.advance();
    changes.advance();
    EXPECT_EQ(changes.revision()(), 2);
    EXPECT_EQ(told, 2);

    changes.setRevision(2);
    EXPECT_EQ(told, 2) << "setting the same value is silent";

    changes.setRevision(std::numeric_limits<std::int64_t>::max());
    changes.advance();
    EXPECT_EQ(changes.revision()(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(told, 4);
}

// The flags as the shell sets them; which coordinator status sets which flag is the shell's
// (AppControllerTest.EachTranscriptionStatusSetsTheBusyFlagItMeans).
TEST(TranscriptionStatusModel, FlagsTellOnlyOnAChange)
{
    TranscriptionStatusModel status;
    int recording = 0, transcribing = 0;
    status.isRecording().observe([&](bool) { ++recording; });
    status.isTranscribing().observe([&](bool) { ++transcribing; });

    struct Step {
        bool recording, transcribing;
        int toldRecording, toldTranscribing;
        bool busy;
    };
    const Step steps[] = {
        {false, false, 0, 0, false},
        {true, false, 1, 0, true},
        {true, true, 1, 1, true},
        {false, true, 2, 1, true},
        {false, false, 2, 2, false},
        {false, false, 2, 2, false}, // the same again tells nobody
    };
    for (const auto& step : steps) {
        status.setRecording(step.recording);
        status.setTranscribing(step.transcribing);
        EXPECT_EQ(recording, step.toldRecording);
        EXPECT_EQ(transcribing, step.toldTranscribing);
        EXPECT_EQ(status.isBusy(), step.busy);
    }
}

} // namespace
} // namespace vellumo
