#include "DetectionTestSupport.h"

#include "detection/MeetingDetectionLogProcessor.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vellumo;
using vellumo::test::zoomApp;
using D = MeetingDetectionDiagnostic;

namespace {

// 09:41:07 plus the given nanoseconds, UTC.
SystemTime logTime(long long nanoseconds = 0)
{
    return SystemTime{std::chrono::duration_cast<SystemTime::duration>(
        std::chrono::hours(9) + std::chrono::minutes(41) + std::chrono::seconds(7) +
        std::chrono::nanoseconds(nanoseconds))};
}

} // namespace

TEST(MeetingDetectionLogBuffer, KeepsTheNewestLinesNumberedAndFormatted)
{
    MeetingDetectionLogBuffer buffer(3, false);
    for (int i = 0; i < 5; ++i) buffer.append(D::detectorStarted(), logTime());
    std::vector<std::uint64_t> sequences;
    for (const auto& entry : buffer.entries) sequences.push_back(entry.sequence);
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{2, 3, 4}));
    buffer.clear();
    buffer.append(D::pollFailed("a\r\nb\nc\rd"), logTime(42'900'000));
    ASSERT_EQ(buffer.entries.size(), 1u);
    EXPECT_EQ(buffer.entries[0].sequence, 5u);
    EXPECT_EQ(buffer.lines(MeetingDetectionLogCalendar::utc()), "[09:41:07.042 #5] snapshot failed: a b c d");

    // A calendar that cannot give the components writes zeros.
    EXPECT_EQ(MeetingDetectionLogBuffer::format(buffer.entries[0], MeetingDetectionLogCalendar{}),
              "[00:00:00.042 #5] snapshot failed: a b c d");
}

TEST(MeetingDetectionLogBuffer, QuietPollsWriteOnlyTheirEvents)
{
    const auto poll = D::pollSucceeded({}, {}, {MeetingDetectionEvent::started(zoomApp())});
    MeetingDetectionLogBuffer quiet;
    quiet.append(D::pollSucceeded({}, {}, {}), logTime());
    EXPECT_TRUE(quiet.entries.empty());
    quiet.append(poll, logTime());
    ASSERT_EQ(quiet.entries.size(), 1u);
    EXPECT_EQ(quiet.entries[0].message, "source started: Zoom [app:/Applications/zoom.us.app]");

    MeetingDetectionLogBuffer verbose(10, true);
    verbose.append(poll, logTime());
    ASSERT_EQ(verbose.entries.size(), 2u);
    EXPECT_TRUE(verbose.entries[0].message.starts_with("poll: processes=none;"));
    EXPECT_EQ(verbose.entries[1].message, "source started: Zoom [app:/Applications/zoom.us.app]");
}

TEST(MeetingDetectionLogProcessor, PublishesOnlyWhenWhatItShowsChanged)
{
    std::mutex mutex;
    std::vector<MeetingDetectionLogSnapshot> published;
    MeetingDetectionLogProcessor processor(10, false, MeetingDetectionLogCalendar::utc(),
                                           [&](MeetingDetectionLogSnapshot snapshot) {
                                               std::lock_guard lock(mutex);
                                               published.push_back(std::move(snapshot));
                                           });
    processor.record(D::pollSucceeded({}, {}, {}), logTime()); // quiet poll: nothing
    processor.record(D::detectorStarted(), logTime());
    processor.record(D::detectorStopped(), logTime(1'000'000));
    processor.setVerbosePolling(false); // unchanged: nothing
    processor.setVerbosePolling(true);
    processor.clear();
    processor.clear(); // already empty: nothing
    processor.drain();

    std::lock_guard lock(mutex);
    ASSERT_EQ(published.size(), 4u);
    EXPECT_EQ(published[1].copiedText, "[09:41:07.000 #0] detector started\n[09:41:07.001 #1] detector stopped");
    EXPECT_EQ(published[1].entries.back(), (MeetingDetectionLogSnapshot::Entry{1, "[09:41:07.001 #1] detector stopped"}));
    EXPECT_TRUE(published[2].verbosePolling);
    EXPECT_EQ(published[3], (MeetingDetectionLogSnapshot{{}, "", true}));
}
