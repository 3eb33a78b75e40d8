#include "HelperConnectionModel.h"
#include "HelperPairingChannel.h"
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

#include <cstring>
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

} // namespace
} // namespace vellumo
