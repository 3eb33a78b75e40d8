/*
 * Tests the connection to a PulseAudio server and the record stream built on it against a private
 * server with known devices: a "speakers" sink and a "mic" source that is fed through "micfeed". A
 * test connects, then lists devices, subscribes to changes or opens a stream, and makes the server
 * do something to see it reported. Callbacks arrive while the test's own thread sleeps or waits,
 * so what they share with it is atomic or guarded by a mutex, and waits for them end after ten
 * seconds at the latest.
 */
#include "audio/pulse/PulseConnection.h"
#include "audio/pulse/PulseRecordStream.h"

#include "PulseTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so each gets its own server and may unload
// modules or stop it without disturbing the others. The server is a member and so outlives the
// connections and streams, which are locals of the test bodies.
class PulseConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on a
        // running server.
        if (!server.isRunning()) GTEST_SKIP() << server.failure();
    }
    test::PulseTestServer server;
};

bool hasSource(const std::vector<PulseSourceInfo>& sources, const std::string& name)
{
    return std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s.name == name; });
}

TEST_F(PulseConnectionTest, ListsTheServersDevicesAndDefaults)
{
    auto connection = PulseConnection::connect(server.server(), "vellumo-test");
    const auto info = connection->serverInfo();
    EXPECT_EQ(info.defaultSinkName, "speakers");
    EXPECT_EQ(info.defaultSourceName, "mic");

    const auto sources = connection->sources();
    ASSERT_TRUE(hasSource(sources, "mic"));
    for (const auto& source : sources) {
        // Checked in both directions: "speakers.monitor" has to name a sink that it monitors, and
        // "mic" must not.
        EXPECT_EQ(source.monitorOfSink.has_value(), source.name.ends_with(".monitor")) << source.name;
        if (source.name == "mic") {
            EXPECT_EQ(source.format, (AudioFormat{48000, 1}));
        }
    }
    const auto sinks = connection->sinks();
    auto speakers = std::find_if(sinks.begin(), sinks.end(), [](const auto& s) { return s.name == "speakers"; });
    // Has to stop the test here, because the iterator is dereferenced next.
    ASSERT_NE(speakers, sinks.end());
    EXPECT_EQ(speakers->monitorSourceName, "speakers.monitor");
    EXPECT_EQ(speakers->format, (AudioFormat{48000, 2}));
}

TEST_F(PulseConnectionTest, SubscriptionReportsSourcesComingAndGoing)
{
    auto connection = PulseConnection::connect(server.server(), "vellumo-test");
    std::mutex mutex;
    std::condition_variable changed;
    int added = 0, removed = 0;
    connection->subscribe([&](PulseEventFacility facility, PulseEventType type, std::uint32_t) {
        // Events for other kinds of objects arrive here too and must not be counted as sources.
        if (facility != PulseEventFacility::source) return;
        std::lock_guard lock(mutex);
        if (type == PulseEventType::added) ++added;
        if (type == PulseEventType::removed) ++removed;
        changed.notify_all();
    });
    const auto module = server.addVirtualMicrophone("usbmic");
    // The microphone comes as two sources, its feed's monitor and then the microphone itself, each
    // with its own event: the list may be asked after the first and before the second.
    {
        // The lock lives in its own block so that it is released before the sources are listed;
        // held any longer, it would keep the callback waiting.
        std::unique_lock lock(mutex);
        // The count is checked before waiting, so events that came in before this line are not
        // missed.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return added >= 2; }));
    }
    EXPECT_TRUE(hasSource(connection->sources(), "usbmic"));
    server.unloadModule(module);
    std::unique_lock lock(mutex);
    // One removal is enough, since nothing is listed afterwards that would depend on the second
    // source being gone too.
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return removed >= 1; }));
}

TEST_F(PulseConnectionTest, RecordStreamStartsCorkedAndDeliversTheTonePlayedIntoTheMicrophone)
{
    auto tone = test::makeTone(server.folder() / "tone.wav", 1000, 3);
    ASSERT_TRUE(tone);
    auto connection = PulseConnection::connect(server.server(), "vellumo-test");
    // Declared before the stream, so they are still there when it is destroyed.
    std::atomic<std::size_t> frames{0};
    std::atomic<int> loudFrames{0};
    PulseRecordStream stream(connection, "mic", {48000, 1},
                             {[&](const float* samples, std::size_t count) {
                                  frames += count;
                                  // Allows for a null pointer with a count: such frames are
                                  // counted, but there are no samples to look at.
                                  for (std::size_t i = 0; samples != nullptr && i < count; ++i)
                                      if (std::fabs(samples[i]) > 0.2f) ++loudFrames;
                              },
                              nullptr},
                             "test");
    // The stream has been open for a while by now, so a count of 0 means that it was created
    // corked, not that it had no time to deliver.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(frames.load(), 0u) << "a corked stream delivers nothing";
    server.play(*tone, "micfeed");
    stream.setCorked(false);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (loudFrames < 4800 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // 4800 frames are 0.1 s at 48000 Hz. A tone also passes through zero, where it is not above
    // 0.2, so reaching this takes somewhat more than 0.1 s of it; a short click would not do.
    EXPECT_GE(loudFrames.load(), 4800);
    stream.setCorked(true);
}

// The server's own listing, as a sound-settings panel reads it: the client is the application
// with its icon, whichever connection it is, and a record stream is a recording.
TEST_F(PulseConnectionTest, TheServerSeesTheApplicationsNameIconAndARecordingsRole)
{
    auto connection = PulseConnection::connect(server.server(), "Vellumo microphone");
    // The server lists a record stream only while it exists, so this one has to stay alive during
    // the calls below. It is never uncorked: being listed does not need any audio to flow.
    PulseRecordStream stream(connection, "mic", {48000, 1}, {[](const float*, std::size_t) {}, nullptr},
                             "Vellumo microphone");
    const std::string clients = server.pactl({"list", "clients"});
    const std::string outputs = server.pactl({"list", "source-outputs"});
    for (const std::string property :
         {"application.name = \"Vellumo\"", "application.id = \"com.tessaloom.vellumo\"",
          "application.icon_name = \"com.tessaloom.vellumo\"", "vellumo.connection = \"Vellumo microphone\""}) {
        // The failure message carries the whole listing, as a missing property alone would not
        // show what the server saw instead.
        EXPECT_NE(clients.find(property), std::string::npos) << property << "\n" << clients;
    }
    EXPECT_NE(outputs.find("media.role = \"production\""), std::string::npos) << outputs;
    EXPECT_NE(outputs.find("media.name = \"Vellumo microphone\""), std::string::npos) << outputs;
}

TEST_F(PulseConnectionTest, StreamAndConnectionReportTheServerGoingAway)
{
    auto connection = PulseConnection::connect(server.server(), "vellumo-test");
    std::atomic<bool> connectionFailed{false}, streamFailed{false};
    // The connection and the stream each have their own failure callback, and both have to fire.
    connection->onFailure([&] { connectionFailed = true; });
    PulseRecordStream stream(connection, "speakers.monitor", {48000, 2}, {nullptr, [&] { streamFailed = true; }},
                             "test");
    server.stop();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The two reports may come in either order, so the loop waits for both. If time runs out it
    // simply ends, and the checks below show which one is missing.
    while (!(connectionFailed && streamFailed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(connectionFailed);
    EXPECT_TRUE(streamFailed);
    EXPECT_FALSE(connection->isReady());
    // After the loss a request fails with an error at once instead of waiting for a reply that
    // cannot come.
    EXPECT_THROW(connection->sources(), PulseError);
}

// Needs no server and so does not use the fixture: it also runs on machines where the private
// server cannot start.
TEST(PulseConnection, ConnectingToNoServerThrows)
{
    test::TempDir dir;
    try {
        // The socket path lies in a new, empty folder, so nothing can be listening there.
        PulseConnection::connect("unix:" + (dir / "nothing").string(), "vellumo-test", 2s);
        // Reached only if no error was thrown. FAIL returns from the test and throws nothing
        // itself, so the handler below sees only the connection's error.
        FAIL() << "connected to nothing";
    } catch (const PulseError& error) {
        // An absent server has to be told apart from one that refuses access, and it still has to
        // carry an error code.
        EXPECT_FALSE(error.isAccessDenied());
        EXPECT_NE(error.code(), 0);
    }
}

TEST_F(PulseConnectionTest, RecordingFromAMissingSourceThrows)
{
    auto connection = PulseConnection::connect(server.server(), "vellumo-test");
    // The connection itself is fine here. The missing source is reported by the constructor, so
    // the caller needs no failure callback to learn of it.
    EXPECT_THROW(PulseRecordStream(connection, "no-such-source", {48000, 1}, {}, "test"), PulseError);
}

} // namespace
} // namespace vellumo
