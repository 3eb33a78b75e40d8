/*
 * Checks how a stored microphone uid is matched to a device list, and how that list and its change
 * notices follow a running sound server. The matching cases use fixed data. The fixture cases talk
 * to a private server that belongs to the test object, read the list over short-lived connections
 * and wait with a deadline for changes, since the server reports them asynchronously. The last
 * case has no server at all.
 */
#include "audio/AudioInputDevices.h"
#include "audio/pulse/PulseConnection.h"

#include "PulseTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

TEST(AudioInputDevices, ResolvesTheStoredUidByTextNeverById)
{
    // Two entries share the uid "usb-mic" under ids 7 and 9, so the expected devices[0] shows that
    // the first match in list order wins.
    const std::vector<AudioInputDevice> devices{{7, "usb-mic", "USB Microphone"}, {3, "mic", "Built-in"},
                                                {9, "usb-mic", "USB Microphone (second)"}};
    using Kind = MicrophoneSelection::Kind;
    EXPECT_EQ(AudioInputDevices::resolve(std::nullopt, devices), MicrophoneSelection::systemDefault());
    EXPECT_EQ(AudioInputDevices::resolve("", devices), MicrophoneSelection::systemDefault());
    EXPECT_EQ(AudioInputDevices::resolve("usb-mic", devices), (MicrophoneSelection{Kind::device, devices[0], {}}));
    // A difference in case alone is no match, and the result keeps the uid as asked for.
    EXPECT_EQ(AudioInputDevices::resolve("USB-MIC", devices), (MicrophoneSelection{Kind::missing, std::nullopt, "USB-MIC"}));
    EXPECT_EQ(AudioInputDevices::resolve("gone", {}), (MicrophoneSelection{Kind::missing, std::nullopt, "gone"}));
}

class AudioInputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running.
        if (!server.isRunning()) GTEST_SKIP() << server.failure();
    }
    std::vector<std::string> uids()
    {
        // Each call connects anew, so the list owes nothing to an earlier connection.
        auto connection = PulseConnection::connect(server.server(), "vellumo-test");
        std::vector<std::string> result;
        for (const auto& device : AudioInputDevices::all(*connection)) {
            EXPECT_FALSE(device.name.empty());
            result.push_back(device.uid);
        }
        return result;
    }
    test::PulseTestServer server;
};

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Waits (bounded) until the handler has run `count` times.
bool waitForCalls(const std::atomic<int>& calls, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (calls < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return calls >= count;
}

TEST_F(AudioInputDevicesTest, ListsInputsButNoMonitorsAndFollowsModules)
{
    auto before = uids();
    EXPECT_TRUE(contains(before, "mic"));
    EXPECT_TRUE(contains(before, "silence"));
    EXPECT_FALSE(contains(before, "speakers.monitor")) << "the monitor of an output is no microphone";
    EXPECT_FALSE(contains(before, "micfeed.monitor"));

    // Declared before the observation, whose handler refers to it, so that it is destroyed after
    // it.
    std::atomic<int> calls{0};
    DeviceListObservation observation(server.server(), [&] { ++calls; });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls.load(), 0) << "not called at registration";

    const auto module = server.addVirtualMicrophone("headset");
    ASSERT_TRUE(waitForCalls(calls, 1));
    EXPECT_TRUE(contains(uids(), "headset"));

    // The count is taken before the change, so a notice that arrives before the wait begins still
    // counts.
    const int beforeDefault = calls;
    server.pactl({"set-default-source", "headset"});
    EXPECT_TRUE(waitForCalls(calls, beforeDefault + 1)) << "a new default input is reported";

    const int beforeUnload = calls;
    server.unloadModule(module);
    EXPECT_TRUE(waitForCalls(calls, beforeUnload + 1));
    EXPECT_FALSE(contains(uids(), "headset"));
}

TEST_F(AudioInputDevicesTest, ALostServerGivesAnEmptyList)
{
    auto connection = PulseConnection::connect(server.server(), "vellumo-test");
    // Shows the list had entries, without which the empty one below would prove nothing.
    EXPECT_FALSE(AudioInputDevices::all(*connection).empty());
    server.stop();
    // The connection notices the stopped server only after a while.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (connection->isReady() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(AudioInputDevices::all(*connection).empty());
}

TEST(AudioInputDevicesNoServer, ObservationThrows)
{
    test::TempDir dir;
    EXPECT_THROW(DeviceListObservation("unix:" + (dir / "none").string(), [] {}), PulseError);
}

} // namespace
} // namespace vellumo
