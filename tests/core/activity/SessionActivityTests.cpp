/*
 * Checks the texts that describe a session's work, and the comparison and naming rules beneath
 * them. An activity joins a session id, a pipeline, a stage and an optional fraction; its label,
 * detail and running flag are worked out from these on request. Pipeline names must survive a
 * round trip through text.
 */
#include "activity/SessionActivity.h"

#include <gtest/gtest.h>

using namespace vellumo;
using Stage = SessionActivity::Stage;
using Pipeline = SessionActivity::Pipeline;

TEST(SessionActivity, LabelsAndDetailsFollowTheStage)
{
    // For queued work the label depends on the pipeline, while a running stage is named by itself:
    // diarizing under the summary pipeline still reads "Identifying speakers". The track detail
    // appears when there are several tracks, so 1 of 1 gives none and 2 of 2 gives "Track 2 of 2".
    // A review of 0 sections still gets its detail.
    struct Case {
        Pipeline pipeline;
        Stage stage;
        const char* label;
        std::optional<std::string> detail;
        bool running;
    } cases[] = {
        {Pipeline::transcription, Stage::queued(3), "Waiting to transcribe", "Position 3 in queue", false},
        {Pipeline::review, Stage::queued(1), "Waiting for review", "Position 1 in queue", false},
        {Pipeline::summary, Stage::queued(2), "Waiting to summarise", "Position 2 in queue", false},
        {Pipeline::semanticIndex, Stage::queued(4), "Waiting to index for Ask", "Position 4 in queue", false},
        {Pipeline::summary, Stage::diarizing("mic.opus"), "Identifying speakers", std::nullopt, true},
        {Pipeline::transcription, Stage::transcribing("mic.opus", 1, 1), "Transcribing", std::nullopt, true},
        {Pipeline::transcription, Stage::transcribing("system.opus", 2, 2), "Transcribing", "Track 2 of 2", true},
        {Pipeline::review, Stage::reviewing(0, 0), "Reviewing transcript", "Section 0 of 0", true},
        {Pipeline::summary, Stage::summarizingChunk(2, 5), "Summarising", "Part 2 of 5", true},
        {Pipeline::summary, Stage::preparingModel(), "Preparing model", std::nullopt, true},
        {Pipeline::summary, Stage::reducing(), "Writing summary", std::nullopt, true},
        {Pipeline::semanticIndex, Stage::indexing(), "Indexing for Ask", std::nullopt, true},
        {Pipeline::transcription, Stage::waitingForPower(), "Waiting for power", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SessionActivity activity{"2025.03.04-0915", c.pipeline, c.stage, std::nullopt};
        EXPECT_EQ(activity.label(), c.label) << c.label;
        EXPECT_EQ(activity.progressDetail(), c.detail) << c.label;
        EXPECT_EQ(activity.isRunning(), c.running) << c.label;
    }
}

TEST(SessionActivity, EqualityAndPipelineNames)
{
    SessionActivity a{"s", Pipeline::review, Stage::reviewing(1, 3), std::nullopt};
    SessionActivity b = a;
    EXPECT_EQ(a, b);
    b.fraction = 0.0;
    EXPECT_NE(a, b);  // an absent fraction equals only an absent one
    b = a;
    // The stage's own numbers count in the comparison: same kind, same position, but a total of 4
    // instead of 3.
    b.stage = Stage::reviewing(1, 4);
    EXPECT_NE(a, b);
    EXPECT_NE(Stage::reducing(), Stage::indexing());

    for (Pipeline p : {Pipeline::transcription, Pipeline::review, Pipeline::summary, Pipeline::semanticIndex}) {
        EXPECT_EQ(sessionPipelineFromString(toString(p)), p);
    }
    EXPECT_EQ(toString(Pipeline::semanticIndex), "semanticIndex");
    // Text that is not an exact pipeline name gives no value; a part of "semanticIndex" is not
    // enough.
    EXPECT_FALSE(sessionPipelineFromString("index"));
}
