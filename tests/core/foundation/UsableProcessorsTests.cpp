#include "foundation/ControlGroups.h"
#include "foundation/UsableProcessors.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <optional>
#include <string>
#include <thread>

using namespace vellumo;

// One walk serves every limit (memory, processors): the smallest value from the process's
// group up to each hierarchy's root, over the unified hierarchy and the older separate one
// whose controllers name the one asked for.
TEST(ControlGroups, TheSmallestLimitFromTheGroupUpOverEveryHierarchy)
{
    test::TempDir root;
    auto write = [&](const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((root.path() / relative).parent_path());
        test::writeText(root.path() / relative, text + "\n");
    };
    write("cpu.max", "max 100000");
    write("user.slice/cpu.max", "400000 100000");
    write("user.slice/app.scope/cpu.max", "150000 100000");
    write("wide/cpu.max", "max 100000");
    write("wide/inner/cpu.max", "max 100000");
    write("cpu/cpu.cfs_quota_us", "-1");
    write("cpu/cpu.cfs_period_us", "100000");
    write("cpu/docker/abc/cpu.cfs_quota_us", "300000");
    write("cpu/docker/abc/cpu.cfs_period_us", "100000");
    write("cpuacct/docker/abc/cpu.cfs_quota_us", "100000"); // not the cpu controller's files
    write("cpuacct/docker/abc/cpu.cfs_period_us", "100000");

    auto quota = [&](const char* procSelfCgroup) {
        return controlGroups::smallestLimit(
            root.path(), procSelfCgroup, "cpu",
            [](const std::filesystem::path& folder) -> std::optional<unsigned> {
                const std::optional<std::string> text = controlGroups::firstLine(folder / "cpu.max");
                return text ? processorsOfQuota(*text) : std::nullopt;
            },
            [](const std::filesystem::path& folder) -> std::optional<unsigned> {
                const auto quota = controlGroups::firstLine(folder / "cpu.cfs_quota_us");
                const auto period = controlGroups::firstLine(folder / "cpu.cfs_period_us");
                return quota && period ? processorsOfQuota(*quota + " " + *period) : std::nullopt;
            });
    };
    struct Case {
        const char* procSelfCgroup;
        std::optional<unsigned> processors;
    } cases[] = {
        {"0::/user.slice/app.scope\n", 2u},      // the group's own quota is the smaller
        {"0::/user.slice/other.scope\n", 4u},    // a parent's quota binds a group without one
        {"0::/wide/inner\n", std::nullopt},      // "max" all the way up
        {"0::/\n", std::nullopt},
        {"0::/not/there\n", std::nullopt},
        {"3:cpu,cpuacct:/docker/abc\n", 3u},     // the separate hierarchy, under root/cpu
        {"3:cpuacct:/docker/abc\n", std::nullopt}, // a controller named like it is not it
        {"3:cpu,cpuacct:/docker/abc\n0::/user.slice/app.scope\n", 2u}, // the least of both
        {"0::/../user.slice/app.scope\n", std::nullopt}, // never outside the hierarchy
        {"0::user.slice\n", std::nullopt},       // not an absolute group
        {"garbage\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(quota(c.procSelfCgroup), c.processors) << c.procSelfCgroup;
}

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
