#pragma once

#include "common/qt/ModelDownloadItem.h"
#include "common/qt/RowListModel.h"
#include "settings/SettingsPageServices.h"

#include "foundation/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace vellumo {

// The settings page as QML reads it (the `SettingsPage` singleton of Vellumo.Settings): one
// map per pane, rebuilt whenever a setting, the settings model, the MCP server or the Helper
// link changes, and the actions of every row. Main thread.
class SettingsPageViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsPage)
    QML_SINGLETON
    Q_PROPERTY(QVariant page READ page NOTIFY changed)
    Q_PROPERTY(QVariant texts READ texts CONSTANT)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY changed)
    Q_PROPERTY(bool isShowingModels READ isShowingModels NOTIFY changed)
    Q_PROPERTY(bool isConfirmingDelete READ isConfirmingDelete NOTIFY changed)
    Q_PROPERTY(bool isTokenRevealed READ isTokenRevealed NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* transcriptionModels READ transcriptionModels CONSTANT)
    Q_PROPERTY(QAbstractListModel* summaryModels READ summaryModels CONSTANT)
public:
    explicit SettingsPageViewModel(SettingsPageServices services, QObject* parent = nullptr);
    ~SettingsPageViewModel() override;

    static SettingsPageViewModel* create(QQmlEngine* engine, QJSEngine*);

    // Maps: QVariant so the views' linter does not look for their keys on a map type.
    QVariant page() const { return page_; }
    QVariantMap pageMap() const { return page_; }
    QVariant texts() const;
    bool isChecking() const { return isChecking_; }
    bool isShowingModels() const { return isShowingModels_; }
    bool isConfirmingDelete() const { return isConfirmingDelete_; }
    bool isTokenRevealed() const { return isTokenRevealed_; }
    QString notice() const { return notice_; }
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
    void changed();

private:
    void rebuild();
    void refreshModels();
    std::vector<ModelDownloadItem> modelItems(ModelsPane pane);
    void measureModel(const ModelKey& key);
    std::optional<ModelKey> shownModel(const QString& id) const;
    void refreshDevices();
    void capture(int settingKey);
    HelperConnection helperConnection() const;
    std::optional<HelperToolsCard> toolsCard() const;

    SettingsPageServices services_;
    QVariantMap page_;
    bool isChecking_ = true;
    bool isShown_ = false;
    bool isShowingModels_ = false;
    bool isConfirmingDelete_ = false;
    bool isTokenRevealed_ = false;
    bool rebuildQueued_ = false;
    QString notice_;
    VersionClicks clicks_;
    std::optional<HelperPrivacyRequest> privacyRequest_;
    std::vector<ObservationToken> keyObservers_;
    std::vector<std::function<void()>> modelObservers_;
    std::shared_ptr<void> deviceWatch_;
    std::vector<AudioInputDevice> devices_;
    RowListModel<ModelDownloadItem> transcriptionModels_;
    RowListModel<ModelDownloadItem> summaryModels_;
    // What was last measured of each shown model's files, and what is being measured.
    std::map<std::string, ModelState> modelsOnDisk_;
    std::set<std::string> measuring_;
    // The models the hub listed at the last look: one that leaves the list is measured again.
    std::set<std::string> listed_;
    std::vector<ModelKey> shownKeys_;
    bool modelsQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vellumo
