#include "helper/HelperSettingsSection.h"

#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace vellumo {
namespace {

constexpr std::uint64_t memory = 32ull << 30;
using Provider = HelperStatusReport::Provider;

struct HelperSectionStore : ::testing::Test {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("helper-section-" + std::to_string(::getpid()) + "-"
                                                                              + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<SettingsStore> store;
    void SetUp() override
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        store = std::make_unique<SettingsStore>(folder / "settings.json");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::optional<std::string> stored(HelperFeature feature) { return store->string(HelperSettingsSection::settingKey(feature)); }
};

TEST_F(HelperSectionStore, ChoosingAToolWritesAtOnceOnlyWhenNoConfirmationIsOwed)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;    // stored for summaries
        bool confirmedCodex;
        std::optional<std::string> tool;       // picked
        bool asks;
        std::optional<std::string> after;      // stored afterwards
    };
    const Case cases[] = {
        {"local option removes the key", "claude/opus", false, std::nullopt, false, std::nullopt},
        {"a confirmed tool starts on default", std::nullopt, true, "codex", false, "codex/default"},
        {"an unconfirmed tool asks and writes nothing", std::nullopt, false, "codex", true, std::nullopt},
        {"the same tool keeps its model without asking", "codex/gpt-5", false, "codex", false, "codex/gpt-5"},
        {"another unconfirmed tool asks", "claude/opus", false, "codex", true, "claude/opus"},
        {"a malformed stored value counts as local", "codex", false, "codex", true, "codex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->remove(Settings::Key::summaryHelperModel);
        store->remove("helperPrivacyConfirmed.codex");
        if (c.before) store->set(Settings::Key::summaryHelperModel, *c.before);
        if (c.confirmedCodex) store->set("helperPrivacyConfirmed.codex", true);
        const auto request = HelperSettingsSection::chooseTool(c.tool, HelperFeature::summaries, *store, memory);
        EXPECT_EQ(request.has_value(), c.asks);
        if (request) {
            EXPECT_EQ(*request, (HelperPrivacyRequest{HelperFeature::summaries, HelperModel{*c.tool, "default"}}));
        }
        EXPECT_EQ(stored(HelperFeature::summaries), c.after);
    }
}

TEST_F(HelperSectionStore, ConfirmingSetsTheToolsFlagSoTheOtherFeatureWritesAtOnce)
{
    const auto request = HelperSettingsSection::chooseTool("claude", HelperFeature::summaries, *store, memory);
    ASSERT_TRUE(request);
    request->confirm(*store);
    EXPECT_EQ(store->boolean("helperPrivacyConfirmed.claude"), true);
    EXPECT_EQ(stored(HelperFeature::summaries), "claude/default");

    EXPECT_FALSE(HelperSettingsSection::chooseTool("claude", HelperFeature::ask, *store, memory));
    EXPECT_EQ(stored(HelperFeature::ask), "claude/default");

    // Choosing a model keeps the tool; without a tool the key goes.
    HelperSettingsSection::chooseModel("sonnet", HelperFeature::ask, *store, memory);
    EXPECT_EQ(stored(HelperFeature::ask), "claude/sonnet");
    store->remove(Settings::Key::askHelperModel);
    HelperSettingsSection::chooseModel("sonnet", HelperFeature::ask, *store, memory);
    EXPECT_EQ(stored(HelperFeature::ask), std::nullopt);
}

TEST(HelperSettingsSection, ConnectionFollowsStatusAndInstallation)
{
    using L = HelperSettingsSection::LinkState;
    using K = HelperConnection::Kind;
    const std::vector<Provider> providers{{"claude", Provider::State::ready, {}, {}, {}}};
    EXPECT_EQ(HelperSettingsSection::connection(false, L::connected, providers, true).kind, K::checking);
    EXPECT_EQ(HelperSettingsSection::connection(true, L::notPaired, {}, true).kind, K::notPaired);
    EXPECT_EQ(HelperSettingsSection::connection(true, L::notPaired, {}, false).kind, K::notInstalled);
    EXPECT_EQ(HelperSettingsSection::connection(true, L::notRunning, {}, true), (HelperConnection{K::notRunning, true, {}}));
    EXPECT_EQ(HelperSettingsSection::connection(true, L::outdated, {}, true).kind, K::outdated);
    EXPECT_EQ(HelperSettingsSection::connection(true, L::connected, providers, false), (HelperConnection{K::connected, false, providers}));
}

TEST(HelperSettingsSection, FeatureRowDescribesWhereTranscriptsGo)
{
    using K = HelperConnection::Kind;
    const HelperConnection connected{K::connected, false,
                                     {{"claude", Provider::State::ready, {}, {"haiku", "default", "opus"}, {}},
                                      {"codex", Provider::State::notLoggedIn, {}, {}, {}}}};

    const auto local = HelperSettingsSection::featureRow(HelperFeature::summaries, connected, std::nullopt);
    EXPECT_FALSE(local.isFailed);
    EXPECT_FALSE(local.model);
    ASSERT_EQ(local.toolOptions.size(), 4u);
    EXPECT_EQ(local.toolOptions[0].value, std::nullopt);
    EXPECT_FALSE(local.toolOptions[1].isDisabled); // claude ready
    EXPECT_TRUE(local.toolOptions[2].isDisabled);  // codex logged out
    EXPECT_TRUE(local.toolOptions[3].isDisabled);  // copilot not reported

    const auto ready = HelperSettingsSection::featureRow(HelperFeature::ask, connected, HelperModel{"claude", "opus"});
    EXPECT_FALSE(ready.isFailed);
    EXPECT_NE(ready.description.find("Claude"), std::string::npos);
    ASSERT_TRUE(ready.model);
    // "default" first, then the report's order without a second "default".
    std::vector<std::string> ids;
    for (const auto& option : ready.model->options) ids.push_back(*option.value);
    EXPECT_EQ(ids, (std::vector<std::string>{"default", "haiku", "opus"}));
    EXPECT_TRUE(ready.model->hint);

    EXPECT_TRUE(HelperSettingsSection::featureRow(HelperFeature::ask, connected, HelperModel{"codex", "default"}).isFailed);
    const auto away = HelperSettingsSection::featureRow(HelperFeature::ask, HelperConnection{K::notRunning, true, {}}, HelperModel{"claude", "opus"});
    EXPECT_TRUE(away.isFailed);
    // Not connected: the stored model stays listed, last and disabled, without a hint.
    ASSERT_TRUE(away.model);
    EXPECT_EQ(away.model->options.back(), (HelperPickerOption{"opus", "Opus", std::nullopt, true}));
    EXPECT_FALSE(away.model->hint);

    const auto checking = HelperSettingsSection::featureRow(HelperFeature::ask, HelperConnection{}, HelperModel{"claude", "opus"});
    EXPECT_FALSE(checking.isFailed);
    for (std::size_t i = 1; i < checking.toolOptions.size(); ++i) EXPECT_TRUE(checking.toolOptions[i].isDisabled);
}

TEST(HelperSettingsSection, PerformRoutesEachAction)
{
    std::vector<std::string> calls;
    const HelperActionHandlers handlers{[&](const std::string& text) { calls.push_back("copy " + text); },
                                        [&](const std::string& url) { calls.push_back("open " + url); },
                                        [&] { calls.push_back("pair"); }, [&] { calls.push_back("openHelper"); }, "https://example.test/helper"};
    using A = HelperAction::Kind;
    for (const HelperAction& action : {HelperAction{A::copy, "claude"}, HelperAction{A::copy, "  \n"}, HelperAction{A::open, "https://t/x"},
                                       HelperAction{A::getHelper, {}}, HelperAction{A::getUpdate, {}}, HelperAction{A::connect, {}},
                                       HelperAction{A::openHelper, {}}})
        HelperSettingsSection::perform(action, handlers);
    EXPECT_EQ(calls, (std::vector<std::string>{"copy claude", "open https://t/x", "open https://example.test/helper",
                                               "open https://example.test/helper", "pair", "openHelper"}));
}

} // namespace
} // namespace vellumo
