#pragma once

#include "settings/SettingsSections.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <utility>

// The panes of the settings page as QML reads them: each a typed set of properties over its
// part of the page (SettingsSections), with one change signal told only when that part
// changed, and the pane's words as constants. SettingsPageViewModel owns them and hands each
// the next reading of its part.
namespace vellumo {

// The state of one pane and its change signal.
template <class Value> class SettingsSectionValue {
public:
    // True when the pane shows something else now.
    bool replace(Value next)
    {
        if (next == value_) return false;
        value_ = std::move(next);
        return true;
    }
    const Value& operator()() const { return value_; }

private:
    Value value_;
};

class GeneralSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A pane of the settings page: SettingsPage holds it.")
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    Q_PROPERTY(bool pendingApproval READ pendingApproval NOTIFY changed)
    Q_PROPERTY(QString launchDescription READ launchDescription NOTIFY changed)
    Q_PROPERTY(bool batteryPause READ batteryPause NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString launchAtLoginTitle READ launchAtLoginTitle CONSTANT)
    Q_PROPERTY(QString loginItemsAction READ loginItemsAction CONSTANT)
    Q_PROPERTY(QString loginItemsHelp READ loginItemsHelp CONSTANT)
    Q_PROPERTY(QString batteryPauseTitle READ batteryPauseTitle CONSTANT)
    Q_PROPERTY(QString batteryPauseDescription READ batteryPauseDescription CONSTANT)
public:
    using QObject::QObject;
    void show(GeneralSettings next);
    const GeneralSettings& shown() const { return value_(); }

    bool launchAtLogin() const { return value_().launchAtLogin; }
    bool pendingApproval() const { return value_().pendingApproval; }
    QString launchDescription() const;
    bool batteryPause() const { return value_().batteryPause; }
    QString title() const;
    QString launchAtLoginTitle() const;
    QString loginItemsAction() const;
    QString loginItemsHelp() const;
    QString batteryPauseTitle() const;
    QString batteryPauseDescription() const;

Q_SIGNALS:
    void changed();

private:
    SettingsSectionValue<GeneralSettings> value_;
};

class RecordingSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A pane of the settings page: SettingsPage holds it.")
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)
    // The picker's options: { value, label, isDisabled }.
    Q_PROPERTY(QVariantList microphoneOptions READ microphoneOptions NOTIFY changed)
    Q_PROPERTY(QString microphone READ microphone NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString automaticTitle READ automaticTitle CONSTANT)
    Q_PROPERTY(QString automaticDescription READ automaticDescription CONSTANT)
    Q_PROPERTY(QString microphoneTitle READ microphoneTitle CONSTANT)
    Q_PROPERTY(QString microphoneDescription READ microphoneDescription CONSTANT)
public:
    using QObject::QObject;
    void show(RecordingSettings next);
    const RecordingSettings& shown() const { return value_(); }

    bool automatic() const { return value_().automatic; }
    QVariantList microphoneOptions() const;
    QString microphone() const;
    QString title() const;
    QString automaticTitle() const;
    QString automaticDescription() const;
    QString microphoneTitle() const;
    QString microphoneDescription() const;

Q_SIGNALS:
    void changed();

private:
    SettingsSectionValue<RecordingSettings> value_;
};

// The Transcription pane and the transcript review pane.
class TranscriptionSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A pane of the settings page: SettingsPage holds it.")
    Q_PROPERTY(bool transcribe READ transcribe NOTIFY changed)
    Q_PROPERTY(bool diarize READ diarize NOTIFY changed)
    Q_PROPERTY(bool liveTranscript READ liveTranscript NOTIFY changed)
    Q_PROPERTY(bool liveDisabled READ liveDisabled NOTIFY changed)
    Q_PROPERTY(QString liveDescription READ liveDescription NOTIFY changed)
    Q_PROPERTY(bool liveDraft READ liveDraft NOTIFY changed)
    Q_PROPERTY(bool review READ review NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString transcribeTitle READ transcribeTitle CONSTANT)
    Q_PROPERTY(QString identifySpeakersTitle READ identifySpeakersTitle CONSTANT)
    Q_PROPERTY(QString identifySpeakersDescription READ identifySpeakersDescription CONSTANT)
    Q_PROPERTY(QString liveTranscriptTitle READ liveTranscriptTitle CONSTANT)
    Q_PROPERTY(QString liveDraftTitle READ liveDraftTitle CONSTANT)
    Q_PROPERTY(QString liveDraftDescription READ liveDraftDescription CONSTANT)
    Q_PROPERTY(QString reviewHeading READ reviewHeading CONSTANT)
    Q_PROPERTY(QString reviewTitle READ reviewTitle CONSTANT)
    Q_PROPERTY(QString reviewDescription READ reviewDescription CONSTANT)
public:
    using QObject::QObject;
    void show(TranscriptionSettings next);
    const TranscriptionSettings& shown() const { return value_(); }

    bool transcribe() const { return value_().transcribe; }
    bool diarize() const { return value_().diarize; }
    bool liveTranscript() const { return value_().liveTranscript; }
    bool liveDisabled() const { return value_().liveDisabled; }
    QString liveDescription() const;
    bool liveDraft() const { return value_().liveDraft; }
    bool review() const { return value_().review; }
    QString title() const;
    QString transcribeTitle() const;
    QString identifySpeakersTitle() const;
    QString identifySpeakersDescription() const;
    QString liveTranscriptTitle() const;
    QString liveDraftTitle() const;
    QString liveDraftDescription() const;
    QString reviewHeading() const;
    QString reviewTitle() const;
    QString reviewDescription() const;

Q_SIGNALS:
    void changed();

private:
    SettingsSectionValue<TranscriptionSettings> value_;
};

class McpSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A pane of the settings page: SettingsPage holds it.")
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // "off", "switchedOnNotRunning", "starting", "running" or "failed".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QString token READ token NOTIFY changed)
    Q_PROPERTY(QString shownToken READ shownToken NOTIFY changed)
    Q_PROPERTY(bool isTokenRevealed READ isTokenRevealed NOTIFY changed)
    Q_PROPERTY(QString clientConfig READ clientConfig NOTIFY changed)
    Q_PROPERTY(bool showsRegenerate READ showsRegenerate NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString switchTitle READ switchTitle CONSTANT)
    Q_PROPERTY(QString switchDescription READ switchDescription CONSTANT)
    Q_PROPERTY(QString serverTitle READ serverTitle CONSTANT)
    Q_PROPERTY(QString urlTitle READ urlTitle CONSTANT)
    Q_PROPERTY(QString transportTitle READ transportTitle CONSTANT)
    Q_PROPERTY(QString transportValue READ transportValue CONSTANT)
    Q_PROPERTY(QString tokenTitle READ tokenTitle CONSTANT)
    Q_PROPERTY(QString tokenDescription READ tokenDescription CONSTANT)
    Q_PROPERTY(QString tokenMasked READ tokenMasked CONSTANT)
    Q_PROPERTY(QString revealText READ revealText CONSTANT)
    Q_PROPERTY(QString hideText READ hideText CONSTANT)
    Q_PROPERTY(QString clientConfigTitle READ clientConfigTitle CONSTANT)
    Q_PROPERTY(QString clientConfigDescription READ clientConfigDescription CONSTANT)
    Q_PROPERTY(QString regenerateTitle READ regenerateTitle CONSTANT)
    Q_PROPERTY(QString regenerateDescription READ regenerateDescription CONSTANT)
    Q_PROPERTY(QString regenerateAction READ regenerateAction CONSTANT)
    Q_PROPERTY(QString copyText READ copyText CONSTANT)
    Q_PROPERTY(QString copiedText READ copiedText CONSTANT)
public:
    using QObject::QObject;
    void show(McpSettings next);
    const McpSettings& shown() const { return value_(); }

    bool enabled() const { return value_().enabled; }
    QString kind() const;
    QString message() const;
    QString url() const;
    QString token() const;
    QString shownToken() const;
    bool isTokenRevealed() const { return value_().isTokenRevealed; }
    QString clientConfig() const;
    bool showsRegenerate() const { return value_().showsRegenerate; }
    QString title() const;
    QString switchTitle() const;
    QString switchDescription() const;
    QString serverTitle() const;
    QString urlTitle() const;
    QString transportTitle() const;
    QString transportValue() const;
    QString tokenTitle() const;
    QString tokenDescription() const;
    QString tokenMasked() const;
    QString revealText() const;
    QString hideText() const;
    QString clientConfigTitle() const;
    QString clientConfigDescription() const;
    QString regenerateTitle() const;
    QString regenerateDescription() const;
    QString regenerateAction() const;
    QString copyText() const;
    QString copiedText() const;

Q_SIGNALS:
    void changed();

private:
    SettingsSectionValue<McpSettings> value_;
};

class SummarySettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A pane of the settings page: SettingsPage holds it.")
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)
    Q_PROPERTY(bool shareDrafts READ shareDrafts NOTIFY changed)
    Q_PROPERTY(bool semanticIndex READ semanticIndex NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString accessibleTitle READ accessibleTitle CONSTANT)
    Q_PROPERTY(QString summariesTitle READ summariesTitle CONSTANT)
    Q_PROPERTY(QString summariesDescription READ summariesDescription CONSTANT)
    Q_PROPERTY(QString shareDraftsTitle READ shareDraftsTitle CONSTANT)
    Q_PROPERTY(QString shareDraftsDescription READ shareDraftsDescription CONSTANT)
    Q_PROPERTY(QString semanticIndexTitle READ semanticIndexTitle CONSTANT)
    Q_PROPERTY(QString semanticIndexDescription READ semanticIndexDescription CONSTANT)
public:
    using QObject::QObject;
    void show(SummarySettings next);
    const SummarySettings& shown() const { return value_(); }

    bool automatic() const { return value_().automatic; }
    bool shareDrafts() const { return value_().shareDrafts; }
    bool semanticIndex() const { return value_().semanticIndex; }
    QString title() const;
    QString accessibleTitle() const;
    QString summariesTitle() const;
    QString summariesDescription() const;
    QString shareDraftsTitle() const;
    QString shareDraftsDescription() const;
    QString semanticIndexTitle() const;
    QString semanticIndexDescription() const;

Q_SIGNALS:
    void changed();

private:
    SettingsSectionValue<SummarySettings> value_;
};

// Which model runs summaries and Ask, the tools card and the confirmation a tool's choice opens.
class HelperSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A pane of the settings page: SettingsPage holds it.")
    // A feature's row: { title, description, isFailed, options, selected, identifier, hasModel,
    // and with a model modelOptions, modelSelected, modelHint }.
    Q_PROPERTY(QVariantMap summaries READ summaries NOTIFY changed)
    Q_PROPERTY(QVariantMap ask READ ask NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    // { kind: "invite" | "alert" | "tools", title, text, actionTitle, tools }, or undefined.
    Q_PROPERTY(QVariant card READ card NOTIFY changed)
    Q_PROPERTY(bool isConfirming READ isConfirming NOTIFY changed)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY changed)
    Q_PROPERTY(QString confirmationBody READ confirmationBody NOTIFY changed)
    Q_PROPERTY(QString confirmationAction READ confirmationAction NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString modelRowTitle READ modelRowTitle CONSTANT)
    Q_PROPERTY(QString toolsTitle READ toolsTitle CONSTANT)
    Q_PROPERTY(QString readyText READ readyText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
public:
    using QObject::QObject;
    void show(HelperSettings next);
    const HelperSettings& shown() const { return value_(); }

    QVariantMap summaries() const;
    QVariantMap ask() const;
    bool isBusy() const { return value_().isBusy; }
    QVariant card() const;
    bool isConfirming() const { return value_().confirmation.has_value(); }
    QString confirmationTitle() const;
    QString confirmationBody() const;
    QString confirmationAction() const;
    QString title() const;
    QString intro() const;
    QString modelRowTitle() const;
    QString toolsTitle() const;
    QString readyText() const;
    QString cancelText() const;

Q_SIGNALS:
    void changed();

private:
    SettingsSectionValue<HelperSettings> value_;
};

class PrivacySettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A pane of the settings page: SettingsPage holds it.")
    // A permission row: { title, value, detail, action, status, pane, help, requests }.
    Q_PROPERTY(QVariantMap microphone READ microphone NOTIFY changed)
    Q_PROPERTY(QVariantMap systemAudio READ systemAudio NOTIFY changed)
    Q_PROPERTY(QVariantMap notifications READ notifications NOTIFY changed)
    Q_PROPERTY(bool analytics READ analytics NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString analyticsTitle READ analyticsTitle CONSTANT)
    Q_PROPERTY(QString analyticsDescription READ analyticsDescription CONSTANT)
    Q_PROPERTY(QString helperTitle READ helperTitle CONSTANT)
    Q_PROPERTY(QString helperDescription READ helperDescription CONSTANT)
public:
    using QObject::QObject;
    void show(PrivacySettings next);
    const PrivacySettings& shown() const { return value_(); }

    QVariantMap microphone() const;
    QVariantMap systemAudio() const;
    QVariantMap notifications() const;
    bool analytics() const { return value_().analytics; }
    QString title() const;
    QString analyticsTitle() const;
    QString analyticsDescription() const;
    QString helperTitle() const;
    QString helperDescription() const;

Q_SIGNALS:
    void changed();

private:
    SettingsSectionValue<PrivacySettings> value_;
};

class StorageSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A pane of the settings page: SettingsPage holds it.")
    Q_PROPERTY(bool folderFailed READ folderFailed NOTIFY changed)
    Q_PROPERTY(QString folderRemediation READ folderRemediation NOTIFY changed)
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(QString count READ count NOTIFY changed)
    Q_PROPERTY(bool showsDelete READ showsDelete NOTIFY changed)
    Q_PROPERTY(QString deleteDescription READ deleteDescription NOTIFY changed)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed)
    Q_PROPERTY(bool isConfirmingDelete READ isConfirmingDelete NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString confirmBody READ confirmBody NOTIFY changed)
    Q_PROPERTY(QString confirmAction READ confirmAction NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString folderTitle READ folderTitle CONSTANT)
    Q_PROPERTY(QString locationTitle READ locationTitle CONSTANT)
    Q_PROPERTY(QString recordingsTitle READ recordingsTitle CONSTANT)
    Q_PROPERTY(QString deleteAllTitle READ deleteAllTitle CONSTANT)
    Q_PROPERTY(QString deleteAllAction READ deleteAllAction CONSTANT)
    Q_PROPERTY(QString revealText READ revealText CONSTANT)
    Q_PROPERTY(QString revealHelp READ revealHelp CONSTANT)
public:
    using QObject::QObject;
    void show(StorageSettings next);
    const StorageSettings& shown() const { return value_(); }

    bool folderFailed() const { return value_().rows.folderFailed; }
    QString folderRemediation() const;
    QString location() const;
    QString count() const;
    bool showsDelete() const { return value_().rows.showsDelete; }
    QString deleteDescription() const;
    bool canDelete() const { return value_().rows.canDelete; }
    bool isConfirmingDelete() const { return value_().isConfirmingDelete; }
    QString confirmTitle() const;
    QString confirmBody() const;
    QString confirmAction() const;
    QString title() const;
    QString folderTitle() const;
    QString locationTitle() const;
    QString recordingsTitle() const;
    QString deleteAllTitle() const;
    QString deleteAllAction() const;
    QString revealText() const;
    QString revealHelp() const;

Q_SIGNALS:
    void changed();

private:
    SettingsSectionValue<StorageSettings> value_;
};

class AboutSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A pane of the settings page: SettingsPage holds it.")
    Q_PROPERTY(QString version READ version NOTIFY changed)
    // The roster's lines: { phase, model, icon, label }.
    Q_PROPERTY(QVariantList roster READ roster NOTIFY changed)
    Q_PROPERTY(bool isShowingRoster READ isShowingRoster NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString versionTitle READ versionTitle CONSTANT)
    Q_PROPERTY(QString rosterTitle READ rosterTitle CONSTANT)
    Q_PROPERTY(QString rosterDescription READ rosterDescription CONSTANT)
    Q_PROPERTY(QString doneText READ doneText CONSTANT)
public:
    using QObject::QObject;
    void show(AboutSettings next);
    const AboutSettings& shown() const { return value_(); }

    QString version() const;
    QVariantList roster() const;
    bool isShowingRoster() const { return value_().isShowingRoster; }
    QString title() const;
    QString versionTitle() const;
    QString rosterTitle() const;
    QString rosterDescription() const;
    QString doneText() const;

Q_SIGNALS:
    void changed();

private:
    SettingsSectionValue<AboutSettings> value_;
};

} // namespace vellumo
