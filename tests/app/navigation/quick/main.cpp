#include "common/qt/QmlSingleton.h"
#include "live/LiveTranscriptModel.h"
#include "live/qt/LiveTranscriptViewModel.h"
#include "navigation/NavigationModel.h"
#include "navigation/qt/NavigationViewModel.h"
#include "navigation/WindowNotice.h"
#include "navigation/qt/WindowViewModel.h"
#include "navigation/qt/WorkRailViewModel.h"

#include "analytics/Analytics.h"

#include "IconImageProvider.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QStringList>
#include <QUrl>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_LivePlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_NavigationPlugin)

namespace {

using namespace vellumo;

// The models behind the window's frame, scripted: running work, unnamed voices, a recording
// and the introduction are set by the tests; the frame's actions are written down.
class ScriptedCore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList actions READ actions NOTIFY actionsChanged)
public:
    ScriptedCore()
    {
        Analytics::install({});
        live_.reset();
    }
    ~ScriptedCore() override { Analytics::reset(); }

    NavigationViewModel& navigationView() { return navigationView_; }
    WorkRailViewModel& rail() { return rail_; }
    WindowViewModel& window() { return window_; }
    LiveTranscriptViewModel& liveView() { return liveView_; }

    QStringList actions() const { return actions_; }

    // Nothing running, nobody to name, no recording, no introduction, the meetings list.
    Q_INVOKABLE void reset()
    {
        rail_.setItems({});
        rail_.setUnidentifiedCount(0);
        window_.setRecording(false, {}, {});
        window_.setNeedsOnboarding(false);
        window_.setHasUpdater(false);
        window_.setHasTrayHost(true);
        navigation_.go(NavigationArea::meetings);
        navigation_.setShowsRecorder(false);
        live_.reset();
        actions_.clear();
        Q_EMIT actionsChanged();
    }
    // A model download and the transcription and review of one meeting.
    Q_INVOKABLE void runJobs(bool slowReview) { runJobsWithReviewAt(slowReview ? QStringLiteral("slow") : QStringLiteral("onPace")); }
    // The same, with the review at the pace named: "onPace", "slow" or "verySlow".
    Q_INVOKABLE void runJobsWithReviewAt(const QString& reviewPace)
    {
        using P = SessionActivity::Pipeline;
        Session session;
        session.id = "2026-12-15 10.00.00";
        session.url = std::filesystem::path("/archive/Sessions") / session.id;
        session.title = "Weekly sync with the design team";
        const std::vector<SessionActivity> activities{
            {session.id, P::transcription, SessionActivity::Stage::transcribing("mic", 2, 5), 0.4},
            {session.id, P::review, SessionActivity::Stage::reviewing(1, 4), 0.25}};
        const std::vector<ModelDownload> downloads{{ModelKey::diarizer(), 0.5, std::nullopt}};
        rail_.setItems(RunningItem::list(downloads, activities, {session}, "/archive/Sessions",
                                         [reviewPace](const SessionActivity& a) {
                                             if (a.pipeline != P::review)
                                                 return JobPace::onPace;
                                             if (reviewPace == QLatin1String("verySlow"))
                                                 return JobPace::verySlow;
                                             return reviewPace == QLatin1String("slow") ? JobPace::slow : JobPace::onPace;
                                         }));
    }
    Q_INVOKABLE void stopJobs() { rail_.setItems({}); }
    Q_INVOKABLE void setUnnamedVoices(int count) { rail_.setUnidentifiedCount(count); }
    Q_INVOKABLE void record(bool automatic)
    {
        window_.setRecording(true, QStringLiteral("12:04"),
                             automatic ? QStringLiteral("Started by Zoom; stops with the meeting")
                                       : QStringLiteral("Started by you"));
        live_.begin("2026-12-15 10.00.00", SystemTime{});
        navigation_.showRecorder(std::nullopt);
    }
    Q_INVOKABLE void stopRecording() { window_.setRecording(false, {}, {}); }
    Q_INVOKABLE void setNeedsOnboarding(bool needs) { window_.setNeedsOnboarding(needs); }
    Q_INVOKABLE void showSettingsDamaged() { window_.setNotice(WindowNotice::settingsDamaged(std::nullopt, "/home/a/settings.json")); }
    Q_INVOKABLE void setHasUpdater(bool has) { window_.setHasUpdater(has); }
    Q_INVOKABLE void setHasTrayHost(bool has) { window_.setHasTrayHost(has); }
    Q_INVOKABLE void openMeeting(const QString& id) { navigation_.openMeeting(id.toStdString()); }

    Q_INVOKABLE QUrl rootViewUrl() const { return QUrl::fromLocalFile(QStringLiteral(VELLUMO_APP_QML_DIR "/RootView.qml")); }
    Q_INVOKABLE QUrl mainWindowUrl() const { return QUrl::fromLocalFile(QStringLiteral(VELLUMO_APP_QML_DIR "/MainWindow.qml")); }
    Q_INVOKABLE QString screenshotPath(const QString& name) const
    {
        return QStringLiteral(VELLUMO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    }

Q_SIGNALS:
    void actionsChanged();

private:
    void note(const QString& action)
    {
        actions_.append(action);
        Q_EMIT actionsChanged();
    }
    WorkRailViewModel::Handlers railHandlers()
    {
        WorkRailViewModel::Handlers handlers;
        handlers.onCancel = [this](const std::string& folder, SessionActivity::Pipeline pipeline) {
            const auto name = toString(pipeline);
            note(QStringLiteral("cancel %1 %2").arg(QString::fromStdString(folder), QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
        };
        handlers.onNameVoices = [this] {
            note(QStringLiteral("name voices"));
            navigation_.go(NavigationArea::people);
        };
        return handlers;
    }
    WindowViewModel::Handlers windowHandlers()
    {
        WindowViewModel::Handlers handlers;
        handlers.startRecording = [this] { note(QStringLiteral("start recording")); };
        handlers.stopRecording = [this] { note(QStringLiteral("stop recording")); };
        handlers.about = [this] { note(QStringLiteral("about")); };
        handlers.settings = [this] { note(QStringLiteral("settings")); };
        handlers.checkForUpdates = [this] { note(QStringLiteral("check for updates")); };
        handlers.quit = [this] { note(QStringLiteral("quit")); };
        return handlers;
    }

    QStringList actions_;
    NavigationModel navigation_;
    NavigationViewModel navigationView_{navigation_};
    LiveTranscriptModel live_;
    LiveTranscriptViewModel liveView_{live_};
    WorkRailViewModel rail_{railHandlers()};
    WindowViewModel window_{windowHandlers()};
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        qmlRegisterSingletonInstance("VellumoTest", 1, 0, "Core", &core_);
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        vellumo::ui::IconImageProvider::install(*engine);
        QmlSingleton<NavigationViewModel>::install(*engine, core_.navigationView());
        QmlSingleton<WorkRailViewModel>::install(*engine, core_.rail());
        QmlSingleton<WindowViewModel>::install(*engine, core_.window());
        QmlSingleton<LiveTranscriptViewModel>::install(*engine, core_.liveView());
    }

private:
    ScriptedCore core_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(vellumo_window_view, Setup)

#include "main.moc"
