#include "audio/LiveSpool.h"
#include "audio/TrackSampleFeed.h"
#include "AudioTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vellumo;
using namespace vellumo::test;

namespace {

AudioBuffer analysisBuffer(std::size_t count, std::size_t first = 0)
{
    AudioBuffer buffer{{16000, 1}, {}};
    for (std::size_t i = 0; i < count; ++i) {
        // Distinct values that the 16-bit spool keeps apart.
        buffer.samples.push_back(static_cast<float>(static_cast<int>((first + i) % 60000) - 30000) / 32767.0f);
    }
    return buffer;
}

std::vector<float> spooled(const std::vector<float>& samples)
{
    std::vector<float> out;
    for (float x : samples) {
        out.push_back(LiveSpool::decode(LiveSpool::encode(x)));
    }
    return out;
}

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST(LiveSpool, StoresSamplesAsSixteenBitPcm)
{
    struct Case {
        float sample;
        std::int16_t stored;
    } cases[] = {
        {1.5f, 32767}, {1.0f, 32767}, {-2.0f, -32767}, {-1.0f, -32767}, {0.5f, 16384}, {-0.5f, -16384},
        {0.0f, 0},     {std::numeric_limits<float>::infinity(), 32767},
        {std::nanf(""), 0}, // silence, not a full-scale click
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiveSpool::encode(c.sample), c.stored) << c.sample;
    }
    EXPECT_FLOAT_EQ(LiveSpool::decode(16384), 0.50001526f);
}

// 16 kHz mono samples come out exactly as they went in (in memory) or as their 16-bit form
// (spooled), in order, whatever the take sizes.
TEST(TrackSampleFeed, DeliversExactlyTheSamplesWrittenAcrossTakes)
{
    ScopedXdgHome home;
    for (const bool spool : {false, true}) {
        SCOPED_TRACE(spool ? "spool" : "memory");
        const auto path = LiveSpool::pathFor(LiveSpool::folder(), "2025.03.04-0930", "mic");
        TrackSampleFeed feed(spool ? std::optional(path) : std::nullopt);
        ASSERT_EQ(feed.isSpooled(), spool);

        std::vector<float> sent;
        for (std::size_t first = 0; first < 16000; first += 1000) {
            AudioBuffer buffer = analysisBuffer(1000, first);
            sent.insert(sent.end(), buffer.samples.begin(), buffer.samples.end());
            feed.submit(std::move(buffer));
        }
        const auto a = feed.take(10000);
        const auto b = feed.take(10000);
        const auto c = feed.take(10000);
        EXPECT_EQ(a.samples.size(), 10000u);
        EXPECT_EQ(b.samples.size(), 6000u);
        EXPECT_TRUE(c.samples.empty());
        for (const auto* taken : {&a, &b, &c}) {
            EXPECT_FALSE(taken->overflowed);
            EXPECT_EQ(taken->receivedTotal, 16000);
        }
        std::vector<float> received = a.samples;
        received.insert(received.end(), b.samples.begin(), b.samples.end());
        EXPECT_EQ(received, spool ? spooled(sent) : sent);

        EXPECT_TRUE(feed.take(0).samples.empty());
        EXPECT_TRUE(feed.take(-5).samples.empty());
        feed.submit(analysisBuffer(10, 16000));
        EXPECT_EQ(feed.take(100).samples.size(), 10u); // the non-positive takes took nothing
    }
}

TEST(TrackSampleFeed, MemoryModeOverflowDiscardsWhatWasNotTaken)
{
    TrackSampleFeed feed(std::nullopt, 10.0 / 16000);
    EXPECT_EQ(feed.capacity(), 10);
    feed.submit(analysisBuffer(6));
    feed.submit(analysisBuffer(5));
    const auto taken = feed.take(100);
    EXPECT_TRUE(taken.samples.empty());
    EXPECT_TRUE(taken.overflowed);
    EXPECT_EQ(taken.receivedTotal, 6);
    feed.submit(analysisBuffer(1));
    EXPECT_TRUE(feed.take(100).samples.empty()); // nothing is kept once overflowed
}

// 48 kHz stereo becomes 16 kHz mono: the two channels are averaged and a third of the frames remain.
TEST(TrackSampleFeed, ConvertsOtherFormatsToSixteenKilohertzMono)
{
    TrackSampleFeed feed(std::nullopt);
    AudioBuffer stereo = sineBuffer({48000, 2}, 48000, 440, 0.5);
    for (std::size_t f = 0; f < 48000; ++f) {
        stereo.samples[2 * f + 1] = 0; // the right channel is silent: the mix is half the left
    }
    for (std::size_t start = 0; start < 48000; start += 4800) {
        const std::vector<float> part(stereo.samples.begin() + static_cast<long>(2 * start),
                                      stereo.samples.begin() + static_cast<long>(2 * (start + 4800)));
        feed.submit(AudioBuffer{{48000, 2}, part});
    }
    // Then the format changes: the first converter's tail comes before the new samples.
    feed.submit(sineBuffer({44100, 1}, 44100, 440, 0.25, 44100));
    feed.endOfInput();
    const auto taken = feed.take(1 << 20);
    ASSERT_EQ(taken.samples.size(), 16000u + 16000u);
    EXPECT_EQ(taken.receivedTotal, 32000);
    EXPECT_LT(sineError(taken.samples, 1, 0, 16000, 440, 0.25, 500, 15500), 0.01);
    const std::vector<float> second(taken.samples.begin() + 16000, taken.samples.end());
    EXPECT_LT(sineError(second, 1, 0, 16000, 440, 0.25, 500, 15500), 0.01);
}

TEST(TrackSampleFeed, CloseEndsTheFeedAndDeletesItsSpool)
{
    ScopedXdgHome home;
    const auto path = LiveSpool::pathFor(LiveSpool::folder(), "2025.03.04-0930", "system");
    TrackSampleFeed feed(path);
    feed.submit(analysisBuffer(100));
    EXPECT_EQ(feed.take(40).samples.size(), 40u);
    ASSERT_TRUE(std::filesystem::exists(path));
    feed.close();
    EXPECT_FALSE(std::filesystem::exists(path));
    feed.submit(analysisBuffer(100));
    const auto taken = feed.take(1000);
    EXPECT_TRUE(taken.samples.empty());
    EXPECT_TRUE(taken.overflowed);
    EXPECT_EQ(taken.receivedTotal, 100);
}

// Spools live in a private folder and are made only by us: a planted link is not followed,
// and a folder that is not this user's own is not used.
TEST(LiveSpool, IsPrivateAndNeverFollowsALink)
{
    ScopedXdgHome home;
    const auto folder = LiveSpool::folder();
    const auto path = LiveSpool::pathFor(folder, "2025.03.04-0930", "mic");
    {
        auto spool = LiveSpool::create(path);
        ASSERT_TRUE(spool);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(path), 0600u);
    }

    // A link at the spool's name (say, left by someone to catch our writes) is replaced, and
    // what it pointed to is untouched.
    const auto victim = home.root() / "victim.txt";
    writeText(victim, "precious");
    std::filesystem::remove(path);
    std::filesystem::create_symlink(victim, path);
    auto spool = LiveSpool::create(path);
    ASSERT_TRUE(spool);
    const float samples[] = {0.5f, -0.5f};
    EXPECT_TRUE(spool->write(samples, 2));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(readText(victim), "precious");
    spool->remove();

    // A folder others may enter is closed again.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    EXPECT_TRUE(LiveSpool::create(path));
    EXPECT_EQ(modeOf(folder), 0700u);

    // A link in place of the folder makes no spool: the feed keeps its samples in memory.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(home.root() / "elsewhere");
    std::filesystem::create_directory_symlink(home.root() / "elsewhere", folder);
    EXPECT_FALSE(LiveSpool::create(path));
    TrackSampleFeed feed(path);
    EXPECT_FALSE(feed.isSpooled());
    EXPECT_TRUE(std::filesystem::is_empty(home.root() / "elsewhere"));
}

TEST(LiveSpool, LaunchCleanUpRemovesOnlyStaleSpools)
{
    ScopedXdgHome home;
    const auto folder = LiveSpool::folder();
    auto running = LiveSpool::create(LiveSpool::pathFor(folder, "2025.03.04-0930", "mic"));
    ASSERT_TRUE(running);
    // A spool whose instance crashed holds no lock.
    const auto stale = LiveSpool::pathFor(folder, "2025.03.03-1200", "system");
    writeText(stale, "left over");

    LiveSpool::removeStaleSpools(folder);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running->url()));
    const float samples[] = {0.25f};
    EXPECT_TRUE(running->write(samples, 1));
    EXPECT_EQ(running->read(0, 1), std::vector<float>{LiveSpool::decode(LiveSpool::encode(0.25f))});

    LiveSpool::removeStaleSpools(home.root() / "no-such-folder"); // nothing to do, no failure
}

TEST(LiveSpool, ReadsOnlyWhatExists)
{
    ScopedXdgHome home;
    auto spool = LiveSpool::create(LiveSpool::pathFor(LiveSpool::folder(), "s", "mic"));
    ASSERT_TRUE(spool);
    const float samples[] = {0.1f, 0.2f, 0.3f};
    ASSERT_TRUE(spool->write(samples, 3));
    EXPECT_EQ(spool->read(1, 0), std::vector<float>{});
    EXPECT_EQ(spool->read(1, 2)->size(), 2u);
    EXPECT_FALSE(spool->read(2, 2).has_value()); // past the end
}
