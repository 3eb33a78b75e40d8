/*
 * Guards two agreements between components: distinct queue labels and one shared sample rate.
 */
#include "audio/TrackSampleFeed.h"
#include "foundation/AnalysisAudioFormat.h"
#include "foundation/SharedQueues.h"

#include <gtest/gtest.h>

#include <set>

using namespace vellumo;

TEST(SharedQueues, EveryComponentHasItsOwnLabel)
{
    std::set<std::string_view> labels(SharedQueues::all.begin(), SharedQueues::all.end());
    // The set merges equal labels, so a duplicate makes it the smaller.
    EXPECT_EQ(labels.size(), SharedQueues::all.size());
}

TEST(SharedQueues, TheLiveFeedUsesTheAnalysisFormat)
{
    EXPECT_EQ(TrackSampleFeed::sampleRate, AnalysisAudioFormat::sampleRate);
}
