#pragma once

#include <string>
#include <exception>

namespace vellumo {
// The two language-model features that may run through the Helper.
enum class HelperFeature { summaries, ask };
} // namespace vellumo

// Every text about the Helper and its AI tools, for the settings, the introduction and Ask.
namespace vellumo::ui {

namespace HelperCopy {
std::string sectionTitle();
std::string summariesRow();
std::string askRow();
std::string onThisMac();
std::string helperRowTitle();
std::string getHelper();
std::string connect();
std::string disconnect();
std::string connected();
std::string privacyCancel();
std::string privacySettingsLine();
std::string useLocalModel();
std::string settingsIntro();
std::string settingsPrivate();
std::string settingsSentTo(const std::string& company, const std::string& tool);
std::string settingsInviteTitle();
std::string settingsInviteText();
std::string settingsReadyTitle();
std::string settingsReadyText();
std::string bridgeYourTool();
std::string bridgeMissingTitle();
std::string bridgeMissingText();
std::string bridgeInstalledTitle();
std::string bridgeInstalledText();
std::string bridgeDownload();
std::string settingsToolsTitle();
std::string settingsUsesAccount(const std::string& account);
std::string settingsReady();
std::string settingsNotLoggedIn(const std::string& loginCommand);
std::string settingsCopyCommand();
std::string settingsNotInstalled();
std::string settingsGetTool(const std::string& tool);
std::string settingsToolError();
std::string settingsThroughHelper();
std::string settingsNotRunningTitle();
std::string settingsNotRunningText();
std::string settingsOpenHelper();
std::string settingsOutdatedTitle();
std::string settingsOutdatedText();
std::string settingsGetUpdate();
std::string settingsDetailPrivate();
std::string settingsDetailLogIn();
std::string settingsDetailNotInstalled();
std::string settingsDetailNotWorking();
std::string settingsDetailNeedsHelper();
std::string settingsDetailRecommended();
std::string settingsDetailFastest();
std::string settingsDetailBalanced();
std::string settingsDetailBest();
std::string settingsModelRow();
std::string settingsModelDefault();
std::string settingsHintDefault(const std::string& tool);
std::string settingsHintHaiku();
std::string settingsHintSonnet();
std::string settingsHintOpus();
std::string settingsConfirmSummaries(const std::string& tool);
std::string settingsConfirmAsk(const std::string& tool);
std::string settingsConfirmLimits(const std::string& tool);
std::string writtenBy(const std::string& model);
std::string answeredBy(const std::string& model);
std::string errorNotPaired();
std::string errorNotRunning();
std::string errorOutdated();
std::string errorBusy();
std::string errorTimeout();
std::string errorUnknownModel();
std::string errorFailed(const std::string& toolMessage);
std::string providerNotInstalled(const std::string& providerName);
std::string providerNotLoggedIn(const std::string& loginCommand);
} // namespace HelperCopy

namespace HelperCopy {
std::string bridgeVellumo();
std::string unreachable(const std::string& tool, HelperFeature feature);
std::string notLoggedIn(const std::string& tool, HelperFeature feature);
std::string confirmTitle(const std::string& tool, HelperFeature feature);
// The feature's paragraph, one blank line, then the tool's limits.
std::string confirmBody(const std::string& tool, HelperFeature feature);
std::string confirmUse(const std::string& tool);
// The command that logs in to a provider's tool.
std::string loginCommand(const std::string& providerIdentifier);
// The message for any error; one that is no Helper failure is wrapped as a failure of the tool.
std::string errorMessage(const std::exception& error);
} // namespace HelperCopy

} // namespace vellumo::ui
