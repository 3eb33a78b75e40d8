#include "foundation/SharedQueues.h"
#include "log/PipelineLog.h"

#include <gtest/gtest.h>

#include <set>

using namespace vellumo;

TEST(SharedQueues, EveryComponentHasItsOwnLabel)
{
    std::set<std::string_view> labels(SharedQueues::all.begin(), SharedQueues::all.end());
    EXPECT_EQ(labels.size(), SharedQueues::all.size());
    EXPECT_EQ(std::string_view(PipelineLog::queueLabel), SharedQueues::pipelineLog);
}
