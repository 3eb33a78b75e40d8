/*
 * Checks how a transcription job's progress is computed and how often it is reported. A plan turns
 * tracks into an ordered list of units, each with a share of the expected work, and progress adds
 * the shares of finished units to part of the current one. PercentGate then lets a fraction
 * through when its whole percent differs from the last one reported.
 */
#include "activity/PercentGate.h"
#include "activity/TranscriptionWorkPlan.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace vellumo;
using Plan = TranscriptionWorkPlan;

TEST(TranscriptionWorkPlan, WeighsUnitsByTheirExpectedWork)
{
    // Transcribing 60 seconds weighs 60 and diarizing them weighs 2.562, so the total is 60 +
    // 2.562 + 60 = 122.562. A track's diarization comes before its transcription.
    Plan plan({{"mic", "mic.opus", 60, false}, {"system", "system.opus", 60, true}});
    ASSERT_EQ(plan.units.size(), 3u);
    EXPECT_EQ(plan.units[0].kind, Plan::Unit::Kind(Plan::Unit::Transcribe{"mic.opus", 1, 2}));
    EXPECT_EQ(plan.units[1].kind, Plan::Unit::Kind(Plan::Unit::Diarize{"system.opus"}));
    EXPECT_EQ(plan.units[2].kind, Plan::Unit::Kind(Plan::Unit::Transcribe{"system.opus", 2, 2}));
    EXPECT_NEAR(plan.units[0].share, 60 / 122.562, 1e-12);
    EXPECT_NEAR(plan.units[1].share, 2.562 / 122.562, 1e-12);
    EXPECT_NEAR(plan.units[0].share + plan.units[1].share + plan.units[2].share, 1.0, 1e-12);
    EXPECT_NEAR(plan.progress(2, 0), 62.562 / 122.562, 1e-12);  // about 0.5105
    // Unit 0 is finished and unit 1 is half done: 60 + 2.562 / 2 = 61.281.
    EXPECT_NEAR(plan.progress(1, 0.5), 61.281 / 122.562, 1e-12);  // about 0.5

    // Tracks of zero length give a total weight of zero, which cannot be divided by, so the three
    // units share equally.
    Plan silent({{"mic", "mic.opus", 0, false}, {"system", "system.opus", 0, true}});
    ASSERT_EQ(silent.units.size(), 3u);
    for (const auto& unit : silent.units) EXPECT_DOUBLE_EQ(unit.share, 1.0 / 3);
    EXPECT_TRUE(Plan(std::vector<Plan::Track>{}).units.empty());
}

TEST(TranscriptionWorkPlan, ProgressIsClampedAndEndsAtOne)
{
    Plan plan({{"mic", "mic.opus", 30, true}, {"system", "system.opus", 90, true}});
    // A negative index counts as 0 and the fraction is held between 0 and 1, with NaN read as 0.
    // Past the last unit the result is 1 whatever the fraction, as with index 99 and fraction -5.
    struct Case {
        long long index;
        double fraction;
        double expected;
    } cases[] = {
        {0, 0, 0},
        {3, 1, 1},
        {4, 0, 1},             // an index past the last unit
        {99, -5, 1},
        {-1, 0.5, 0.5 * plan.units[0].share},
        {1, 1.5, plan.units[0].share + plan.units[1].share},
        {1, -0.5, plan.units[0].share},
        {2, std::numeric_limits<double>::quiet_NaN(), plan.units[0].share + plan.units[1].share},
    };
    for (const auto& c : cases) EXPECT_NEAR(plan.progress(c.index, c.fraction), c.expected, 1e-12) << c.index;
    EXPECT_EQ(Plan(std::vector<Plan::Track>{}).progress(0, 0), 1);

    // Progress never falls as the job moves on through its units.
    double last = 0;
    // Steps of 0.125 are exact in binary, so x reaches 1.0 and the end of one unit is compared
    // with the start of the next.
    for (long long i = 0; i < 4; ++i) {
        for (double x = 0; x <= 1.0; x += 0.125) {
            double p = plan.progress(i, x);
            EXPECT_GE(p, last - 1e-12);
            last = p;
        }
    }
}

TEST(PercentGate, ReportsEachWholePercentOnce)
{
    PercentGate gate;
    struct Step {
        double fraction;
        bool reported;
    } steps[] = {
        {0.004, true},   // first report: 0 %
        {0.009, false},  // still 0 %
        {0.01, true},    // 1 %
        {0.005, true},   // falling back to 0 % is a change
        {0.5, true},     // a jump
        {0.505, false},
        {1.0, true},
        {std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {1e300, false},
    };
    for (const auto& s : steps) EXPECT_EQ(gate.shouldReport(s.fraction), s.reported) << s.fraction;
    // The three refused values at the end of the table left the stored percent alone.
    EXPECT_EQ(gate.percent(), 100);
    PercentGate fresh;
    EXPECT_FALSE(fresh.shouldReport(-0.001));  // -1 %, the value before any report
}

TEST(PercentGate, LetsEachPercentThroughOnceAcrossThreads)
{
    PercentGate gate;
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    // All 4000 calls carry the same 42 %, so just one may pass. Comparing and storing the percent
    // must be a single atomic step, or two threads could both see the old value.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                if (gate.shouldReport(0.42)) ++passed;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(passed.load(), 1);
}
