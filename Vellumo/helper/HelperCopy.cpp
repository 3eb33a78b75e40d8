/*
 * Supplies the texts about the Helper and its AI tools, looking each one up by key at the moment
 * of the call and keeping no state. Plain texts go through Strings::localized; texts with a name,
 * command or message inside go through Strings::format with the values as a list. A few functions
 * build on the others: confirmBody joins two texts into one, loginCommand turns a provider into a
 * command, and errorMessage maps an exception to the matching error text. The settings rows take
 * their titles, options, notes and descriptions from here.
 */
#include "helper/HelperCopy.h"

#include "Strings.h"

#include "language/HelperError.h"

#include <algorithm>
#include <cctype>

namespace vellumo::ui {

namespace HelperCopy {
// The first argument is the lookup key and the second describes where the text stands. The
// description is not the wording itself, so changing it does not reword the heading.
std::string sectionTitle()
{
    return Strings::localized("helper.sectionTitle", "Heading of the AI model group in Settings, where each feature picks a model.");
}
// featureRow uses this title for a feature other than ask, so it is also what a newly added
// feature would get until that choice is extended.
std::string summariesRow()
{
    return Strings::localized("helper.summariesRow", "Settings row label for the model that writes meeting summaries.");
}
std::string askRow()
{
    return Strings::localized("helper.askRow", "Settings row label for the model that answers Ask questions.");
}
// Labels the first tool option in featureRow. That option carries an empty value instead of a tool
// id, which is how the local choice is told apart from the tools.
std::string onThisMac()
{
    return Strings::localized("helper.onThisMac", "Model picker entry for the models that run on this Mac.");
}
std::string helperRowTitle()
{
    return Strings::localized("helper.helperRowTitle", "Name of the companion app that connects Claude, Codex and Copilot. Product name, not translated.");
}
// Shares its purpose with bridgeDownload and settingsGetUpdate, but has its own key, so the
// wording of one button can change without touching the other two.
std::string getHelper()
{
    return Strings::localized("helper.getHelper", "Button that opens the Vellumo Helper download.");
}
std::string connect()
{
    return Strings::localized("helper.connect", "Button that connects Vellumo to Vellumo Helper.");
}
std::string disconnect()
{
    return Strings::localized("helper.disconnect", "Button that disconnects Vellumo from Vellumo Helper.");
}
std::string connected()
{
    return Strings::localized("helper.connected", "Status shown when Vellumo is connected to Vellumo Helper.");
}
// Stands beside the button from confirmUse in the same confirmation, so the two labels need to
// read as a pair.
std::string privacyCancel()
{
    return Strings::localized("helper.privacyCancel", "Cancel button of the transcript confirmation.");
}
std::string privacySettingsLine()
{
    return Strings::localized("helper.privacySettingsLine", "Settings note that choosing a model through Vellumo Helper sends transcripts off this Mac.");
}
std::string useLocalModel()
{
    return Strings::localized("helper.useLocalModel", "Button that switches a feature back to the model on this Mac.");
}
std::string settingsIntro()
{
    return Strings::localized("helper.settings.intro", "Intro line under the AI model heading in Settings.");
}
// featureRow shows this when no helper model is chosen and returns right after it, so such a row
// gets no model picker.
std::string settingsPrivate()
{
    return Strings::localized("helper.settings.private", "Settings text under a feature that runs on this Mac.");
}
// The list order has to follow the numbered placeholders: {"Anthropic", "Claude"} puts Anthropic
// at %1$@ and Claude at %2$@, wherever a translation places them.
std::string settingsSentTo(const std::string& company, const std::string& tool)
{
    return Strings::format("helper.settings.sentTo", "Settings text under a feature that uses an AI tool. %1$@ is the company, such as Anthropic. %2$@ is the tool, such as Claude.", {company, tool});
}
std::string settingsInviteTitle()
{
    return Strings::localized("helper.settings.inviteTitle", "Title of the card inviting people to install Vellumo Helper.");
}
std::string settingsInviteText()
{
    return Strings::localized("helper.settings.inviteText", "Body of the card inviting people to install Vellumo Helper.");
}
// Ready means here that the Helper is installed and waits to be connected. The badge from
// settingsReady is about a single AI tool instead.
std::string settingsReadyTitle()
{
    return Strings::localized("helper.settings.readyTitle", "Title of the card when Vellumo Helper is installed but not connected.");
}
std::string settingsReadyText()
{
    return Strings::localized("helper.settings.readyText", "Body of the card when Vellumo Helper is installed but not connected.");
}
std::string bridgeYourTool()
{
    return Strings::localized("helper.bridge.yourTool", "Caption under the Claude, Codex and Copilot names in the picture of Vellumo, Vellumo Helper and the AI tools.");
}
std::string bridgeMissingTitle()
{
    return Strings::localized("helper.bridge.missingTitle", "Title under the picture of Vellumo, Vellumo Helper and the AI tools, when Vellumo Helper is not installed.");
}
// Its description says "that title", meaning the text of bridgeMissingTitle, so both must be shown
// for the same state.
std::string bridgeMissingText()
{
    return Strings::localized("helper.bridge.missingText", "Line under that title saying what Vellumo Helper is.");
}
std::string bridgeInstalledTitle()
{
    return Strings::localized("helper.bridge.installedTitle", "Title under the picture of Vellumo, Vellumo Helper and the AI tools, when Vellumo Helper is installed but not connected.");
}
// Belongs under bridgeInstalledTitle in the same way, for a Helper that is present but not
// connected.
std::string bridgeInstalledText()
{
    return Strings::localized("helper.bridge.installedText", "Line under that title saying how to connect Vellumo Helper.");
}
std::string bridgeDownload()
{
    return Strings::localized("helper.bridge.download", "Button that opens the Vellumo Helper download page.");
}
std::string settingsToolsTitle()
{
    return Strings::localized("helper.settings.toolsTitle", "Small heading above the list of AI tools in Settings.");
}
// Expects the account name and not the tool name; the two can differ, as the examples OpenAI and
// GitHub show.
std::string settingsUsesAccount(const std::string& account)
{
    return Strings::format("helper.settings.usesAccount", "Settings text under an AI tool that is ready. %@ is the account, such as Claude, OpenAI or GitHub.", {account});
}
std::string settingsReady()
{
    return Strings::localized("helper.settings.ready", "Badge on an AI tool that is ready to use.");
}
// Expects the finished command, such as "codex login", and not a provider id. Inside this body the
// parameter hides the function loginCommand, so the conversion has to happen in the caller.
std::string settingsNotLoggedIn(const std::string& loginCommand)
{
    return Strings::format("helper.settings.notLoggedIn", "Settings text under an AI tool that needs a login. %@ is the Terminal command.", {loginCommand});
}
std::string settingsCopyCommand()
{
    return Strings::localized("helper.settings.copyCommand", "Button that copies the login command.");
}
std::string settingsNotInstalled()
{
    return Strings::localized("helper.settings.notInstalled", "Settings text under an AI tool that is not installed on this Mac.");
}
std::string settingsGetTool(const std::string& tool)
{
    return Strings::format("helper.settings.getTool", "Link to the official page of an AI tool. %@ is the tool name.", {tool});
}
std::string settingsToolError()
{
    return Strings::localized("helper.settings.toolError", "Settings text under an AI tool that failed its last check.");
}
// Continues a line that starts with the word Connected, so it must read as the rest of that phrase
// and not as a sentence of its own.
std::string settingsThroughHelper()
{
    return Strings::localized("helper.settings.throughHelper", "Follows the word Connected at the bottom of the AI tools list.");
}
// Alert wording for the settings. The error for a model used while the Helper is not running has a
// separate key in errorNotRunning, so a change of tone may need both.
std::string settingsNotRunningTitle()
{
    return Strings::localized("helper.settings.notRunningTitle", "Alert title when Vellumo Helper is not running.");
}
std::string settingsNotRunningText()
{
    return Strings::localized("helper.settings.notRunningText", "Alert text when Vellumo Helper is not running.");
}
std::string settingsOpenHelper()
{
    return Strings::localized("helper.settings.openHelper", "Button that opens the Vellumo Helper app.");
}
std::string settingsOutdatedTitle()
{
    return Strings::localized("helper.settings.outdatedTitle", "Alert title when Vellumo Helper is too old.");
}
std::string settingsOutdatedText()
{
    return Strings::localized("helper.settings.outdatedText", "Alert text when Vellumo Helper is too old.");
}
std::string settingsGetUpdate()
{
    return Strings::localized("helper.settings.getUpdate", "Button that opens the Vellumo Helper download page to update it.");
}
std::string settingsDetailPrivate()
{
    return Strings::localized("helper.settings.detailPrivate", "Short note next to On this Mac in the picker.");
}
// toolDetail returns this for a tool in the state notLoggedIn. In featureRow the mere presence of
// such a note also disables the option.
std::string settingsDetailLogIn()
{
    return Strings::localized("helper.settings.detailLogIn", "Short note next to a logged-out AI tool in the picker.");
}
// Covers two cases in toolDetail: a tool reported as not installed, and a tool that the status
// does not list at all.
std::string settingsDetailNotInstalled()
{
    return Strings::localized("helper.settings.detailNotInstalled", "Short note next to a missing AI tool in the picker.");
}
std::string settingsDetailNotWorking()
{
    return Strings::localized("helper.settings.detailNotWorking", "Short note next to a failing AI tool in the picker.");
}
// One note serves four connection kinds in toolDetail: not running, not installed, not paired and
// outdated. It must therefore stay true for all of them.
std::string settingsDetailNeedsHelper()
{
    return Strings::localized("helper.settings.detailNeedsHelper", "Short note next to an AI tool when Vellumo Helper is not connected.");
}
// modelDetail attaches this to the model id "default" for every provider, so the wording cannot
// mention a particular tool.
std::string settingsDetailRecommended()
{
    return Strings::localized("helper.settings.detailRecommended", "Short note next to the default model in the picker.");
}
// This note and the next two are given by modelDetail to "haiku", "sonnet" and "opus", and only
// when the provider is "claude".
std::string settingsDetailFastest()
{
    return Strings::localized("helper.settings.detailFastest", "Short note next to the fastest model in the picker.");
}
std::string settingsDetailBalanced()
{
    return Strings::localized("helper.settings.detailBalanced", "Short note next to the balanced model in the picker.");
}
std::string settingsDetailBest()
{
    return Strings::localized("helper.settings.detailBest", "Short note next to the best quality model in the picker.");
}
std::string settingsModelRow()
{
    return Strings::localized("helper.settings.modelRow", "Settings row label for the model of the chosen AI tool.");
}
std::string settingsModelDefault()
{
    return Strings::localized("helper.settings.modelDefault", "Model picker entry that lets the AI tool choose its own model.");
}
// Takes the tool name because each provider has a default model, while the three hints after it
// describe fixed Claude models and need no value.
std::string settingsHintDefault(const std::string& tool)
{
    return Strings::format("helper.settings.hintDefault", "Settings text under the default model. %@ is the tool name.", {tool});
}
std::string settingsHintHaiku()
{
    return Strings::localized("helper.settings.hintHaiku", "Settings text under the fastest Claude model.");
}
std::string settingsHintSonnet()
{
    return Strings::localized("helper.settings.hintSonnet", "Settings text under the balanced Claude model.");
}
std::string settingsHintOpus()
{
    return Strings::localized("helper.settings.hintOpus", "Settings text under the best Claude model.");
}
// The placeholder is numbered so that one value can appear twice: the same name stands for the
// tool and for its account, and the list still holds a single entry.
std::string settingsConfirmSummaries(const std::string& tool)
{
    return Strings::format("helper.settings.confirmSummaries", "Confirmation body for summaries. %1$@ is the tool name, also used for its account.", {tool});
}
std::string settingsConfirmAsk(const std::string& tool)
{
    return Strings::format("helper.settings.confirmAsk", "Confirmation body for Ask. %1$@ is the tool name, also used for its account.", {tool});
}
// Shared by both features as the closing paragraph. It needs no leading blank line, since
// confirmBody inserts the separator.
std::string settingsConfirmLimits(const std::string& tool)
{
    return Strings::format("helper.settings.confirmLimits", "Second paragraph of the confirmation. %@ is the tool name.", {tool});
}
std::string writtenBy(const std::string& model)
{
    return Strings::format("helper.writtenBy", "Caption under a summary written by a helper model. %@ is the model name.", {model});
}
std::string answeredBy(const std::string& model)
{
    return Strings::format("helper.answeredBy", "Caption under an Ask answer from a helper model. %@ is the model name.", {model});
}
std::string errorNotPaired()
{
    return Strings::localized("helper.errorNotPaired", "Error when a helper model is used but Vellumo is not connected to Vellumo Helper.");
}
std::string errorNotRunning()
{
    return Strings::localized("helper.errorNotRunning", "Error when a helper model is used but Vellumo Helper is not running.");
}
std::string errorOutdated()
{
    return Strings::localized("helper.errorOutdated", "Error when Vellumo Helper is too old.");
}
std::string errorBusy()
{
    return Strings::localized("helper.errorBusy", "Error when Vellumo Helper has too many jobs running.");
}
// errorMessage returns this for Kind::timeout. Kind::requestTimedOut does not end here but takes
// the general failure text.
std::string errorTimeout()
{
    return Strings::localized("helper.errorTimeout", "Error when the AI tool took too long.");
}
std::string errorUnknownModel()
{
    return Strings::localized("helper.errorUnknownModel", "Error when the chosen helper model is no longer offered.");
}
// Also the fallback of errorMessage, so toolMessage may be the what() text of an exception that
// did not come from a tool.
std::string errorFailed(const std::string& toolMessage)
{
    return Strings::format("helper.errorFailed", "Error when the AI tool failed. %@ is the tool's message.", {toolMessage});
}
// The name is inserted as given. errorMessage passes the text of the HelperError straight through,
// without a lookup of a display name.
std::string providerNotInstalled(const std::string& providerName)
{
    return Strings::format("helper.providerNotInstalled", "Shown under a model provider whose tool is missing. %@ is the provider name, such as Claude.", {providerName});
}
// Needs a command and not a provider, which is why errorMessage runs the error's text through
// loginCommand first.
std::string providerNotLoggedIn(const std::string& loginCommand)
{
    return Strings::format("helper.providerNotLoggedIn", "Shown under a model provider that needs a login. %@ is the command to run in Terminal.", {loginCommand});
}
} // namespace HelperCopy

namespace HelperCopy {
std::string bridgeVellumo()
{
    return Strings::localized("helper.bridge.vellumo",
                              "Caption under the Vellumo app icon in the picture of Vellumo, Vellumo Helper and the AI tools. "
                              "Product name, not translated.");
}

// Each feature has a whole sentence under its own key instead of a feature name inserted into a
// shared one, so translations can inflect freely. A value other than ask takes the summaries text.
std::string unreachable(const std::string& tool, HelperFeature feature)
{
    if (feature == HelperFeature::ask)
        return Strings::format("helper.settings.askUnreachable",
                               "Settings text when the AI tool used for Ask cannot be reached. %@ is the tool name.", {tool});
    return Strings::format("helper.settings.summariesUnreachable",
                           "Settings text when the AI tool used for summaries cannot be reached. %@ is the tool name.", {tool});
}

// Same split by feature as unreachable, for a tool that answers but has no login. featureRow picks
// between the two from the provider's state.
std::string notLoggedIn(const std::string& tool, HelperFeature feature)
{
    if (feature == HelperFeature::ask)
        return Strings::format("helper.settings.askNotLoggedIn",
                               "Settings text when the AI tool used for Ask is logged out. %@ is the tool name.", {tool});
    return Strings::format("helper.settings.summariesNotLoggedIn",
                           "Settings text when the AI tool used for summaries is logged out. %@ is the tool name.", {tool});
}

// Gives the question at the top of the confirmation; the label of its confirm button comes from
// confirmUse.
std::string confirmTitle(const std::string& tool, HelperFeature feature)
{
    if (feature == HelperFeature::ask)
        return Strings::format("helper.settings.confirmAskTitle",
                               "Confirmation title for Ask. %@ is the tool name. Ask is the feature name.", {tool});
    return Strings::format("helper.settings.confirmSummariesTitle", "Confirmation title for summaries. %@ is the tool name.", {tool});
}

std::string confirmBody(const std::string& tool, HelperFeature feature)
{
    // The parentheses around the choice matter: + binds tighter than ?:, so without them the
    // limits paragraph would be joined to the summaries text alone and Ask would lose it.
    return (feature == HelperFeature::ask ? settingsConfirmAsk(tool) : settingsConfirmSummaries(tool)) + "\n\n"
        + settingsConfirmLimits(tool);
}

std::string confirmUse(const std::string& tool)
{
    return Strings::format("helper.settings.confirmUse", "Confirm button of the transcript confirmation. %@ is the tool name.", {tool});
}

// Ignores case, so "Codex" and "codex" both give "codex login", and a display name works as well
// as an id. An unrecognised identifier gets "claude".
std::string loginCommand(const std::string& providerIdentifier)
{
    std::string lower = providerIdentifier;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes outside ASCII.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "codex")
        return "codex login";
    if (lower == "copilot")
        return "copilot";
    return "claude";
}

// Picks the text by the kind of HelperError. For example, providerNotLoggedIn with the text
// "codex" becomes the login message containing "codex login".
std::string errorMessage(const std::exception& error)
{
    // The pointer form of the cast yields null for another exception type, where the reference
    // form would throw while an error is being reported.
    const auto* helperError = dynamic_cast<const HelperError*>(&error);
    if (helperError == nullptr)
        return errorFailed(error.what());
    // There is no default label, so compilers that check enum switches can point out a newly added
    // kind that has no text yet.
    switch (helperError->kind()) {
    case HelperError::Kind::outdated:
        return errorOutdated();
    case HelperError::Kind::providerNotInstalled:
        return providerNotInstalled(helperError->text());
    case HelperError::Kind::providerNotLoggedIn:
        return providerNotLoggedIn(loginCommand(helperError->text()));
    case HelperError::Kind::unknownModel:
        return errorUnknownModel();
    case HelperError::Kind::failed:
        return errorFailed(helperError->text());
    case HelperError::Kind::notPaired:
        return errorNotPaired();
    case HelperError::Kind::notRunning:
        return errorNotRunning();
    case HelperError::Kind::busy:
        return errorBusy();
    case HelperError::Kind::timeout:
        return errorTimeout();
    // Leaves the switch on purpose of the last return, which wraps what() where the failed case
    // wraps text().
    case HelperError::Kind::requestTimedOut:
        break;
    }
    return errorFailed(error.what());
}
} // namespace HelperCopy

} // namespace vellumo::ui
