#include "pipeline/StoreGateway.h"

#include "TestSupport.h"
#include "log/PipelineLog.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

// How many descriptors of this process are open on `file`.
int descriptorsOpenOn(const std::filesystem::path& file)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == file) ++count;
    }
    return count;
}

TEST(StoreGateway, OpeningAgainClosesTheOpenIndexFirst)
{
    test::ScopedXdgHome home;
    SettingsStore defaults(home.root() / "settings.json");
    Settings::registerDefaults(defaults);
    const auto data = home.root() / "data";
    std::filesystem::create_directories(data / "Sessions");
    const auto database = data / "vellumo.sqlite";

    StoreGateway gateway;
    ASSERT_TRUE(gateway.open(database, data / "Sessions", defaults).get());
    const auto file = std::filesystem::canonical(database);
    const int once = descriptorsOpenOn(file);
    ASSERT_GT(once, 0);
    for (int reopen = 0; reopen < 3; ++reopen) ASSERT_TRUE(gateway.open(database, data / "Sessions", defaults).get());
    EXPECT_EQ(descriptorsOpenOn(file), once);

    // A reopening that fails leaves no store, and the old one is closed too.
    auto log = std::make_shared<test::CollectingLogTarget>();
    PipelineLog::install({log});
    EXPECT_FALSE(gateway.open(data / "Sessions", data / "Sessions", defaults).get());
    EXPECT_FALSE(gateway.isOpen());
    EXPECT_EQ(descriptorsOpenOn(file), 0);
    PipelineLog::flush();
    const auto records = log->records();
    PipelineLog::install({});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].privacy, PipelinePrivacy::safe);
    EXPECT_EQ(records[1].privacy, PipelinePrivacy::sensitive);
    for (const auto& record : records) {
        EXPECT_TRUE(record.message.starts_with("failed to open the database: ")) << record.message;
        EXPECT_TRUE(record.message.ends_with(". Search and speaker matching are unavailable this run"));
    }
    EXPECT_EQ(records[0].message.find(data.string()), std::string::npos); // no path in the safe record
}

} // namespace
} // namespace vellumo
