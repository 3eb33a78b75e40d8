#include "mcp/MCPServerModel.h"

#include "analytics/Analytics.h"
#include "log/PipelineLog.h"
#include "mcp/MCPTokenStore.h"

#include "FakeSecretStore.h"
#include "McpTestArchive.h"
#include "RawHttpClient.h"
#include "RecordingAnalyticsSink.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

using StatusKind = MCPServerModel::Status::Kind;

struct MCPServerModelTest : ::testing::Test {
    static test::McpTestArchive& archive()
    {
        static test::McpTestArchive shared;
        return shared;
    }
    test::FakeSecretStore secrets;
    std::shared_ptr<Store> opened = archive().store;
    int first = test::freeLoopbackPort();
    std::unique_ptr<MCPServerModel> model = makeModel({first, first + 9});

    std::unique_ptr<MCPServerModel> makeModel(PortRange ports)
    {
        return std::make_unique<MCPServerModel>([this] { return opened; }, secrets, ports);
    }
    std::optional<std::string> stored()
    {
        auto found = secrets.secrets.find({"com.tessaloom.vellumo.mcp", "token"});
        if (found == secrets.secrets.end()) return std::nullopt;
        return found->second;
    }
};

TEST_F(MCPServerModelTest, FirstStartMakesAndStoresATokenAndLaterStartsReuseIt)
{
    model->apply(true);
    model->waitUntilIdle();
    auto status = model->status();
    ASSERT_EQ(status.kind, StatusKind::running) << status.message;
    EXPECT_GE(status.port, first);
    ASSERT_TRUE(model->token());
    EXPECT_EQ(model->token()->size(), 43u);
    EXPECT_EQ(stored(), model->token());
    EXPECT_EQ(test::statusOf(test::exchange(status.port, "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), 401);

    const auto token = model->token();
    model->apply(false);
    model->apply(true);
    model->waitUntilIdle();
    EXPECT_EQ(model->status().kind, StatusKind::running);
    EXPECT_EQ(model->token(), token);
    model->shutdown();
    EXPECT_EQ(model->status(), MCPServerModel::Status::off());
}

TEST_F(MCPServerModelTest, ADamagedStoredTokenIsReplacedInsteadOfBlockingTheStart)
{
    for (std::string damaged : {std::string(), std::string("\xff\xfe")}) {
        secrets.secrets[{"com.tessaloom.vellumo.mcp", "token"}] = damaged;
        model->apply(true);
        model->waitUntilIdle();
        EXPECT_EQ(model->status().kind, StatusKind::running);
        ASSERT_TRUE(stored());
        EXPECT_EQ(stored()->size(), 43u);
        EXPECT_EQ(stored(), model->token());
        model->shutdown();
    }
}

TEST_F(MCPServerModelTest, FailuresShowTheirOwnMessage)
{
    opened = nullptr;
    model->apply(true);
    model->waitUntilIdle();
    EXPECT_EQ(model->status().kind, StatusKind::failed);
    EXPECT_NE(model->status().message.find("ready"), std::string::npos) << model->status().message;

    opened = archive().store;
    secrets.failWrites = true;
    model->apply(true);
    model->waitUntilIdle();
    EXPECT_EQ(model->status().kind, StatusKind::failed);
    EXPECT_NE(model->status().message.find("keyring"), std::string::npos) << model->status().message;
}

TEST_F(MCPServerModelTest, EveryPortBusyIsLoggedCountedAndShown)
{
    test::PortHolder busy(first);
    ASSERT_TRUE(busy.held());
    auto log = std::make_shared<test::CollectingLogTarget>();
    PipelineLog::install({log});
    auto sink = std::make_shared<test::RecordingAnalyticsSink>();
    Analytics::install({sink});
    model = makeModel({first, first});
    model->apply(true);
    model->waitUntilIdle();
    PipelineLog::flush();
    Analytics::flush();
    Analytics::reset();
    PipelineLog::install({});
    const auto status = model->status();
    EXPECT_EQ(status.kind, StatusKind::failed);
    EXPECT_NE(status.message.find(std::to_string(first)), std::string::npos) << status.message;
    std::vector<std::string> messages;
    for (const auto& record : log->records())
        if (record.stage == PipelineStage::mcp) messages.push_back(record.message);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "could not start the server: HTTPListenerError");
    EXPECT_EQ(sink->names(), std::vector<std::string>{"error.occurred"});
    // The token never reaches the log.
    for (const auto& record : log->records()) EXPECT_EQ(record.message.find(*model->token()), std::string::npos);
}

TEST_F(MCPServerModelTest, TheLatestRequestWins)
{
    model->apply(true);
    model->apply(false);
    model->waitUntilIdle();
    EXPECT_EQ(model->status(), MCPServerModel::Status::off());
    // Nothing keeps listening on the range.
    for (int port = first; port <= first + 9; ++port) EXPECT_ANY_THROW({ test::RawConnection probe(port); }) << port;
}

TEST_F(MCPServerModelTest, RotationReplacesTheTokenAndRestartsARunningServer)
{
    model->rotateToken();
    model->waitUntilIdle();
    const auto offToken = model->token();
    ASSERT_TRUE(offToken);
    EXPECT_EQ(model->status(), MCPServerModel::Status::off());

    model->apply(true);
    model->waitUntilIdle();
    ASSERT_EQ(model->status().kind, StatusKind::running);
    EXPECT_EQ(model->token(), offToken);
    model->rotateToken();
    model->waitUntilIdle();
    model->waitUntilIdle();
    EXPECT_EQ(model->status().kind, StatusKind::running);
    EXPECT_NE(model->token(), offToken);
    EXPECT_EQ(stored(), model->token());
    EXPECT_EQ(secrets.secrets.size(), 1u);

    secrets.failWrites = true;
    const auto before = stored();
    model->rotateToken();
    model->waitUntilIdle();
    model->waitUntilIdle();
    EXPECT_EQ(model->token(), std::nullopt);
    EXPECT_EQ(model->status().kind, StatusKind::failed);
    EXPECT_EQ(stored(), before); // the old token stays valid
}

} // namespace
} // namespace vellumo
