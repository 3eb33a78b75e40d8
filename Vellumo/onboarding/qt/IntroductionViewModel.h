#pragma once

#include "common/qt/ModelDownloadItem.h"
#include "common/qt/RowListModel.h"
#include "onboarding/IntroductionModel.h"
#include "onboarding/IntroductionPresentation.h"
#include "onboarding/IntroductionSources.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace vellumo {

// The first-run introduction as QML reads it (the `Introduction` singleton of
// Vellumo.Onboarding): the step and its header and footer, the opt-ins, the AI-tool choice,
// the two permission rows and the model downloads.
class IntroductionViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Introduction)
    QML_SINGLETON
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
    Q_PROPERTY(QVariant chrome READ chrome NOTIFY stepChanged)
    Q_PROPERTY(QVariant bars READ bars NOTIFY stepChanged)
    Q_PROPERTY(QVariant texts READ texts CONSTANT)
    Q_PROPERTY(QVariant features READ features CONSTANT)
    Q_PROPERTY(bool recordAutomatically READ recordAutomatically WRITE setRecordAutomatically NOTIFY choicesChanged)
    Q_PROPERTY(bool identifySpeakers READ identifySpeakers WRITE setIdentifySpeakers NOTIFY choicesChanged)
    Q_PROPERTY(bool writeSummaries READ writeSummaries WRITE setWriteSummaries NOTIFY choicesChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY choicesChanged)
    Q_PROPERTY(bool loginAwaitsApproval READ loginAwaitsApproval NOTIFY choicesChanged)
    Q_PROPERTY(QString launchAtLoginDescription READ launchAtLoginDescription NOTIFY choicesChanged)
    Q_PROPERTY(bool usesAITool READ usesAITool WRITE setUsesAITool NOTIFY choicesChanged)
    Q_PROPERTY(bool analyticsEnabled READ analyticsEnabled WRITE setAnalyticsEnabled NOTIFY choicesChanged)
    Q_PROPERTY(QVariant helperBridge READ helperBridge NOTIFY sourcesChanged)
    Q_PROPERTY(bool showsToolList READ showsToolList NOTIFY sourcesChanged)
    Q_PROPERTY(QVariant toolRows READ toolRows NOTIFY sourcesChanged)
    Q_PROPERTY(QVariant selectedTool READ selectedTool NOTIFY sourcesChanged)
    Q_PROPERTY(bool helperBusy READ helperBusy NOTIFY sourcesChanged)
    Q_PROPERTY(QVariant microphoneRow READ microphoneRow NOTIFY sourcesChanged)
    Q_PROPERTY(QVariant systemAudioRow READ systemAudioRow NOTIFY sourcesChanged)
    Q_PROPERTY(QAbstractListModel* downloads READ downloads CONSTANT)
public:
    IntroductionViewModel(IntroductionModel& model, IntroductionSources sources, const Clock* clock = nullptr,
                          QObject* parent = nullptr);
    ~IntroductionViewModel() override;

    static IntroductionViewModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    int step() const { return static_cast<int>(model_.step()); }
    int stepCount() const { return static_cast<int>(allOnboardingSteps.size()); }
    QString stepName() const;
    QVariant chrome() const;
    QVariant bars() const;
    QVariant texts() const;
    QVariant features() const;
    bool recordAutomatically() const { return model_.recordAutomatically(); }
    void setRecordAutomatically(bool on) { model_.recordAutomatically.set(on); }
    bool identifySpeakers() const { return model_.identifySpeakers(); }
    void setIdentifySpeakers(bool on) { model_.identifySpeakers.set(on); }
    bool writeSummaries() const { return model_.writeSummaries(); }
    void setWriteSummaries(bool on) { model_.writeSummaries.set(on); }
    bool launchAtLogin() const { return model_.launchAtLogin(); }
    void setLaunchAtLogin(bool on);
    bool loginAwaitsApproval() const { return model_.loginItemAwaitsApproval(); }
    QString launchAtLoginDescription() const;
    bool usesAITool() const { return model_.usesAITool(); }
    void setUsesAITool(bool on) { model_.usesAITool.set(on); }
    bool analyticsEnabled() const { return model_.analyticsEnabled(); }
    void setAnalyticsEnabled(bool on);
    // The Helper picture while the Helper is not connected: {isShown, title, text, actionTitle, action,
    // tools, appCaption, helperCaption, toolsCaption}; {isShown: false} otherwise.
    QVariant helperBridge() const;
    bool showsToolList() const;
    QVariant toolRows() const;
    QVariant selectedTool() const;
    bool helperBusy() const;
    QVariant microphoneRow() const;
    QVariant systemAudioRow() const;
    QAbstractListModel* downloads() { return &downloads_; }

    Q_INVOKABLE void goForward();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void pickTool(const QString& id);
    Q_INVOKABLE void disconnectHelper();
    // The Helper picture's one action.
    Q_INVOKABLE void performHelperAction();
    // The action of a tool row's button (copy its login command, open its page), by the tool's id.
    Q_INVOKABLE void performToolAction(const QString& tool);
    Q_INVOKABLE void permissionAction(const QString& kind);
    Q_INVOKABLE void openLoginItems();
    Q_INVOKABLE void download(const QString& rowId);
    Q_INVOKABLE void pause(const QString& rowId);
    // The overlay came up.
    Q_INVOKABLE void shown();
    // The model-choice screen came up (true) or went (false).
    Q_INVOKABLE void helperScreenVisible(bool visible);

    // Something the screens read of the application changed: the downloads, a grant, the Helper.
    void refresh();

Q_SIGNALS:
    void stepChanged();
    void choicesChanged();
    void sourcesChanged();

private:
    ModelDownloadItem item(const IntroductionDownloadRow& row);
    HelperConnection helperConnection() const;
    // The tools of a connected Helper, as the settings list them; none otherwise.
    std::vector<HelperToolRow> tools() const;

    IntroductionModel& model_;
    IntroductionSources sources_;
    const Clock* clock_;
    RowListModel<ModelDownloadItem> downloads_;
    std::vector<int> observers_;
};

} // namespace vellumo
