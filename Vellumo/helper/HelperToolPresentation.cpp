/*
 * Turns the state of the Helper and its tools into plain values for the screen: cards, rows,
 * labels and actions. A connection becomes one card, and a connected one gets a row for each known
 * tool. Buttons are described as HelperAction values and nothing is carried out here. The
 * selection functions work out which model a tool choice leads to and whether to ask first,
 * leaving the storing to the caller. No state is kept, so equal input and equal texts give equal
 * results.
 */
#include "helper/HelperToolPresentation.h"

#include "helper/HelperCopy.h"

#include <algorithm>
#include <cctype>

namespace vellumo::HelperToolPresentation {

namespace {

using State = HelperStatusReport::Provider::State;
namespace Copy = ui::HelperCopy;

std::string toolName(std::string_view tool) { return HelperModel::displayNameForProvider(tool); }

std::string capitalised(std::string piece)
{
    // Only an ASCII first letter changes; other first characters stay as they are.
    if (!piece.empty()) piece[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0])));
    return piece;
}

HelperToolsCard card(HelperToolsCard::Kind kind, std::string title, std::string text, std::string actionTitle, HelperAction::Kind action)
{
    // The braces follow the member order of HelperToolsCard. The action's value stays empty
    // because these kinds carry no text or address, and the tool list is empty.
    return {kind, std::move(title), std::move(text), std::move(actionTitle), HelperAction{action, {}}, {}};
}

} // namespace

// The name shown for the account a ready tool uses. It differs from companyName for "claude"; an
// unknown id comes back unchanged.
std::string accountName(std::string_view tool)
{
    if (tool == "claude") return "Claude";
    if (tool == "codex") return "OpenAI";
    if (tool == "copilot") return "GitHub";
    return std::string(tool);
}

std::string companyName(std::string_view tool)
{
    if (tool == "claude") return "Anthropic";
    if (tool == "codex") return "OpenAI";
    if (tool == "copilot") return "GitHub";
    return std::string(tool);
}

std::optional<std::string> toolPage(std::string_view tool)
{
    if (tool == "claude") return "https://claude.com/product/claude-code";
    if (tool == "codex") return "https://developers.openai.com/codex/cli";
    if (tool == "copilot") return "https://github.com/features/copilot/cli";
    return std::nullopt;
}

// Starts from a row that is neither ready nor muted and has no button; each state sets only what
// differs. An error therefore keeps its description alone, with no action to offer.
HelperToolRow toolRow(std::string_view tool, State state)
{
    HelperToolRow row;
    row.id = std::string(tool);
    row.name = toolName(tool);
    switch (state) {
    case State::ready:
        row.description = Copy::settingsUsesAccount(accountName(tool));
        row.isReady = true;
        break;
    case State::notInstalled:
        row.description = Copy::settingsNotInstalled();
        row.isMuted = true;
        row.actionTitle = Copy::settingsGetTool(row.name);
        // Only an id with a known page gets an action, and each id in toolIDs has one.
        if (auto page = toolPage(tool)) row.action = HelperAction{HelperAction::Kind::open, *page};
        break;
    case State::notLoggedIn: {
        // Built from the display name, not the id. The same string is shown and copied, so the two
        // cannot differ.
        const std::string command = Copy::loginCommand(row.name);
        row.description = Copy::settingsNotLoggedIn(command);
        row.actionTitle = Copy::settingsCopyCommand();
        row.action = HelperAction{HelperAction::Kind::copy, command};
        break;
    }
    case State::error:
        row.description = Copy::settingsToolError();
        break;
    }
    return row;
}

std::optional<HelperToolsCard> toolsCard(const HelperConnection& connection)
{
    using K = HelperConnection::Kind;
    using C = HelperToolsCard::Kind;
    using A = HelperAction::Kind;
    switch (connection.kind) {
    case K::checking: return std::nullopt;
    case K::notInstalled:
        return card(C::invite, Copy::settingsInviteTitle(), Copy::settingsInviteText(), Copy::getHelper(), A::getHelper);
    case K::notPaired:
        return card(C::invite, Copy::settingsReadyTitle(), Copy::settingsReadyText(), Copy::connect(), A::connect);
    case K::outdated:
        return card(C::alert, Copy::settingsOutdatedTitle(), Copy::settingsOutdatedText(), Copy::settingsGetUpdate(), A::getUpdate);
    case K::notRunning: {
        // The button depends on whether there is an app to open: without one it offers to get the
        // Helper instead.
        const bool installed = connection.appInstalled;
        return card(C::alert, Copy::settingsNotRunningTitle(), Copy::settingsNotRunningText(),
                    installed ? Copy::settingsOpenHelper() : Copy::getHelper(), installed ? A::openHelper : A::getHelper);
    }
    case K::connected: {
        HelperToolsCard tools;
        tools.kind = C::tools;
        // Walking the known ids rather than the reported providers fixes the order and leaves out
        // tools the app does not know.
        for (const auto tool : toolIDs) {
            // The first provider with the id counts; a tool the Helper does not report is not installed.
            const auto found = std::find_if(connection.providers.begin(), connection.providers.end(),
                                            [&](const HelperStatusReport::Provider& provider) { return provider.id == tool; });
            tools.tools.push_back(toolRow(tool, found == connection.providers.end() ? State::notInstalled : found->state));
        }
        return tools;
    }
    }
    // Reached only by a value outside the enumeration, which shows no card, as while checking.
    return std::nullopt;
}

std::optional<HelperModel> modelSelection(const std::optional<std::string>& tool, const std::optional<HelperModel>& current)
{
    if (!tool) return std::nullopt;
    // Picking the tool already in use must not reset its model. With "claude" in force, picking
    // "codex" gives "codex" with "default", and going back to "claude" later gives "default" too,
    // as the earlier model is not remembered here.
    if (current && current->provider == *tool) return current;
    return HelperModel{*tool, "default"};
}

bool needsConfirmation(const std::optional<HelperModel>& current, const std::optional<HelperModel>& next,
                       const std::function<bool(const std::string&)>& isConfirmed)
{
    if (!next) return false;
    // Changing the model within one tool never asks, even if isConfirmed would say no for it.
    if (current && current->provider == next->provider) return false;
    return !isConfirmed(next->provider);
}

// Splits the identifier at its dashes, capitalises the pieces and joins them with spaces.
// "gpt-4o-mini" gives the pieces "gpt", "4o" and "mini", then the words "GPT-4o" and "Mini", so
// "GPT-4o Mini". An empty identifier gives an empty label.
std::string modelLabel(std::string_view model)
{
    if (model == "default")
        return Copy::settingsModelDefault();
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The bound includes size() because a trailing dash leaves start there; substr then yields an
    // empty piece, which is dropped like those between double dashes.
    while (start <= model.size()) {
        const std::size_t dash = model.find('-', start);
        const std::string_view piece = model.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (!piece.empty()) pieces.emplace_back(piece);
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    std::vector<std::string> words;
    std::size_t first = 0;
    // The prefix needs a second piece to join with, so a bare "gpt" takes the ordinary path and
    // becomes "Gpt".
    if (pieces.size() >= 2) {
        std::string lead = pieces[0];
        std::transform(lead.begin(), lead.end(), lead.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lead == "gpt") {
            words.push_back("GPT-" + pieces[1]);
            // Both pieces are used up by the joined word, so the loop below must begin after them.
            first = 2;
        }
    }
    for (std::size_t i = first; i < pieces.size(); ++i)
        words.push_back(capitalised(pieces[i]));
    std::string label;
    for (const auto& word : words)
        label += (label.empty() ? "" : " ") + word;
    return label;
}

} // namespace vellumo::HelperToolPresentation
