#include "settings/qt/SettingsSectionViewModels.h"

#include "settings/SettingsCopy.h"

#include "helper/HelperCopy.h"

namespace vellumo {

namespace Copy = ui::SettingsCopy;

namespace {

QString toQt(const std::string& text) { return QString::fromStdString(text); }
QString toQt(const std::optional<std::string>& text) { return text ? QString::fromStdString(*text) : QString(); }

QString statusName(RowStatus status)
{
    switch (status) {
    case RowStatus::done: return QStringLiteral("done");
    case RowStatus::failed: return QStringLiteral("failed");
    case RowStatus::pending: return QStringLiteral("pending");
    case RowStatus::none: break;
    }
    return {};
}

QString paneName(SystemSettingsPane pane)
{
    switch (pane) {
    case SystemSettingsPane::microphone: return QStringLiteral("microphone");
    case SystemSettingsPane::screenCapture: return QStringLiteral("screenCapture");
    case SystemSettingsPane::notifications: return QStringLiteral("notifications");
    case SystemSettingsPane::loginItems: return QStringLiteral("loginItems");
    }
    return {};
}

QVariantMap permissionMap(const PermissionLine& line)
{
    return {{"title", toQt(line.title)},
            {"value", toQt(line.row.value)},
            {"detail", toQt(line.row.detail)},
            {"action", toQt(line.row.action)},
            {"status", statusName(line.row.status())},
            {"pane", paneName(line.pane)},
            {"help", toQt(line.help)},
            {"requests", line.requests}};
}

QVariantList pickerOptions(const std::vector<HelperPickerOption>& options)
{
    QVariantList out;
    for (const auto& option : options)
        out.push_back(QVariantMap{{"value", toQt(option.value)},
                                  {"label", toQt(option.label)},
                                  {"detail", toQt(option.detail)},
                                  {"isDisabled", option.isDisabled}});
    return out;
}

QVariantMap featureMap(const HelperFeatureRow& row, const QString& identifier)
{
    QVariantMap map{{"title", toQt(row.title)},
                    {"description", toQt(row.description)},
                    {"isFailed", row.isFailed},
                    {"options", pickerOptions(row.toolOptions)},
                    {"selected", toQt(row.selectedTool)},
                    {"identifier", identifier},
                    {"hasModel", row.model.has_value()}};
    if (row.model) {
        map["modelOptions"] = pickerOptions(row.model->options);
        map["modelSelected"] = toQt(row.model->selected);
        map["modelHint"] = toQt(row.model->hint);
    }
    return map;
}

const char* mcpKindName(McpPresentation::Kind kind)
{
    switch (kind) {
    case McpPresentation::Kind::off: return "off";
    case McpPresentation::Kind::switchedOnNotRunning: return "switchedOnNotRunning";
    case McpPresentation::Kind::starting: return "starting";
    case McpPresentation::Kind::running: return "running";
    case McpPresentation::Kind::failed: return "failed";
    }
    return "off";
}

const char* cardKindName(HelperToolsCard::Kind kind)
{
    switch (kind) {
    case HelperToolsCard::Kind::invite: return "invite";
    case HelperToolsCard::Kind::alert: return "alert";
    case HelperToolsCard::Kind::tools: return "tools";
    }
    return "tools";
}

} // namespace

void GeneralSettingsViewModel::show(GeneralSettings next)
{
    if (value_.replace(std::move(next))) Q_EMIT changed();
}
QString GeneralSettingsViewModel::launchDescription() const { return toQt(value_().launchDescription); }
QString GeneralSettingsViewModel::title() const { return toQt(Copy::sectionGeneral()); }
QString GeneralSettingsViewModel::launchAtLoginTitle() const { return toQt(Copy::launchAtLoginTitle()); }
QString GeneralSettingsViewModel::loginItemsAction() const { return toQt(Copy::loginItemsAction()); }
QString GeneralSettingsViewModel::loginItemsHelp() const { return toQt(Copy::loginItemsHelp()); }
QString GeneralSettingsViewModel::batteryPauseTitle() const { return toQt(Copy::batteryPauseTitle()); }
QString GeneralSettingsViewModel::batteryPauseDescription() const { return toQt(Copy::batteryPauseDescription()); }

void RecordingSettingsViewModel::show(RecordingSettings next)
{
    if (value_.replace(std::move(next))) Q_EMIT changed();
}
QVariantList RecordingSettingsViewModel::microphoneOptions() const
{
    QVariantList options;
    for (const auto& option : value_().microphones)
        options.push_back(QVariantMap{{"value", toQt(option.value)}, {"label", toQt(option.label)}, {"isDisabled", option.isDisabled}});
    return options;
}
QString RecordingSettingsViewModel::microphone() const { return toQt(value_().microphone); }
QString RecordingSettingsViewModel::title() const { return toQt(Copy::sectionRecording()); }
QString RecordingSettingsViewModel::automaticTitle() const { return toQt(Copy::automaticRecordingTitle()); }
QString RecordingSettingsViewModel::automaticDescription() const { return toQt(Copy::automaticRecordingDescription()); }
QString RecordingSettingsViewModel::microphoneTitle() const { return toQt(Copy::microphoneTitle()); }
QString RecordingSettingsViewModel::microphoneDescription() const { return toQt(Copy::microphoneDescription()); }

void TranscriptionSettingsViewModel::show(TranscriptionSettings next)
{
    if (value_.replace(std::move(next))) Q_EMIT changed();
}
QString TranscriptionSettingsViewModel::liveDescription() const { return toQt(value_().liveDescription); }
QString TranscriptionSettingsViewModel::title() const { return toQt(Copy::sectionTranscription()); }
QString TranscriptionSettingsViewModel::transcribeTitle() const { return toQt(Copy::transcribeAutomaticallyTitle()); }
QString TranscriptionSettingsViewModel::identifySpeakersTitle() const { return toQt(Copy::identifySpeakersTitle()); }
QString TranscriptionSettingsViewModel::identifySpeakersDescription() const { return toQt(Copy::identifySpeakersDescription()); }
QString TranscriptionSettingsViewModel::liveTranscriptTitle() const { return toQt(Copy::liveTranscriptTitle()); }
QString TranscriptionSettingsViewModel::liveDraftTitle() const { return toQt(Copy::liveDraftTitle()); }
QString TranscriptionSettingsViewModel::liveDraftDescription() const { return toQt(Copy::liveDraftDescription()); }
QString TranscriptionSettingsViewModel::reviewHeading() const { return toQt(Copy::sectionTranscriptReview()); }
QString TranscriptionSettingsViewModel::reviewTitle() const { return toQt(Copy::reviewTitle()); }
QString TranscriptionSettingsViewModel::reviewDescription() const { return toQt(Copy::reviewDescription()); }

void McpSettingsViewModel::show(McpSettings next)
{
    if (value_.replace(std::move(next))) Q_EMIT changed();
}
QString McpSettingsViewModel::kind() const { return QString::fromLatin1(mcpKindName(value_().line.kind)); }
QString McpSettingsViewModel::message() const { return toQt(value_().line.message); }
QString McpSettingsViewModel::url() const { return toQt(value_().line.url); }
QString McpSettingsViewModel::token() const { return toQt(value_().line.token); }
QString McpSettingsViewModel::shownToken() const { return toQt(value_().shownToken); }
QString McpSettingsViewModel::clientConfig() const { return toQt(value_().clientConfig); }
QString McpSettingsViewModel::title() const { return toQt(Copy::sectionMcp()); }
QString McpSettingsViewModel::switchTitle() const { return toQt(Copy::mcpTitle()); }
QString McpSettingsViewModel::switchDescription() const { return toQt(Copy::mcpDescription()); }
QString McpSettingsViewModel::serverTitle() const { return toQt(Copy::mcpServer()); }
QString McpSettingsViewModel::urlTitle() const { return toQt(Copy::mcpUrl()); }
QString McpSettingsViewModel::transportTitle() const { return toQt(Copy::mcpTransport()); }
QString McpSettingsViewModel::transportValue() const { return toQt(Copy::mcpTransportValue()); }
QString McpSettingsViewModel::tokenTitle() const { return toQt(Copy::mcpToken()); }
QString McpSettingsViewModel::tokenDescription() const { return toQt(Copy::mcpTokenDescription()); }
QString McpSettingsViewModel::tokenMasked() const { return toQt(Copy::mcpTokenMasked()); }
QString McpSettingsViewModel::revealText() const { return toQt(Copy::mcpTokenReveal()); }
QString McpSettingsViewModel::hideText() const { return toQt(Copy::mcpTokenHide()); }
QString McpSettingsViewModel::clientConfigTitle() const { return toQt(Copy::mcpClientConfigTitle()); }
QString McpSettingsViewModel::clientConfigDescription() const { return toQt(Copy::mcpClientConfigDescription()); }
QString McpSettingsViewModel::regenerateTitle() const { return toQt(Copy::mcpRegenerateTitle()); }
QString McpSettingsViewModel::regenerateDescription() const { return toQt(Copy::mcpRegenerateDescription()); }
QString McpSettingsViewModel::regenerateAction() const { return toQt(Copy::mcpRegenerateAction()); }
QString McpSettingsViewModel::copyText() const { return toQt(Copy::copyValue()); }
QString McpSettingsViewModel::copiedText() const { return toQt(Copy::copied()); }

void SummarySettingsViewModel::show(SummarySettings next)
{
    if (value_.replace(std::move(next))) Q_EMIT changed();
}
QString SummarySettingsViewModel::title() const { return toQt(Copy::sectionSummaryAndAsk()); }
QString SummarySettingsViewModel::accessibleTitle() const { return toQt(Copy::sectionSummaryAndAskA11y()); }
QString SummarySettingsViewModel::summariesTitle() const { return toQt(Copy::summariesTitle()); }
QString SummarySettingsViewModel::summariesDescription() const { return toQt(Copy::summariesDescription()); }
QString SummarySettingsViewModel::shareDraftsTitle() const { return toQt(Copy::shareDraftsTitle()); }
QString SummarySettingsViewModel::shareDraftsDescription() const { return toQt(Copy::shareDraftsDescription()); }
QString SummarySettingsViewModel::semanticIndexTitle() const { return toQt(Copy::semanticIndexTitle()); }
QString SummarySettingsViewModel::semanticIndexDescription() const { return toQt(Copy::semanticIndexDescription()); }

void HelperSettingsViewModel::show(HelperSettings next)
{
    if (value_.replace(std::move(next))) Q_EMIT changed();
}
QVariantMap HelperSettingsViewModel::summaries() const
{
    return featureMap(value_().summaries, QStringLiteral("settings.helper.summaries"));
}
QVariantMap HelperSettingsViewModel::ask() const { return featureMap(value_().ask, QStringLiteral("settings.helper.ask")); }
QVariant HelperSettingsViewModel::card() const
{
    const auto& card = value_().card;
    if (!card) return {};
    QVariantList tools;
    for (const auto& tool : card->tools)
        tools.push_back(QVariantMap{{"id", toQt(tool.id)},
                                    {"name", toQt(tool.name)},
                                    {"description", toQt(tool.description)},
                                    {"isReady", tool.isReady},
                                    {"isMuted", tool.isMuted},
                                    {"actionTitle", toQt(tool.actionTitle)},
                                    {"hasAction", tool.actionTitle.has_value() && tool.action.has_value()}});
    return QVariantMap{{"kind", QString::fromLatin1(cardKindName(card->kind))},
                       {"title", toQt(card->title)},
                       {"text", toQt(card->text)},
                       {"actionTitle", toQt(card->actionTitle)},
                       {"tools", tools}};
}
QString HelperSettingsViewModel::confirmationTitle() const
{
    return value_().confirmation ? toQt(value_().confirmation->title) : QString();
}
QString HelperSettingsViewModel::confirmationBody() const
{
    return value_().confirmation ? toQt(value_().confirmation->body) : QString();
}
QString HelperSettingsViewModel::confirmationAction() const
{
    return value_().confirmation ? toQt(value_().confirmation->confirm) : QString();
}
QString HelperSettingsViewModel::title() const { return toQt(ui::HelperCopy::sectionTitle()); }
QString HelperSettingsViewModel::intro() const { return toQt(ui::HelperCopy::settingsIntro()); }
QString HelperSettingsViewModel::modelRowTitle() const { return toQt(ui::HelperCopy::settingsModelRow()); }
QString HelperSettingsViewModel::toolsTitle() const { return toQt(ui::HelperCopy::settingsToolsTitle()); }
QString HelperSettingsViewModel::readyText() const { return toQt(ui::HelperCopy::settingsReady()); }
QString HelperSettingsViewModel::cancelText() const { return toQt(ui::HelperCopy::privacyCancel()); }

void PrivacySettingsViewModel::show(PrivacySettings next)
{
    if (value_.replace(std::move(next))) Q_EMIT changed();
}
QVariantMap PrivacySettingsViewModel::microphone() const { return permissionMap(value_().microphone); }
QVariantMap PrivacySettingsViewModel::systemAudio() const { return permissionMap(value_().systemAudio); }
QVariantMap PrivacySettingsViewModel::notifications() const { return permissionMap(value_().notifications); }
QString PrivacySettingsViewModel::title() const { return toQt(Copy::sectionPrivacy()); }
QString PrivacySettingsViewModel::analyticsTitle() const { return toQt(Copy::analyticsTitle()); }
QString PrivacySettingsViewModel::analyticsDescription() const { return toQt(Copy::analyticsDescription()); }
QString PrivacySettingsViewModel::helperTitle() const { return toQt(ui::HelperCopy::helperRowTitle()); }
QString PrivacySettingsViewModel::helperDescription() const { return toQt(ui::HelperCopy::privacySettingsLine()); }

void StorageSettingsViewModel::show(StorageSettings next)
{
    if (value_.replace(std::move(next))) Q_EMIT changed();
}
QString StorageSettingsViewModel::folderRemediation() const { return toQt(value_().rows.failedFolder); }
QString StorageSettingsViewModel::location() const { return toQt(value_().rows.location); }
QString StorageSettingsViewModel::count() const { return toQt(value_().rows.count); }
QString StorageSettingsViewModel::deleteDescription() const { return toQt(value_().rows.deleteDescription); }
QString StorageSettingsViewModel::confirmTitle() const { return toQt(value_().confirmTitle); }
QString StorageSettingsViewModel::confirmBody() const { return toQt(value_().confirmBody); }
QString StorageSettingsViewModel::confirmAction() const { return toQt(value_().confirmAction); }
QString StorageSettingsViewModel::title() const { return toQt(Copy::sectionStorage()); }
QString StorageSettingsViewModel::folderTitle() const { return toQt(Copy::storageFolder()); }
QString StorageSettingsViewModel::locationTitle() const { return toQt(Copy::storageLocation()); }
QString StorageSettingsViewModel::recordingsTitle() const { return toQt(Copy::storageRecordings()); }
QString StorageSettingsViewModel::deleteAllTitle() const { return toQt(Copy::storageDeleteAllTitle()); }
QString StorageSettingsViewModel::deleteAllAction() const { return toQt(Copy::storageDeleteAllAction()); }
QString StorageSettingsViewModel::revealText() const { return toQt(Copy::revealInFileManager()); }
QString StorageSettingsViewModel::revealHelp() const { return toQt(Copy::storageRevealHelp()); }

void AboutSettingsViewModel::show(AboutSettings next)
{
    if (value_.replace(std::move(next))) Q_EMIT changed();
}
QString AboutSettingsViewModel::version() const { return toQt(value_().version); }
QVariantList AboutSettingsViewModel::roster() const
{
    QVariantList roster;
    for (const auto& line : value_().roster)
        roster.push_back(QVariantMap{{"phase", toQt(line.item.phase)},
                                     {"model", toQt(line.item.model)},
                                     {"icon", toQt(line.item.icon)},
                                     {"label", toQt(line.label)}});
    return roster;
}
QString AboutSettingsViewModel::title() const { return toQt(Copy::sectionAbout()); }
QString AboutSettingsViewModel::versionTitle() const { return toQt(Copy::aboutVersion()); }
QString AboutSettingsViewModel::rosterTitle() const { return toQt(Copy::aboutRosterTitle()); }
QString AboutSettingsViewModel::rosterDescription() const { return toQt(Copy::aboutRosterDescription()); }
QString AboutSettingsViewModel::doneText() const { return toQt(Copy::aboutRosterDone()); }

} // namespace vellumo
