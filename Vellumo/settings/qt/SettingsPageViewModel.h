#pragma once

#include "common/qt/ModelDownloadItem.h"
#include "common/qt/RowListModel.h"
#include "settings/SettingsPageServices.h"
#include "settings/qt/SettingsSectionViewModels.h"

#include "foundation/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace vellumo {

// The settings page as QML reads it (the `SettingsPage` singleton of Vellumo.Settings): one
// typed section per pane, each with its own change signal, the problem banner, the model
// download rows of the Transcription and Summary panes, and the actions of every row. It reads
// the page again whenever a setting, the settings model, the MCP server or the Helper link
// changes; a section tells its views only when what it shows changed. Main thread.
class SettingsPageViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsPage)
    QML_SINGLETON
    Q_PROPERTY(vellumo::GeneralSettingsViewModel* general READ general CONSTANT)
    Q_PROPERTY(vellumo::RecordingSettingsViewModel* recording READ recording CONSTANT)
    Q_PROPERTY(vellumo::TranscriptionSettingsViewModel* transcription READ transcription CONSTANT)
    Q_PROPERTY(vellumo::McpSettingsViewModel* mcp READ mcp CONSTANT)
    Q_PROPERTY(vellumo::SummarySettingsViewModel* summary READ summary CONSTANT)
    Q_PROPERTY(vellumo::HelperSettingsViewModel* helper READ helper CONSTANT)
    Q_PROPERTY(vellumo::PrivacySettingsViewModel* privacy READ privacy CONSTANT)
    Q_PROPERTY(vellumo::StorageSettingsViewModel* storage READ storage CONSTANT)
    Q_PROPERTY(vellumo::AboutSettingsViewModel* about READ about CONSTANT)
    Q_PROPERTY(QString banner READ banner NOTIFY bannerChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The About pane was asked for (the tray's About) and the page has not brought it into view yet.
    Q_PROPERTY(bool aboutRequested READ aboutRequested NOTIFY aboutRequestedChanged)
    Q_PROPERTY(QAbstractListModel* transcriptionModels READ transcriptionModels CONSTANT)
    Q_PROPERTY(QAbstractListModel* summaryModels READ summaryModels CONSTANT)
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString doneText READ doneText CONSTANT)
    Q_PROPERTY(QString noticeTitle READ noticeTitle CONSTANT)
    Q_PROPERTY(QString noticeDismissText READ noticeDismissText CONSTANT)
    Q_PROPERTY(QString pauseText READ pauseText CONSTANT)
    Q_PROPERTY(QString resumeText READ resumeText CONSTANT)
public:
    explicit SettingsPageViewModel(SettingsPageServices services, QObject* parent = nullptr);
    ~SettingsPageViewModel() override;

    static SettingsPageViewModel* create(QQmlEngine* engine, QJSEngine*);

    GeneralSettingsViewModel* general() { return &general_; }
    RecordingSettingsViewModel* recording() { return &recording_; }
    TranscriptionSettingsViewModel* transcription() { return &transcription_; }
    McpSettingsViewModel* mcp() { return &mcp_; }
    SummarySettingsViewModel* summary() { return &summary_; }
    HelperSettingsViewModel* helper() { return &helper_; }
    PrivacySettingsViewModel* privacy() { return &privacy_; }
    StorageSettingsViewModel* storage() { return &storage_; }
    AboutSettingsViewModel* about() { return &about_; }
    QString banner() const { return banner_; }
    QString notice() const { return notice_; }
    bool aboutRequested() const { return aboutRequested_; }
    // Asks the page to bring its About pane into view, now or when it next shows.
    void requestAbout();
    // The page brought the About pane into view.
    Q_INVOKABLE void aboutShown();
    QString accessibleName() const;
    QString cancelText() const;
    QString doneText() const;
    QString noticeTitle() const;
    QString noticeDismissText() const;
    QString pauseText() const;
    QString resumeText() const;
    QAbstractListModel* transcriptionModels() { return &transcriptionModels_; }
    QAbstractListModel* summaryModels() { return &summaryModels_; }
    const std::vector<ModelDownloadItem>& modelRows(ModelsPane pane) const
    {
        return pane == ModelsPane::transcription ? transcriptionModels_.rows() : summaryModels_.rows();
    }

    // The page came on screen or left it.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();
    // The application became active while the page exists.
    Q_INVOKABLE void applicationActivated();

    Q_INVOKABLE void setLaunchAtLogin(bool on);
    // Switches bound straight to a settings key.
    Q_INVOKABLE void setBound(const QString& key, bool on);
    Q_INVOKABLE void setAutomaticRecording(bool on);
    Q_INVOKABLE void setMicrophone(const QString& uid);
    Q_INVOKABLE void setLiveTranscript(bool on);
    Q_INVOKABLE void setMcpEnabled(bool on);
    Q_INVOKABLE void rotateToken();
    Q_INVOKABLE void toggleTokenRevealed();
    Q_INVOKABLE void copy(const QString& text);
    Q_INVOKABLE void setAnalytics(bool on);
    Q_INVOKABLE void requestMicrophone();
    Q_INVOKABLE void openSystemSettings(const QString& pane);
    Q_INVOKABLE void revealRecordings();
    Q_INVOKABLE void askDeleteAll();
    Q_INVOKABLE void cancelDeleteAll();
    Q_INVOKABLE void confirmDeleteAll();
    Q_INVOKABLE void clickVersion();
    Q_INVOKABLE void closeModels();
    Q_INVOKABLE void dismissNotice();

    // The Helper pane: feature is "summaries" or "ask"; an empty tool is this computer's model.
    Q_INVOKABLE void chooseTool(const QString& feature, const QString& tool);
    Q_INVOKABLE void chooseModel(const QString& feature, const QString& model);
    Q_INVOKABLE void performCardAction();
    Q_INVOKABLE void performToolAction(int row);
    Q_INVOKABLE void disconnectHelper();
    Q_INVOKABLE void confirmPrivacy();
    Q_INVOKABLE void closePrivacy();

    // A model row's buttons, by the model's id: download (or retry), pause, resume.
    Q_INVOKABLE void downloadModel(const QString& id);
    Q_INVOKABLE void pauseModel(const QString& id);
    Q_INVOKABLE void resumeModel(const QString& id);
    // The download hub changed (main thread): the model rows follow, once per turn.
    void downloadsChanged();

    // Something the page shows changed elsewhere (any thread).
    void somethingChanged();

Q_SIGNALS:
    void bannerChanged();
    void noticeChanged();
    void aboutRequestedChanged();

private:
    // Reads every pane again; each section tells its views when its part changed.
    void rebuild();
    SettingsPageFacts facts() const;
    void setNotice(QString notice);
    void refreshModels();
    std::vector<ModelDownloadItem> modelItems(ModelsPane pane);
    void measureModel(const ModelKey& key);
    std::optional<ModelKey> shownModel(const QString& id) const;
    void refreshDevices();
    void capture(int settingKey);
    HelperConnection helperConnection() const;
    std::optional<HelperToolsCard> toolsCard() const;

    SettingsPageServices services_;
    GeneralSettingsViewModel general_;
    RecordingSettingsViewModel recording_;
    TranscriptionSettingsViewModel transcription_;
    McpSettingsViewModel mcp_;
    SummarySettingsViewModel summary_;
    HelperSettingsViewModel helper_;
    PrivacySettingsViewModel privacy_;
    StorageSettingsViewModel storage_;
    AboutSettingsViewModel about_;
    QString banner_;
    bool isChecking_ = true;
    bool isShown_ = false;
    bool isShowingModels_ = false;
    bool isConfirmingDelete_ = false;
    bool isTokenRevealed_ = false;
    bool rebuildQueued_ = false;
    QString notice_;
    bool aboutRequested_ = false;
    VersionClicks clicks_;
    std::optional<HelperPrivacyRequest> privacyRequest_;
    std::vector<ObservationToken> keyObservers_;
    std::vector<std::function<void()>> modelObservers_;
    std::shared_ptr<void> deviceWatch_;
    std::vector<AudioInputDevice> devices_;
    RowListModel<ModelDownloadItem> transcriptionModels_;
    RowListModel<ModelDownloadItem> summaryModels_;
    ModelRowsFollower modelRows_;
    bool modelsQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vellumo
