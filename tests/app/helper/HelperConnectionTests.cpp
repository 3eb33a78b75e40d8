#include "HelperConnectionModel.h"
#include "HelperPairingChannel.h"
#include "HelperProgram.h"
#include "HelperSupervisor.h"
#include "HelperWatch.h"
#include "QueueMainThread.h"

#include "FakeSecretStore.h"
#include "TestSupport.h"
#include "foundation/FileDescriptor.h"
#include "language/HelperError.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <mutex>
#include <thread>

namespace vellumo {
namespace {

using State = HelperConnectionModel::State;
using Pending = HelperConnectionModel::Pending;

HelperStatusReport report(long long apiVersion = 1)
{
    HelperStatusReport value;
    value.apiVersion = apiVersion;
    value.helperVersion = "1.2.0";
    return value;
}

// A Helper that answers each status request with the next scripted outcome (the last one repeats).
class HelperConnectionTest : public ::testing::Test {
protected:
    HelperConnectionTest() { Settings::registerDefaults(*defaults); }

    std::shared_ptr<HelperConnectionModel> make(bool installed = true)
    {
        HelperConnectionModel::Dependencies dependencies;
        dependencies.statusFetcher = [this](const HelperCredentials& credentials) -> HelperStatusReport {
            std::lock_guard lock(mutex);
            asked.push_back(credentials);
            auto outcome = outcomes.size() > 1 ? outcomes.front() : outcomes.back();
            if (outcomes.size() > 1) outcomes.erase(outcomes.begin());
            return outcome();
        };
        dependencies.openURL = [this](const std::string& url) { openedURLs.push_back(url); };
        dependencies.appURL = [installed]() -> std::optional<std::filesystem::path> {
            if (!installed) return std::nullopt;
            return std::filesystem::path("/usr/bin/vellumo-helper");
        };
        dependencies.openApp = [this](const std::filesystem::path&) { ++launches; };
        dependencies.sendPairing = [this](const HelperCredentials& credentials) {
            pairings.push_back(credentials);
            return true;
        };
        dependencies.sendUnpairing = [this](const std::string& token) {
            unpairings.push_back(token);
            return true;
        };
        dependencies.after = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            timers.emplace_back(delay, std::move(work));
        };
        if (inlineRequests) dependencies.runRequest = [](std::function<void()> request) { request(); };
        auto model = HelperConnectionModel::make(*defaults, keyring, main, std::move(dependencies));
        model->setOnChange([this] { ++changes; });
        return model;
    }

    // Runs the timers that are due now and lets their status requests answer on the main thread.
    void fireTimers()
    {
        auto due = std::move(timers);
        timers.clear();
        for (auto& timer : due) timer.second();
        settle();
    }
    // A status request with stored credentials answers through one item on the main thread.
    void settle()
    {
        if (main.waitForWork(std::chrono::seconds(10))) main.runPending();
    }
    void storeCredentials(std::uint16_t port = 5000, const std::string& token = "stored-token")
    {
        HelperCredentials::save(port, token, *defaults, keyring);
    }
    std::size_t requests()
    {
        std::lock_guard lock(mutex);
        return asked.size();
    }

    test::TempDir dir;
    std::shared_ptr<SettingsStore> defaults = std::make_shared<SettingsStore>(dir / "settings.json");
    test::FakeSecretStore keyring;
    test::QueueMainThread main;
    std::mutex mutex;
    std::vector<std::function<HelperStatusReport()>> outcomes{[] { return report(); }};
    std::vector<HelperCredentials> asked;
    std::vector<std::string> openedURLs;
    std::vector<HelperCredentials> pairings;
    std::vector<std::string> unpairings;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    int launches = 0;
    int changes = 0;
    // Status requests run at once on the calling thread; their answers still go through the main thread.
    bool inlineRequests = false;
};

TEST_F(HelperConnectionTest, EachStatusAnswerGivesItsState)
{
    struct Case {
        const char* name;
        std::function<HelperStatusReport()> outcome;
        State expected;
    } cases[] = {
        {"answers", [] { return report(); }, State::connected(report())},
        {"outdated", []() -> HelperStatusReport { throw HelperError::outdated(0); }, State::outdated()},
        {"refused token", []() -> HelperStatusReport { throw HelperError::notPaired(); }, State::notPaired()},
        {"not listening", []() -> HelperStatusReport { throw HelperError::notRunning(); }, State::notRunning()},
        {"busy", []() -> HelperStatusReport { throw HelperError::busy(); }, State::notRunning()},
        {"transport", []() -> HelperStatusReport { throw std::runtime_error("connection reset"); }, State::notRunning()},
    };
    storeCredentials();
    for (const auto& c : cases) {
        auto model = make();
        outcomes = {c.outcome};
        model->refresh();
        settle();
        EXPECT_EQ(model->state(), c.expected) << c.name;
        EXPECT_TRUE(model->hasStatus()) << c.name;
    }
    EXPECT_EQ(asked.back(), (HelperCredentials{5000, "stored-token"}));

    // Without a pairing the Helper is not asked; a cancelled request changes nothing.
    HelperCredentials::clear(*defaults, keyring);
    const auto before = requests();
    auto model = make();
    model->refresh();
    EXPECT_EQ(model->state(), State::notPaired());
    EXPECT_EQ(requests(), before);
}

TEST_F(HelperConnectionTest, PairingStoresFreshCredentialsAndHandsThemOverPrivatelyUntilConnected)
{
    auto model = make();
    outcomes = {[]() -> HelperStatusReport { throw HelperError::notRunning(); },
                []() -> HelperStatusReport { throw HelperError::outdated(0); }, [] { return report(); }};
    model->pair();
    auto stored = HelperCredentials::load(*defaults, keyring);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->port, 47291);
    EXPECT_EQ(stored->token.size(), 43u);
    ASSERT_EQ(pairings.size(), 1u);
    EXPECT_EQ(pairings[0], *stored);
    EXPECT_TRUE(openedURLs.empty()) << "the token never goes into a URL";
    EXPECT_FALSE(Settings::helperDisconnected(*defaults));
    EXPECT_EQ(model->pending(), Pending::connecting);

    fireTimers(); // not running
    EXPECT_EQ(model->pending(), Pending::connecting);
    fireTimers(); // outdated
    EXPECT_EQ(model->pending(), Pending::connecting);
    fireTimers(); // connected
    EXPECT_EQ(model->state(), State::connected(report()));
    EXPECT_FALSE(model->pending());
    EXPECT_TRUE(timers.empty()) << "the wait ended";

    // Pairing again reuses what is stored.
    model->pair();
    EXPECT_EQ(pairings.back(), *stored);
}

TEST_F(HelperConnectionTest, ThePendingWaitGivesUpAfterThirtyPolls)
{
    auto model = make();
    outcomes = {[]() -> HelperStatusReport { throw HelperError::notRunning(); }};
    model->pair();
    for (int poll = 1; poll <= HelperConnectionModel::pendingPolls; ++poll) {
        ASSERT_EQ(model->pending(), Pending::connecting) << poll;
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers[0].first, std::chrono::seconds(1));
        fireTimers();
    }
    EXPECT_FALSE(model->pending());
    EXPECT_TRUE(timers.empty());
    EXPECT_EQ(model->state(), State::notRunning());
}

TEST_F(HelperConnectionTest, OpeningTheHelperLaunchesItOrOpensTheDownloadPage)
{
    storeCredentials();
    outcomes = {[]() -> HelperStatusReport { throw HelperError::notRunning(); },
                []() -> HelperStatusReport { throw HelperError::notPaired(); }};
    auto model = make();
    model->openHelper();
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(model->pending(), Pending::opening);
    fireTimers();
    EXPECT_EQ(model->pending(), Pending::opening) << "still not running";
    fireTimers();
    EXPECT_FALSE(model->pending()) << "any state but not running ends the wait";

    auto absent = make(false);
    absent->openHelper();
    EXPECT_EQ(openedURLs, (std::vector<std::string>{HelperConnectionModel::downloadPage}));
    EXPECT_FALSE(absent->pending());
    EXPECT_FALSE(absent->isInstalled());
}

TEST_F(HelperConnectionTest, UnpairingForgetsThePairingAndTheHelperModels)
{
    Settings::setSummaryHelperModel(HelperModel{"claude", "sonnet"}, *defaults);
    Settings::setAskHelperModel(HelperModel{"codex", "gpt"}, *defaults);
    auto model = make();
    model->unpair();
    EXPECT_TRUE(unpairings.empty()) << "nothing to forget";
    EXPECT_TRUE(Settings::helperDisconnected(*defaults));
    EXPECT_FALSE(defaults->userValue(Settings::Key::summaryHelperModel));
    EXPECT_FALSE(defaults->userValue(Settings::Key::askHelperModel));
    EXPECT_EQ(model->state(), State::notPaired());

    storeCredentials(5000, "old-token");
    model->refresh();
    settle();
    ASSERT_EQ(model->state(), State::connected(report()));
    model->unpair();
    EXPECT_EQ(unpairings, (std::vector<std::string>{"old-token"}));
    EXPECT_FALSE(HelperCredentials::load(*defaults, keyring));
    EXPECT_EQ(model->state(), State::notPaired());
}

TEST_F(HelperConnectionTest, AnEqualStateTellsNoObserver)
{
    storeCredentials();
    auto model = make();
    model->refresh();
    settle();
    const int afterFirst = changes;
    model->refresh();
    settle();
    EXPECT_EQ(changes, afterFirst);
}

// A Helper listening on the pairing socket, reading one line.
class PairingListener {
public:
    explicit PairingListener(const std::filesystem::path& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd_.get(), 4), 0);
    }
    std::string readLine()
    {
        FileDescriptor client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::string text;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(client.get(), buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    FileDescriptor fd_;
};

TEST(HelperPairingChannel, HandsTheTokenOnlyToAListenerOfThisUser)
{
    test::TempDir dir;
    const auto path = dir / "pair.sock";
    EXPECT_FALSE(HelperPairingChannel(path).pair({47291, "tok"})) << "nobody listens";

    PairingListener helper(path);
    ASSERT_TRUE(HelperPairingChannel(path).pair({47291, "tok_-42"}));
    auto line = helper.readLine();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(nlohmann::json::parse(line), (nlohmann::json{{"action", "pair"}, {"token", "tok_-42"}, {"port", 47291}}));
    ASSERT_TRUE(HelperPairingChannel(path).unpair("tok_-42"));
    EXPECT_EQ(nlohmann::json::parse(helper.readLine()), (nlohmann::json{{"action", "unpair"}, {"token", "tok_-42"}}));

    // A listener that is not this user's gets nothing.
    EXPECT_FALSE(HelperPairingChannel(path, ::getuid() + 1).pair({47291, "secret"}));
    EXPECT_EQ(helper.readLine(), "");
}

TEST(HelperProgram, IsFoundOnTheSearchPathSeenAmongProcessesAndStartedDetached)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "other");
    const auto program = dir / "bin" / HelperProgram::executableName;
    test::writeText(program, "#!/bin/sh\necho started > \"$(dirname \"$0\")/../started\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    test::writeText(dir / "other" / HelperProgram::executableName, "not executable");

    EXPECT_EQ(HelperProgram::find((dir / "other").string() + "::" + (dir / "bin").string()), program);
    EXPECT_FALSE(HelperProgram::find((dir / "other").string()));

    // A process table with one of our processes running it.
    const auto proc = dir / "proc";
    std::filesystem::create_directories(proc / "17");
    std::filesystem::create_directories(proc / "self");
    std::filesystem::create_symlink("/usr/bin/sh", proc / "17" / "exe");
    EXPECT_FALSE(HelperProgram::isRunning(proc));
    std::filesystem::create_directories(proc / "42");
    std::filesystem::create_symlink(program, proc / "42" / "exe");
    EXPECT_TRUE(HelperProgram::isRunning(proc));

    HelperProgram::launch(program);
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(dir / "started"));
    EXPECT_THROW(HelperProgram::launch(dir / "missing"), std::system_error);
}

// The supervisor on virtual time: timers fire when the test moves the clock past them.
class HelperSupervisorTest : public HelperConnectionTest {
protected:
    using Ms = std::chrono::milliseconds;

    std::shared_ptr<HelperSupervisor> supervise(bool installed = true)
    {
        inlineRequests = true;
        connection = make(installed);
        HelperSupervisor::Dependencies dependencies;
        dependencies.isRunning = [this] { return running; };
        dependencies.isInstalled = [installed] { return installed; };
        dependencies.launch = [this](std::function<void(std::exception_ptr)> done) {
            launchedAt.push_back(elapsed);
            done(launchError);
        };
        dependencies.after = [this](Ms delay, std::function<void()> work) {
            scheduled.push_back({elapsed + delay, sequence++, std::move(work)});
        };
        dependencies.now = [this] { return std::chrono::steady_clock::time_point(elapsed); };
        dependencies.watch = [this](std::function<void()> changed) -> std::unique_ptr<HelperSupervisor::Watch> {
            struct Watch final : HelperSupervisor::Watch {
                explicit Watch(HelperSupervisorTest& test) : test(test) {}
                ~Watch() override { test.watchChanged = nullptr; }
                void lookAgain() override { ++test.looksAsked; }
                HelperSupervisorTest& test;
            };
            watchChanged = std::move(changed);
            return std::make_unique<Watch>(*this);
        };
        return HelperSupervisor::make(*connection, *defaults, main, std::move(dependencies));
    }
    // Moves the clock on, firing every timer that falls due, and the main thread's work they cause.
    void advance(Ms by)
    {
        const Ms until = elapsed + by;
        while (true) {
            main.runPending();
            auto next = std::min_element(scheduled.begin(), scheduled.end(), [](const auto& a, const auto& b) {
                return std::tie(a.due, a.order) < std::tie(b.due, b.order);
            });
            if (next == scheduled.end() || next->due > until) break;
            elapsed = next->due;
            auto work = std::move(next->work);
            scheduled.erase(next);
            work();
        }
        elapsed = until;
        main.runPending();
    }

    struct Timer {
        Ms due;
        int order;
        std::function<void()> work;
    };
    std::shared_ptr<HelperConnectionModel> connection;
    bool running = false;
    std::exception_ptr launchError;
    std::vector<Ms> launchedAt;
    std::vector<Timer> scheduled;
    Ms elapsed{0};
    int sequence = 0;
    std::function<void()> watchChanged;
    int looksAsked = 0;
};

TEST_F(HelperSupervisorTest, AHelperThatNeverComesUpIsLaunchedAgainWithAGrowingDelay)
{
    auto supervisor = supervise();
    supervisor->start();
    advance(Ms(200'000));
    // Each launch is checked after 5 s, then relaunched after 1, 2, 4, 8, 16, 32, 64 s.
    EXPECT_EQ(launchedAt, (std::vector<Ms>{Ms(0), Ms(6'000), Ms(13'000), Ms(22'000), Ms(35'000), Ms(56'000),
                                           Ms(93'000), Ms(162'000)}));
    advance(Ms(3'000'000));
    EXPECT_EQ(supervisor->backoff().next, HelperSupervisor::maximumDelay);
    const auto count = launchedAt.size();
    ASSERT_GE(count, 3u);
    EXPECT_EQ(launchedAt[count - 1] - launchedAt[count - 2], Ms(305'000)) << "never more than 300 s apart";
}

TEST_F(HelperSupervisorTest, AQuitAfterAShortRunBacksOffAndALongRunStartsOver)
{
    running = true;
    auto supervisor = supervise();
    supervisor->start();
    advance(Ms(10'000));
    running = false; // quits 10 s after appearing
    supervisor->handleWorkspaceChange();
    advance(Ms(1'000));
    EXPECT_EQ(launchedAt, (std::vector<Ms>{Ms(11'000)}));
    running = true;
    supervisor->handleWorkspaceChange();
    advance(Ms(10'000));
    running = false;
    supervisor->handleWorkspaceChange();
    advance(Ms(2'000));
    EXPECT_EQ(launchedAt.back(), Ms(23'000)) << "the second quick quit waits 2 s";

    running = true;
    supervisor->handleWorkspaceChange();
    advance(Ms(45'000));
    running = false;
    supervisor->handleWorkspaceChange();
    advance(Ms(1'000));
    EXPECT_EQ(launchedAt.back(), Ms(69'000)) << "after a run of 45 s the delay starts over";
    EXPECT_EQ(supervisor->backoff().next, Ms(2'000));
}

TEST_F(HelperSupervisorTest, AnAppearanceRefreshesAndPairsOnceWhileARestartIsCancelled)
{
    auto supervisor = supervise();
    running = true;
    supervisor->start();
    EXPECT_TRUE(launchedAt.empty());
    advance(Ms(1'000));
    EXPECT_EQ(connection->state(), State::notPaired());
    EXPECT_EQ(pairings.size(), 1u) << "no credentials: pairing starts";
    advance(Ms(40'000));
    EXPECT_EQ(pairings.size(), 1u) << "once per appearance";

    // It quits; it comes back before the delay is over: the pending relaunch goes.
    running = false;
    supervisor->handleWorkspaceChange();
    running = true;
    supervisor->handleWorkspaceChange();
    advance(Ms(60'000));
    EXPECT_TRUE(launchedAt.empty());

    supervisor->stop();
    running = false;
    supervisor->handleWorkspaceChange();
    advance(Ms(600'000));
    EXPECT_TRUE(launchedAt.empty()) << "stopped: changes do nothing";
}

TEST_F(HelperSupervisorTest, TheUsersDisconnectAndAFailedLaunchStopTheRelaunches)
{
    Settings::setHelperDisconnected(true, *defaults);
    auto supervisor = supervise();
    supervisor->start();
    advance(Ms(100'000));
    EXPECT_TRUE(launchedAt.empty());
    storeCredentials();
    outcomes = {[]() -> HelperStatusReport { throw HelperError::notRunning(); }};
    running = true;
    supervisor->handleWorkspaceChange();
    advance(Ms(2'000));
    EXPECT_EQ(requests(), 1u) << "the connection is still refreshed";
    EXPECT_TRUE(pairings.empty());
    running = false;
    supervisor->handleWorkspaceChange();
    advance(Ms(100'000));
    EXPECT_TRUE(launchedAt.empty());

    Settings::setHelperDisconnected(false, *defaults);
    launchError = std::make_exception_ptr(std::runtime_error("no such program"));
    auto failing = supervise();
    failing->start();
    advance(Ms(100'000));
    EXPECT_EQ(launchedAt.size(), 1u);
    EXPECT_TRUE(failing->launchFailed());
    running = true; // started by hand
    failing->handleWorkspaceChange();
    EXPECT_FALSE(failing->launchFailed());
}

TEST_F(HelperSupervisorTest, TheWatchTellsOfChangesAndLearnsOfAHelperThatCameUpUnannounced)
{
    auto supervisor = supervise();
    supervisor->start();
    ASSERT_TRUE(watchChanged) << "started with the supervisor";
    EXPECT_EQ(launchedAt, (std::vector<Ms>{Ms(0)}));

    // Our launch comes up without making its socket: nothing tells, so the 5-s check looks and
    // has the watch look, and the appearance is handled as if told.
    running = true;
    advance(Ms(5'000));
    EXPECT_EQ(looksAsked, 1);
    advance(Ms(1'000));
    EXPECT_EQ(pairings.size(), 1u) << "appeared: refreshed and paired";

    // The watch tells (from its own thread: the reaction waits for the main thread) that it quit.
    running = false;
    std::thread([changed = watchChanged] { changed(); }).join();
    EXPECT_EQ(launchedAt.size(), 1u);
    advance(Ms(1'000));
    EXPECT_EQ(launchedAt, (std::vector<Ms>{Ms(0), Ms(7'000)})) << "relaunched after the first delay";

    // The relaunch does not come up; during the next delay the Helper is started by hand, and nothing
    // tells: the relaunch finds it, has the watch look and starts no second one.
    advance(Ms(5'500));
    EXPECT_EQ(launchedAt.size(), 2u);
    running = true;
    advance(Ms(10'000));
    EXPECT_EQ(launchedAt.size(), 2u);
    EXPECT_EQ(looksAsked, 2);

    supervisor->stop();
    EXPECT_FALSE(watchChanged) << "the watch ends with the supervisor";
}

// The watch on this machine's real process table, with a copy of a harmless program standing in
// for the Helper under a name no other process has.
class HelperWatchTest : public ::testing::Test {
protected:
    HelperWatchTest()
    {
        name = "fake-helper-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        program = dir / name;
        std::filesystem::copy_file("/bin/sleep", program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir / "run");
    }
    ~HelperWatchTest() override { quit(); }

    HelperWatch::Options options(std::chrono::milliseconds fallback = std::chrono::hours(24))
    {
        HelperWatch::Options result;
        result.executableName = name;
        result.socket = dir / "run" / "helper-pairing.sock";
        result.fallback = fallback;
        return result;
    }
    std::function<void(bool)> record()
    {
        return [this](bool running) {
            std::lock_guard lock(mutex);
            seen.push_back(running);
        };
    }
    std::vector<bool> told()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    void start()
    {
        helper = ::fork();
        ASSERT_GE(helper, 0);
        if (helper == 0) {
            ::execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Running the program, not still our copy between fork and exec.
        ASSERT_TRUE(waitFor([&] { return HelperProgram::runs(helper, name); }));
    }
    void quit()
    {
        if (helper <= 0) return;
        ::kill(helper, SIGTERM);
        ::waitpid(helper, nullptr, 0);
        helper = -1;
    }
    // Waits for a state, however long a loaded machine takes (a hang guard, not a speed check).
    static bool waitFor(const std::function<bool()>& state)
    {
        for (int i = 0; i < 12'000; ++i) {
            if (state()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return state();
    }

    test::TempDir dir;
    std::string name;
    std::filesystem::path program;
    pid_t helper = -1;
    std::mutex mutex;
    std::vector<bool> seen;
};

TEST_F(HelperWatchTest, SeesAStartThroughTheSocketAndAQuitThroughTheProcessWithoutATimer)
{
    HelperWatch watch(options(), record());
    ASSERT_TRUE(watch.watchesFolder());
    // One we started, before it made its socket: a look finds it.
    start();
    watch.lookAgain();
    ASSERT_TRUE(waitFor([&] { return watch.running(); }));
    quit();
    ASSERT_TRUE(waitFor([&] { return !watch.running(); })) << "its end is seen through the pidfd";

    // Started by hand: only its socket tells.
    start();
    test::writeText(dir / "run" / "helper-pairing.sock", "");
    ASSERT_TRUE(waitFor([&] { return watch.running(); }));
    EXPECT_TRUE(watch.holdsProcess());
    std::filesystem::remove(dir / "run" / "helper-pairing.sock");
    quit();
    ASSERT_TRUE(waitFor([&] { return !watch.running(); }));
    EXPECT_EQ(told(), (std::vector<bool>{true, false, true, false})) << "each change told once";
}

TEST_F(HelperWatchTest, AHelperRunningAtTheStartIsToldAndAStoppedOneIsNot)
{
    // The first look is made before the watch can end, so nothing told by then means nothing to tell.
    { HelperWatch watch(options(), record()); }
    EXPECT_TRUE(told().empty());
    start();
    HelperWatch watch(options(), record());
    ASSERT_TRUE(waitFor([&] { return watch.running(); }));
    EXPECT_EQ(told(), (std::vector<bool>{true}));
}

TEST_F(HelperWatchTest, WhereNothingTellsTheProcessTableIsLookedAtOnTheFallbacksPace)
{
    // A socket folder that cannot be watched (a file where the folder would be).
    test::writeText(dir / "blocked", "");
    auto blind = options(std::chrono::milliseconds(20));
    blind.socket = dir / "blocked" / "helper-pairing.sock";
    HelperWatch watch(blind, record());
    EXPECT_FALSE(watch.watchesFolder());
    start();
    ASSERT_TRUE(waitFor([&] { return watch.running(); }));
    quit();
    ASSERT_TRUE(waitFor([&] { return !watch.running(); }));
    EXPECT_EQ(told(), (std::vector<bool>{true, false}));
}

} // namespace
} // namespace vellumo
