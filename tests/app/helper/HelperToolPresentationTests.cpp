/*
 * Checks how a helper's reported connection turns into what the settings show: a card, its tool
 * rows, model labels, and the question asked before switching tools. Reports go in through the two
 * builders below and come out as rows or cards, whose wording is partly compared with Strings
 * lookups so that it can change in one place. The tests call functions with literal inputs and
 * share no state. The last test covers model files on disk, whose state depends on measuring,
 * download progress and what was found.
 */
#include "helper/HelperToolPresentation.h"
#include "settings/ModelFilePresentation.h"

#include "Strings.h"

#include <gtest/gtest.h>

#include <set>

namespace vellumo {
namespace helper_tool_tests {

using Provider = HelperStatusReport::Provider;
using State = Provider::State;
namespace H = HelperToolPresentation;

// Sets just the id and the state; anything else in Provider keeps its default.
Provider provider(std::string id, State state)
{
    Provider p;
    p.id = std::move(id);
    p.state = state;
    return p;
}

// The false is the flag that CardPerConnection varies for notRunning, where it chooses between
// opening the helper and getting it.
HelperConnection connected(std::vector<Provider> providers) { return {HelperConnection::Kind::connected, false, std::move(providers)}; }

TEST(HelperToolPresentation, PickingAToolKeepsTheSameToolsModelAndAsksOnlyForANewUnconfirmedTool)
{
    const HelperModel claudeSonnet{"claude", "sonnet"};
    // Picking no tool gives no model, the choice the cases below call "this computer".
    EXPECT_EQ(H::modelSelection(std::nullopt, claudeSonnet), std::nullopt);
    EXPECT_EQ(H::modelSelection("claude", claudeSonnet), claudeSonnet);
    // "sonnet" belongs to claude, so a change of tool drops it and starts at "default".
    EXPECT_EQ(H::modelSelection("codex", claudeSonnet), (HelperModel{"codex", "default"}));
    EXPECT_EQ(H::modelSelection("codex", std::nullopt), (HelperModel{"codex", "default"}));

    // Only copilot is confirmed. Claude is not, so the opus case shows that staying with the
    // current tool asks nothing even when that tool was never confirmed.
    std::set<std::string> confirmed{"copilot"};
    const auto isConfirmed = [&](const std::string& tool) { return confirmed.count(tool) > 0; };
    struct Case {
        const char* name;
        std::optional<HelperModel> current, next;
        bool asks;
    };
    const std::vector<Case> cases{
        {"back to this computer", claudeSonnet, std::nullopt, false},
        {"another model of the same tool", claudeSonnet, HelperModel{"claude", "opus"}, false},
        {"a new tool, unconfirmed", claudeSonnet, HelperModel{"codex", "default"}, true},
        {"from this computer to an unconfirmed tool", std::nullopt, HelperModel{"claude", "default"}, true},
        {"a confirmed tool", claudeSonnet, HelperModel{"copilot", "default"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(H::needsConfirmation(c.current, c.next, isConfirmed), c.asks) << c.name;
}

TEST(HelperToolPresentation, ToolRowsFollowEachToolsState)
{
    // Five reports give three rows: "other" is no known tool, the second codex report is ignored,
    // and claude gets a row although no id matches it exactly.
    const auto card = H::toolsCard(connected({provider("Claude", State::ready), provider("other", State::ready),
                                              provider("codex", State::notLoggedIn), provider("codex", State::ready),
                                              provider("copilot", State::error)}));
    // Stops the test here if there is no card, because the lines below dereference it.
    ASSERT_TRUE(card);
    ASSERT_EQ(card->kind, HelperToolsCard::Kind::tools);
    ASSERT_EQ(card->tools.size(), 3u);
    // "Claude" is not "claude": not installed, muted, with a link to its page.
    const auto& claude = card->tools[0];
    EXPECT_EQ(claude.id, "claude");
    EXPECT_EQ(claude.name, "Claude");
    EXPECT_FALSE(claude.isReady);
    EXPECT_TRUE(claude.isMuted);
    EXPECT_EQ(claude.action->kind, HelperAction::Kind::open);
    EXPECT_NE(claude.action->value.find("/product/claude-code"), std::string::npos);
    EXPECT_EQ(claude.actionTitle, Strings::format("helper.settings.getTool", "test", {"Claude"}));
    // The first codex report counts: it needs a login, and the row copies the command it shows.
    const auto& codex = card->tools[1];
    EXPECT_FALSE(codex.isReady);
    EXPECT_FALSE(codex.isMuted);
    EXPECT_EQ(codex.action, (HelperAction{HelperAction::Kind::copy, "codex login"}));
    EXPECT_NE(codex.description.find("codex login"), std::string::npos);
    // An error offers nothing to press, so both the action and its title are absent.
    const auto& copilot = card->tools[2];
    EXPECT_EQ(copilot.actionTitle, std::nullopt);
    EXPECT_EQ(copilot.action, std::nullopt);

    const auto ready = H::toolRow("copilot", State::ready);
    EXPECT_TRUE(ready.isReady);
    EXPECT_EQ(ready.description, Strings::format("helper.settings.usesAccount", "test", {"GitHub"}));
    // Known tools that are not installed link to a page; an unknown id has no page to open.
    EXPECT_EQ(H::toolRow("unknown", State::notInstalled).action, std::nullopt);

    // A connected helper that reports no tools still gets a card, with its rows treated as not
    // installed.
    const auto empty = H::toolsCard(connected({}));
    for (const auto& row : empty->tools) {
        EXPECT_TRUE(row.isMuted) << row.id;
        EXPECT_EQ(row.action->kind, HelperAction::Kind::open) << row.id;
    }
}

TEST(HelperToolPresentation, CardPerConnection)
{
    using K = HelperConnection::Kind;
    using A = HelperAction::Kind;
    // While the connection is being checked there is no card at all, not an empty one.
    EXPECT_EQ(H::toolsCard({K::checking, false, {}}), std::nullopt);
    struct Case {
        HelperConnection connection;
        HelperToolsCard::Kind kind;
        A action;
    };
    const std::vector<Case> cases{
        {{K::notInstalled, false, {}}, HelperToolsCard::Kind::invite, A::getHelper},
        {{K::notPaired, false, {}}, HelperToolsCard::Kind::invite, A::connect},
        {{K::outdated, false, {}}, HelperToolsCard::Kind::alert, A::getUpdate},
        {{K::notRunning, true, {}}, HelperToolsCard::Kind::alert, A::openHelper},
        {{K::notRunning, false, {}}, HelperToolsCard::Kind::alert, A::getHelper},
    };
    for (const auto& c : cases) {
        const auto card = H::toolsCard(c.connection);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->kind, c.kind);
        // The value is empty for these card actions, unlike row actions, which carry a link or a
        // command.
        EXPECT_EQ(card->action, (HelperAction{c.action, {}}));
        EXPECT_FALSE(card->title.empty());
        EXPECT_FALSE(card->actionTitle.empty());
    }
    // The flag changes what the button does, not what the card says.
    EXPECT_EQ(H::toolsCard({K::notRunning, true, {}})->title, H::toolsCard({K::notRunning, false, {}})->title);
}

TEST(HelperToolPresentation, ModelLabels)
{
    // Hyphens part the words and each word gets a capital. "gpt" is special only with a part after
    // it: "gpt-5-codex" becomes "GPT-5 Codex", but "gpt" alone becomes "Gpt". Empty parts vanish,
    // so "--haiku--" gives "Haiku".
    for (auto [model, label] : {std::pair{"gpt-5-codex", "GPT-5 Codex"}, std::pair{"claude-sonnet-4-5", "Claude Sonnet 4 5"},
                                std::pair{"opus", "Opus"}, std::pair{"gpt", "Gpt"}, std::pair{"o4-mini", "O4 Mini"},
                                std::pair{"GPT-5", "GPT-5"}, std::pair{"--haiku--", "Haiku"}})
        EXPECT_EQ(H::modelLabel(model), label) << model;
    EXPECT_EQ(H::modelLabel("default"), Strings::localized("helper.settings.modelDefault", "test"));
}

TEST(ModelFilePresentation, StateFromMeasuringDownloadAndDisk)
{
    using K = ui::ModelFileState::Kind;
    const ModelDownloadProgress progress{0.4, "ignored"};
    // Measuring wins over both a running download and a ready file.
    EXPECT_EQ(modelFileState(true, progress, ModelState::ready(5), "1 GB", std::nullopt, "en-US").kind, K::checking);
    // A download wins over the ready file, and the size shown is the "1 GB" argument, not the text
    // inside the progress.
    EXPECT_EQ(modelFileState(false, progress, ModelState::ready(5), "1 GB", std::nullopt, "en-US"), ui::ModelFileState::downloading(0.4, "1 GB"));
    // Units are decimal: 312,400,000 bytes divided by 1,000,000 is 312.4 MB.
    EXPECT_EQ(modelFileState(false, std::nullopt, ModelState::incomplete(312'400'000, "weights.bin"), "1 GB", std::nullopt, "en-US"),
              ui::ModelFileState::incomplete("312.4 MB", "weights.bin"));
    // An empty file name becomes no name.
    EXPECT_EQ(modelFileState(false, std::nullopt, ModelState::incomplete(2000, ""), "1 GB", std::nullopt, "en-US"),
              ui::ModelFileState::incomplete("2 kB", std::nullopt));
    // 1.23456789 is rounded to two decimals, with the German comma and a no-break space before the
    // unit.
    EXPECT_EQ(modelFileState(false, std::nullopt, ModelState::ready(1'234'567'890), "1 GB", std::nullopt, "de-DE"),
              ui::ModelFileState::ready("1,23\u00a0GB"));
    EXPECT_EQ(modelFileState(false, std::nullopt, ModelState::absent(), "1 GB", "Speech", "en-US"),
              ui::ModelFileState::notDownloaded("1 GB", "Speech"));
    EXPECT_EQ(fileByteCount(512, "en-US"), "512 byte");
    EXPECT_EQ(fileByteCount(3'000'000'000'000, "en-US"), "3 TB");

    const SettingsPrimaryAction speech{SettingsPrimaryAction::Kind::speech};
    const SettingsPrimaryAction gemma{SettingsPrimaryAction::Kind::language, LanguageModelKind::gemma4_12b};
    const SettingsPrimaryAction qwen{SettingsPrimaryAction::Kind::language, LanguageModelKind::qwen3_5_4b};
    // Naming gemma4_12b in a speech action makes no difference to equality, and language() below
    // gives no model for speech.
    EXPECT_EQ(speech, (SettingsPrimaryAction{SettingsPrimaryAction::Kind::speech, LanguageModelKind::gemma4_12b}));
    EXPECT_NE(gemma, qwen);
    EXPECT_EQ(gemma.language(), LanguageModelKind::gemma4_12b);
    EXPECT_EQ(speech.language(), std::nullopt);
}

} // namespace helper_tool_tests
} // namespace vellumo
