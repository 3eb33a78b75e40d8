/*
 * Checks that queue labels are unique and match those the components declare, and that the live
 * feed and analysis format share one sample rate.
 */
#include "audio/TrackSampleFeed.h"
#include "detection/MeetingDetectionDiagnosticSink.h"
#include "foundation/SharedQueues.h"
#include "log/PipelineLog.h"

#include <gtest/gtest.h>

#include <set>

using namespace vellumo;

TEST(SharedQueues, EveryComponentHasItsOwnLabel)
{
    // A set drops repeats, so fewer labels than table entries means two components share one.
    std::set<std::string_view> labels(SharedQueues::all.begin(), SharedQueues::all.end());
    EXPECT_EQ(labels.size(), SharedQueues::all.size());
    // Components that declare their label themselves agree with the table.
    EXPECT_EQ(std::string_view(PipelineLog::queueLabel), SharedQueues::pipelineLog);
    EXPECT_EQ(std::string_view(MeetingDetectionDiagnosticSink::queueLabel), SharedQueues::meetingDetectionDiagnostics);
}

TEST(SharedQueues, TheLiveFeedUsesTheAnalysisFormat)
{
    EXPECT_EQ(TrackSampleFeed::sampleRate, AnalysisAudioFormat::sampleRate);
}
