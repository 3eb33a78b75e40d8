#include "PulseTestServer.h"

#include "detection/MeetingActivityClassification.h"
#include "detection/MeetingApplicationCatalog.h"
#include "detection/MeetingDetectionEngine.h"
#include "detection/PulseAudioProcessSnapshotProvider.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace vellumo;

namespace {

// A copy of a sound-server client program under another name, so the server knows its
// streams by that binary name (as it would a conferencing client's).
std::filesystem::path renamedCopy(const std::filesystem::path& folder, const std::string& program,
                                  const std::string& name)
{
    const auto target = folder / name;
    std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    return target;
}

// Polls until `ready` holds for a listing (the clients need a moment to connect); the last listing.
AudioProcessListing snapshotWhen(PulseAudioProcessSnapshotProvider& provider,
                                 const std::function<bool(const AudioProcessListing&)>& ready)
{
    AudioProcessListing listing;
    for (int attempt = 0; attempt < 200; ++attempt) {
        listing = provider.snapshot();
        if (ready(listing)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return listing;
}

const AudioProcessSnapshot* findPid(const AudioProcessListing& listing, pid_t pid)
{
    for (const auto& process : listing.processes)
        if (process.pid == pid) return &process;
    return nullptr;
}

} // namespace

TEST(PulseAudioProcessSnapshotProvider, ListsClientProcessesWithTheirDirections)
{
    test::PulseTestServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.failure();
    const auto folder = server.folder();
    const auto zoom = renamedCopy(folder, "/usr/bin/pacat", "zoom");
    const auto slack = renamedCopy(folder, "/usr/bin/pacat", "slack");
    const auto ours = renamedCopy(folder, "/usr/bin/pacat", "ourselves");

    const pid_t zoomOut = server.startClient({zoom.string(), "--playback", "--raw"});
    const pid_t zoomIn = server.startClient({zoom.string(), "--record", "--raw", "--device=mic"}, "/dev/null");
    const pid_t slackOut = server.startClient({slack.string(), "--playback", "--raw"});
    // Recording what the speakers play is not microphone use.
    const pid_t slackMonitor =
        server.startClient({slack.string(), "--record", "--raw", "--device=speakers.monitor"}, "/dev/null");
    const pid_t ownStream = server.startClient({ours.string(), "--record", "--raw", "--device=mic"}, "/dev/null");
    ASSERT_GT(zoomOut, 0);
    ASSERT_GT(slackMonitor, 0);

    struct Expected {
        pid_t pid;
        std::string bundleID;
        std::filesystem::path executable;
        bool input;
        bool output;
    } expected[] = {
        {zoomOut, "zoom", zoom, false, true},
        {zoomIn, "zoom", zoom, true, false},
        {slackOut, "slack", slack, false, true},
        {slackMonitor, "slack", slack, false, false},
        {ownStream, std::string(MeetingApplicationCatalog::ownBundleID), ours, true, false},
    };
    // A client is listed as soon as its stream exists, and its stream may show as corked until
    // it runs: the listing is taken once every client shows its directions (or the poll gives up).
    PulseAudioProcessSnapshotProvider provider({server.server(), ownStream, "/proc"});
    const auto listing = snapshotWhen(provider, [&](const AudioProcessListing& l) {
        for (const auto& e : expected) {
            const auto* process = findPid(l, e.pid);
            if (!process || process->isRunningInput != e.input || process->isRunningOutput != e.output) return false;
        }
        return true;
    });
    EXPECT_EQ(listing.unreadableProcessCount, 0);

    for (const auto& e : expected) {
        const auto* process = findPid(listing, e.pid);
        ASSERT_NE(process, nullptr) << e.bundleID;
        EXPECT_EQ(process->bundleID, e.bundleID);
        EXPECT_EQ(process->executablePath, e.executable.string());
        EXPECT_EQ(process->isRunningInput, e.input) << e.bundleID << " " << e.pid;
        EXPECT_EQ(process->isRunningOutput, e.output) << e.bundleID << " " << e.pid;
    }

    // The two zoom processes make one active conferencing source; slack only plays; our own is set aside.
    const auto classification = MeetingActivityClassification::classify(listing.processes);
    const auto active = classification.activeSources();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].key, "bundle:zoom");
    EXPECT_EQ(active[0].tier, MeetingSourceTier::meetingApplication);
    EXPECT_TRUE(classification.excludedBundleIDs.contains(std::string(MeetingApplicationCatalog::ownBundleID)));

    // A lost server fails the poll as a whole, and the provider connects again once it is back.
    server.stop();
    EXPECT_THROW(provider.snapshot(), SnapshotError);
}

TEST(PulseAudioProcessSnapshotProvider, ReadsTheFlatpakApplicationID)
{
    test::TempDir dir;
    const auto info = dir.path() / ".flatpak-info";
    std::ofstream(info) << "[Application]\nname=us.zoom.Zoom\nruntime=runtime/org.freedesktop.Platform\n\n"
                           "[Instance]\nname=other\n";
    EXPECT_EQ(PulseAudioProcessSnapshotProvider::flatpakApplicationID(info), "us.zoom.Zoom");
    std::ofstream(info) << "[Instance]\nname=not-the-app\n";
    EXPECT_EQ(PulseAudioProcessSnapshotProvider::flatpakApplicationID(info), std::nullopt);
    EXPECT_EQ(PulseAudioProcessSnapshotProvider::flatpakApplicationID(dir.path() / "absent"), std::nullopt);
}

// Real time: the application's engine settings against the test sound server.
TEST(MeetingDetectionOnTheSoundServer, ACallStartsAndEndsAMeeting)
{
    test::PulseTestServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.failure();
    const auto zoom = renamedCopy(server.folder(), "/usr/bin/pacat", "zoom");

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<MeetingDetectionEvent> events;
    auto engine = std::make_unique<MeetingDetectionEngine>(
        std::make_shared<PulseAudioProcessSnapshotProvider>(
            PulseAudioProcessSnapshotProvider::Options{server.server(), 0, "/proc"}),
        MeetingDetectionEngine::applicationPollInterval, MeetingDetectionReducer::Configuration{},
        std::shared_ptr<MeetingDetectionDiagnosticSink>{});
    auto lifecycle = std::make_shared<AutomaticRecordingLifecycle>();
    engine->startIfCurrent(lifecycle, lifecycle->setDetectionEnabled(true)->generation,
                           [&](const MeetingDetectionEvent& event) {
                               std::lock_guard lock(mutex);
                               events.push_back(event);
                               changed.notify_all();
                           });
    ASSERT_TRUE(engine->isPolling());

    const pid_t playing = server.startClient({zoom.string(), "--playback", "--raw"});
    const pid_t recording = server.startClient({zoom.string(), "--record", "--raw", "--device=mic"}, "/dev/null");
    ASSERT_GT(playing, 0);
    ASSERT_GT(recording, 0);
    auto waitForEvents = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        // Generous: a guard against a hang, not a measure of speed.
        return changed.wait_for(lock, std::chrono::seconds(120), [&] { return events.size() >= count; });
    };
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events[0], MeetingDetectionEvent::started({"bundle:zoom", "", MeetingSourceTier::meetingApplication}));

    server.stopClient(recording); // the call is over: output alone is no meeting
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1], MeetingDetectionEvent::ended({"bundle:zoom", "", MeetingSourceTier::meetingApplication}));

    // A lifecycle change ends the bound task by itself.
    lifecycle->setDetectionEnabled(false);
    engine->waitForTaskEnd();
    EXPECT_FALSE(engine->isPolling());
}
