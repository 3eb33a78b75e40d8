#include "common/MainThread.h"
#include "common/qt/QmlSingleton.h"
#include "settings/SettingsModel.h"
#include "settings/qt/SettingsPageViewModel.h"

#include "analytics/Analytics.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include "IconImageProvider.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QtQuickTest>

#include <filesystem>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_SettingsPlugin)

namespace {

using vellumo::SettingsModel;
using vellumo::SettingsPageViewModel;
using vellumo::SettingsStore;

class ImmediateMainThread : public vellumo::MainThread {
public:
    void post(std::function<void()> work) override { work(); }
};

// The rest of the program as the settings page reaches it, scripted: a settings file in a
// folder of its own, a settings model whose checks pass and whose folder holds twelve
// recordings, a running MCP server, and desktop services that record what they were asked.
class World : public QObject {
    Q_OBJECT
    Q_PROPERTY(int deletions READ deletions NOTIFY changed)
    Q_PROPERTY(int settingsOpened READ settingsOpened NOTIFY changed)
public:
    World()
    {
        vellumo::Analytics::install({});
        folder_ = std::filesystem::temp_directory_path() / ("settings-view-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        store_ = std::make_unique<SettingsStore>(folder_ / "settings.json");
        vellumo::Settings::registerDefaults(*store_);
        SettingsModel::Dependencies d;
        d.runChecks = [](const std::filesystem::path&) {
            using vellumo::Check;
            using vellumo::CheckStatus;
            return std::vector<Check>{{Check::Kind::microphone, CheckStatus::ok(), {}},
                                      {Check::Kind::systemAudio, CheckStatus::ok(), {}},
                                      {Check::Kind::recordingsFolder, CheckStatus::ok(), {}}};
        };
        d.measure = [this](const std::filesystem::path&) { return SettingsModel::Usage{recordings_, recordings_ * 280'000'000}; };
        d.loginState = [] { return SettingsModel::LoginState::notRegistered; };
        d.notificationStatus = [](std::function<void(vellumo::NotificationAuthorizationStatus)> answer) {
            answer(vellumo::NotificationAuthorizationStatus::authorized);
        };
        d.deleteAllSessions = [this](const std::filesystem::path&) {
            recordings_ = 0;
            ++deletions_;
            Q_EMIT changed();
        };
        d.isRecording = [] { return false; };
        d.isTranscribing = [] { return false; };
        d.runInBackground = [](std::function<void()> work) { work(); };
        model_ = SettingsModel::make("/home/ada/.local/share/vellumo/Sessions", main_, std::move(d));
        vellumo::SettingsPageServices services;
        services.model = model_;
        services.store = store_.get();
        services.physicalMemory = 32ull << 30;
        services.mcpStatus = [] { return vellumo::McpPresentation::Status{vellumo::McpPresentation::Status::Kind::running, 3927, {}}; };
        services.mcpToken = [] { return std::optional<std::string>("tok-123"); };
        services.openSystemSettings = [this](vellumo::SystemSettingsPane) {
            ++settingsOpened_;
            Q_EMIT changed();
            return settingsProgramStarts_;
        };
        services.shortVersion = "0.9.0";
        services.build = "412";
        view_ = std::make_unique<SettingsPageViewModel>(std::move(services));
    }
    ~World() override
    {
        view_.reset();
        std::filesystem::remove_all(folder_);
        vellumo::Analytics::reset();
    }

    SettingsPageViewModel& view() { return *view_; }
    int deletions() const { return deletions_; }
    int settingsOpened() const { return settingsOpened_; }

    // A stored switch, as the settings file holds it.
    Q_INVOKABLE bool stored(const QString& key) const { return SettingsStore(folder_ / "settings.json").boolean(key.toStdString()).value_or(false); }
    // A write from elsewhere in the program.
    Q_INVOKABLE void store(const QString& key, bool value) { store_->set(key.toStdString(), value); }
    Q_INVOKABLE void reset()
    {
        for (const char* key : {vellumo::Settings::Key::automaticSummary, vellumo::Settings::Key::mcpServerEnabled,
                                vellumo::Settings::Key::transcriptionEnabled})
            store_->remove(key);
        recordings_ = 12;
        settingsProgramStarts_ = true;
    }
    Q_INVOKABLE void refuseSettingsProgram() { settingsProgramStarts_ = false; }
    // The tray's About.
    Q_INVOKABLE void askForAbout() { view_->requestAbout(); }

Q_SIGNALS:
    void changed();

private:
    std::filesystem::path folder_;
    std::unique_ptr<SettingsStore> store_;
    ImmediateMainThread main_;
    std::shared_ptr<SettingsModel> model_;
    std::unique_ptr<SettingsPageViewModel> view_;
    long long recordings_ = 12;
    int deletions_ = 0;
    int settingsOpened_ = 0;
    bool settingsProgramStarts_ = true;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        world_ = std::make_unique<World>();
        qmlRegisterSingletonInstance("VellumoTest", 1, 0, "World", world_.get());
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Static QML modules live in the resources under their URI path.
        engine->addImportPath(QStringLiteral("qrc:/"));
        vellumo::ui::IconImageProvider::install(*engine);
        vellumo::QmlSingleton<SettingsPageViewModel>::install(*engine, world_->view());
    }
    void cleanupTestCase() { world_.reset(); }

private:
    std::unique_ptr<World> world_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(vellumo_settings_view, Setup)

#include "main.moc"
