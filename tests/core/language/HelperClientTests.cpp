#include "FakeSecretStore.h"
#include "FakeHelper.h"
#include "ScriptedHttpServer.h"
#include "TestSupport.h"

#include "language/HelperClient.h"
#include "language/LanguageEngine.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace vellumo;
using vellumo::test::FakeSecretStore;
using vellumo::test::ScriptedHttpServer;
using vellumo::test::helperErrorOf;
using vellumo::test::portOf;
using vellumo::test::reply;
using vellumo::test::TempDir;

namespace {

// A port on which nothing listens: bound, then closed.
std::uint16_t closedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace

TEST(HelperCredentials, LoadNeedsAPortAndAToken)
{
    TempDir dir;
    SettingsStore settings(dir / "settings.json");
    FakeSecretStore secrets;
    secrets.secrets[{"com.tessaloom.vellumo.helper", "token"}] = "tok";

    for (long long port : {0LL, -5LL}) {
        settings.set(Settings::Key::helperPort, port);
        secrets.reads = 0;
        EXPECT_EQ(HelperCredentials::load(settings, secrets), std::nullopt) << port;
        EXPECT_EQ(secrets.reads, 0) << "no port: the secret store is not asked";
    }
    settings.remove(Settings::Key::helperPort);
    EXPECT_EQ(HelperCredentials::load(settings, secrets), std::nullopt);

    settings.set(Settings::Key::helperPort, 47291LL);
    EXPECT_EQ(HelperCredentials::load(settings, secrets), (HelperCredentials{47291, "tok"}));
    secrets.failReads = true;
    EXPECT_EQ(HelperCredentials::load(settings, secrets), std::nullopt) << "no Secret Service: not paired";
    secrets.failReads = false;
    secrets.secrets.clear();
    EXPECT_EQ(HelperCredentials::load(settings, secrets), std::nullopt);
}

TEST(HelperCredentials, AFailedSecretWriteFailsThePairingAndWritesNoPort)
{
    TempDir dir;
    SettingsStore settings(dir / "settings.json");
    FakeSecretStore secrets;
    secrets.failWrites = true;
    EXPECT_THROW(HelperCredentials::save(40000, "tok", settings, secrets), SecretStoreError);
    EXPECT_EQ(settings.integer(Settings::Key::helperPort), std::nullopt);
    EXPECT_EQ(HelperCredentials::load(settings, secrets), std::nullopt);

    secrets.failWrites = false;
    HelperCredentials::save(40000, "tok", settings, secrets);
    EXPECT_EQ(HelperCredentials::load(settings, secrets), (HelperCredentials{40000, "tok"}));
    HelperCredentials::save(40001, "new", settings, secrets);
    EXPECT_EQ(HelperCredentials::load(settings, secrets), (HelperCredentials{40001, "new"}));
    HelperCredentials::clear(settings, secrets);
    EXPECT_EQ(settings.integer(Settings::Key::helperPort), std::nullopt);
    EXPECT_TRUE(secrets.secrets.empty());
}

TEST(HelperCredentials, TokensAreURLSafeAndFromTheRandomSource)
{
    auto first = HelperCredentials::generateToken();
    auto second = HelperCredentials::generateToken();
    EXPECT_NE(first, second);
    for (const auto& token : {first, second}) {
        EXPECT_EQ(token.size(), 43u);
        for (char c : token) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << token;
    }
    // All-ones bytes encode to "/" and "+" in plain Base64.
    auto ones = HelperCredentials::generateToken([](std::span<unsigned char> bytes) {
        std::fill(bytes.begin(), bytes.end(), 0xFF);
        return true;
    });
    EXPECT_EQ(ones, std::string(42, '_') + "8");
    EXPECT_THROW(HelperCredentials::generateToken([](std::span<unsigned char>) { return false; }), std::runtime_error);
}

TEST(HelperClient, StatusRepliesAndTheirErrors)
{
    const std::string good = R"({"apiVersion": 3, "helperVersion": "1.2", "extra": true, "providers": [
        {"id": "claude", "state": "ready", "version": "2.0", "models": ["default", "opus"]},
        {"id": "codex", "state": "notLoggedIn", "models": [], "version": null, "message": null}]})";
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<HelperError> error;
    } cases[] = {
        {"a good report", 200, good, std::nullopt},
        {"apiVersion 0", 200, R"({"apiVersion": 0, "helperVersion": "1", "providers": []})", HelperError::outdated(0)},
        {"no helperVersion", 200, R"({"apiVersion": 3, "providers": []})", HelperError::outdated(0)},
        {"an unknown state", 200, R"({"apiVersion": 3, "helperVersion": "1", "providers": [{"id": "x", "state": "sleepy", "models": []}]})",
         HelperError::outdated(0)},
        {"unauthorized", 401, R"({"error": {"code": "unauthorized", "message": "bad token"}})", HelperError::notPaired()},
        {"not logged in", 500, R"({"error": {"code": "provider_not_logged_in", "message": "log in to codex"}})",
         HelperError::providerNotLoggedIn("log in to codex")},
        {"not installed", 500, R"({"error": {"code": "provider_not_installed", "message": "no tool"}})",
         HelperError::providerNotInstalled("no tool")},
        {"unknown model", 400, R"({"error": {"code": "unknown_model", "message": "p/m"}})", HelperError::unknownModel("p/m")},
        {"busy", 429, R"({"error": {"code": "busy", "message": "later"}})", HelperError::busy()},
        {"tool timeout", 504, R"({"error": {"code": "timeout", "message": "slow"}})", HelperError::timeout()},
        {"codes are case-sensitive", 429, R"({"error": {"code": "Busy", "message": "later"}})", HelperError::failed("later")},
        {"plain text", 503, "Service Unavailable", HelperError::failed("Vellumo Helper answered 503.")},
        {"an envelope without code", 503, R"({"error": {"message": "x"}})", HelperError::failed("Vellumo Helper answered 503.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request&, int) { return reply(c.status, c.body); });
        HelperClient client{HelperCredentials{portOf(server), "secret-token"}};
        auto error = helperErrorOf([&] { client.status(); });
        EXPECT_EQ(error, c.error) << (error ? error->what() : "no error");
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, "/status");
        EXPECT_EQ(requests[0].header("authorization"), "Bearer secret-token");
    }

    ScriptedHttpServer server([&](const ScriptedHttpServer::Request&, int) { return reply(200, good); });
    auto report = HelperClient{HelperCredentials{portOf(server), "t"}}.status();
    ASSERT_EQ(report.providers.size(), 2u);
    EXPECT_EQ(report.providers[0].version, "2.0");
    EXPECT_EQ(report.providers[1].state, HelperStatusReport::Provider::State::notLoggedIn);
    EXPECT_EQ(report.providers[1].version, std::nullopt);
    EXPECT_EQ(report.providers[1].message, std::nullopt);
    EXPECT_EQ(HelperStatusReport::decode(report.encode()), report);
    EXPECT_EQ(report.encode().find("null"), std::string::npos) << "absent fields are left out";
}

TEST(HelperClient, TransportFailures)
{
    auto notListening = helperErrorOf([] { HelperClient{HelperCredentials{closedPort(), "t"}}.status(); });
    EXPECT_EQ(notListening, HelperError::notRunning());

    ScriptedHttpServer stalled([](const ScriptedHttpServer::Request&, int) {
        ScriptedHttpServer::Reply r;
        r.body = std::string(100, ' ');
        r.stallAfter = 1;
        return r;
    });
    // A reply that stops coming is a time-out of this request, not a Helper that is gone.
    HelperClient slow{HelperCredentials{portOf(stalled), "t"}, std::chrono::seconds(1)};
    auto timedOut = helperErrorOf([&] { slow.status(); });
    EXPECT_EQ(timedOut, HelperError::requestTimedOut());
    ASSERT_TRUE(timedOut);
    EXPECT_FALSE(timedOut->isConnectionFailure());

    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    HelperClient patient{HelperCredentials{portOf(stalled), "t"}, std::chrono::seconds(60)};
    EXPECT_THROW(patient.status(stop.get_token()), LanguageCancelled);
}
