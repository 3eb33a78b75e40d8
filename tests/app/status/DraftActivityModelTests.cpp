#include "status/DraftActivityModel.h"

#include <gtest/gtest.h>

#include <set>

namespace vellumo {
namespace {

TEST(DraftActivityModel, OnlyTheReportThatEmptiesTheTableSaysSo)
{
    using K = ShareDraftKind;
    DraftActivityModel model;
    struct Step {
        std::set<K> writing;
        const char* meeting;
        bool emptied;
    } steps[] = {
        {{}, "a", false},                      // nothing was being written
        {{K::minutes, K::email}, "a", false},
        {{K::email}, "b", false},              // added while others run
        {{K::email}, "a", false},              // a shrinks, b still runs
        {{}, "a", false},
        {{}, "b", true},                       // the last one ends
        {{}, "b", false},
    };
    for (const auto& step : steps) EXPECT_EQ(model.update(step.writing, step.meeting), step.emptied) << step.meeting;
    EXPECT_TRUE(model.writing().empty());
}

} // namespace
} // namespace vellumo
