#include "foundation/UsableProcessors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <optional>
#include <string>
#include <thread>

using namespace vellumo;

TEST(UsableProcessors, ReadsACpuMaxQuotaAsWholeProcessorsRoundedUp)
{
    struct Case {
        const char* text;
        std::optional<unsigned> processors;
    } cases[] = {
        {"200000 100000", 2u},
        {"200000 100000\n", 2u},
        {"150000 100000", 2u},
        {"50000 100000", 1u},
        {"1000 100000", 1u},
        {"400000 50000", 8u},
        {"300000", 3u}, // a lone quota, with the default period
        {"max 100000", std::nullopt},
        {"max", std::nullopt},
        {"-1 100000", std::nullopt}, // the older hierarchy's "no quota"
        {"0 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"", std::nullopt},
        {"100000 100000 7", std::nullopt},
        {"1e5 100000", std::nullopt},
        {" 100000 100000", std::nullopt},
        {"18446744073709551615 1", 1u << 20}, // absurd quotas are held to a sane count
        {"18446744073709551615 2", 1u << 20},
    };
    for (const Case& c : cases) EXPECT_EQ(processorsOfQuota(c.text), c.processors) << '"' << c.text << '"';
}

// The machine's count ignores a narrowed affinity; the usable count follows it.
TEST(UsableProcessors, FollowTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned allowed = static_cast<unsigned>(CPU_COUNT(&all));
    EXPECT_GE(usableProcessors(), 1u);
    EXPECT_LE(usableProcessors(), allowed);

    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned narrowed = usableProcessors();
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(narrowed, 1u);
}
