#pragma once

#include "language/HelperClient.h"
#include "models/HelperModel.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// The app's link to the Helper, as the Helper settings and the introduction see it.
struct HelperConnection {
    enum class Kind { notRunning, connected, checking, notInstalled, notPaired, outdated };
    Kind kind = Kind::checking;
    bool appInstalled = false;                          // notRunning
    std::vector<HelperStatusReport::Provider> providers; // connected
    bool operator==(const HelperConnection&) const = default;
};

// What a Helper button asks the screen to do.
struct HelperAction {
    enum class Kind { copy, open, getHelper, connect, openHelper, getUpdate };
    Kind kind = Kind::getHelper;
    std::string value; // copy: the text; open: the web address
    bool operator==(const HelperAction&) const = default;
};

// One AI tool in the Helper's tool list.
struct HelperToolRow {
    std::string id;
    std::string name;
    std::string description;
    bool isReady = false;
    bool isMuted = false; // absent from this computer
    std::optional<std::string> actionTitle;
    std::optional<HelperAction> action;
    bool operator==(const HelperToolRow&) const = default;
};

// The card of the Helper section: an invitation, an alert with its fixing button, or the tools.
struct HelperToolsCard {
    enum class Kind { invite, alert, tools };
    Kind kind = Kind::tools;
    std::string title, text, actionTitle;
    std::optional<HelperAction> action;
    std::vector<HelperToolRow> tools;
    bool operator==(const HelperToolsCard&) const = default;
};

namespace HelperToolPresentation {
// The AI tools the app knows, in the order every list follows.
inline constexpr std::array<std::string_view, 3> toolIDs{"claude", "codex", "copilot"};

std::string accountName(std::string_view tool);
std::string companyName(std::string_view tool);
std::optional<std::string> toolPage(std::string_view tool);

HelperToolRow toolRow(std::string_view tool, HelperStatusReport::Provider::State state);
// None while checking.
std::optional<HelperToolsCard> toolsCard(const HelperConnection& connection);

// The Helper model to store when the user picks a tool (none: this computer's model). The
// same tool keeps its model; a new tool starts on "default".
std::optional<HelperModel> modelSelection(const std::optional<std::string>& tool, const std::optional<HelperModel>& current);
// Whether to ask before sending transcripts to the next tool: only for a new tool not yet confirmed.
bool needsConfirmation(const std::optional<HelperModel>& current, const std::optional<HelperModel>& next,
                       const std::function<bool(const std::string&)>& isConfirmed);
// A model identifier as people read it ("gpt-5-codex" is "GPT-5 Codex").
std::string modelLabel(std::string_view model);
} // namespace HelperToolPresentation

} // namespace vellumo
