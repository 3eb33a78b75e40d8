#include "helper/HelperCopy.h"

#include "language/HelperError.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace vellumo::ui {
namespace {

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(HelperCopy, LoginCommandsByProvider)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"codex", "codex login"}, {"CoDeX", "codex login"}, {"Codex", "codex login"}, {"copilot", "copilot"},
        {"COPILOT", "copilot"},   {"claude", "claude"},     {"Claude", "claude"},     {"gemini", "claude"},
        {"", "claude"},
    };
    for (const auto& [provider, command] : cases)
        EXPECT_EQ(HelperCopy::loginCommand(provider), command) << provider;
}

TEST(HelperCopy, EveryFailureHasItsMessage)
{
    struct Case {
        HelperError error;
        std::string expected;
    };
    const std::vector<Case> cases{
        {HelperError::outdated(2), HelperCopy::errorOutdated()},
        {HelperError::providerNotInstalled("Claude"), HelperCopy::providerNotInstalled("Claude")},
        {HelperError::providerNotLoggedIn("Codex"), HelperCopy::providerNotLoggedIn("codex login")},
        {HelperError::unknownModel("claude/opus"), HelperCopy::errorUnknownModel()},
        {HelperError::failed("quota exceeded"), HelperCopy::errorFailed("quota exceeded")},
        {HelperError::notPaired(), HelperCopy::errorNotPaired()},
        {HelperError::notRunning(), HelperCopy::errorNotRunning()},
        {HelperError::busy(), HelperCopy::errorBusy()},
        {HelperError::timeout(), HelperCopy::errorTimeout()},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        EXPECT_EQ(HelperCopy::errorMessage(c.error), c.expected);
        seen.insert(c.expected);
    }
    EXPECT_EQ(seen.size(), cases.size());
    EXPECT_EQ(HelperCopy::errorMessage(std::runtime_error("disk full")), HelperCopy::errorFailed("disk full"));
}

TEST(HelperCopy, TheConfirmationBodyHasTwoParagraphsNamingOneTool)
{
    for (const auto feature : {HelperFeature::summaries, HelperFeature::ask}) {
        const std::string body = HelperCopy::confirmBody("Codex", feature);
        EXPECT_EQ(countOf(body, "\n\n"), 1u);
        EXPECT_EQ(countOf(body, "\n"), 2u);
        const std::size_t gap = body.find("\n\n");
        EXPECT_NE(body.substr(0, gap).find("Codex"), std::string::npos);
        EXPECT_NE(body.substr(gap).find("Codex"), std::string::npos);
    }
    EXPECT_NE(HelperCopy::confirmBody("Codex", HelperFeature::ask),
              HelperCopy::confirmBody("Codex", HelperFeature::summaries));
    EXPECT_NE(HelperCopy::unreachable("Codex", HelperFeature::ask),
              HelperCopy::unreachable("Codex", HelperFeature::summaries));
}

} // namespace
} // namespace vellumo::ui
