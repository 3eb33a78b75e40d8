#include "AppDelegate.h"

#include "IconImageProvider.h"
#include "MainWindowGeometry.h"
#include "NavigationCopy.h"
#include "StatusItemIcon.h"

#include "platform/PowerSource.h"
#include "sessions/SessionStore.h"
#include "settings/Settings.h"
#include "store/Store.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>

namespace vellumo {

using namespace ui;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() { willTerminate(); }

void AppDelegate::didFinishLaunching()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    Settings::registerDefaults(Settings::defaults());

    auto power = std::make_shared<SystemPowerSource>();
    AppController::Environment environment;
    environment.root = SessionStore::defaultRoot();
    environment.databaseURL = Store::defaultDatabaseURL();
    environment.defaults = &Settings::defaults();
    environment.defaultsIsStandard = true;
    environment.mainThread = &mainThread_;
    environment.shell.showWindow = [this] { showWindow(); };
    environment.isOnACPower = [power] { return power->isOnMainsPower(); };
    environment.powerNotifier = power;
    controller_ = AppController::make(std::move(environment));

    buildStatusItem();
    // Without a tray host there is nowhere else to reach the application.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showWindow();
    }
}

void AppDelegate::buildStatusItem()
{
    menu_ = std::make_unique<QMenu>();
    auto* open = menu_->addAction(q(MenuBarCopy::openVellumo()));
    connect(open, &QAction::triggered, this, [this] { showWindow(); });
    auto* settings = menu_->addAction(q(MenuBarCopy::settings()));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] {
        if (controller_) {
            controller_->openSettings();
        }
    });
    auto* about = menu_->addAction(q(MenuBarCopy::about()));
    connect(about, &QAction::triggered, this, [this] { showAbout(); });
    menu_->addSeparator();
    auto* quit = menu_->addAction(q(MenuBarCopy::quit()));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    tray_ = std::make_unique<QSystemTrayIcon>(StatusItemIcon::idle());
    tray_->setToolTip(QStringLiteral("Vellumo"));
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            showWindow();
        }
    });
    tray_->show();
}

void AppDelegate::shouldHandleReopen()
{
    if (window_ && window_->isVisible()) {
        return;
    }
    if (controller_) {
        controller_->showWindow();
    }
}

void AppDelegate::showWindow()
{
    if (!window_) {
        engine_ = std::make_unique<QQmlApplicationEngine>();
        // Static QML modules live in the resources under their URI path.
        engine_->addImportPath(QStringLiteral("qrc:/"));
        ui::IconImageProvider::install(*engine_);
        engine_->load(QUrl(QStringLiteral("qrc:/Vellumo/App/qml/MainWindow.qml")));
        const auto roots = engine_->rootObjects();
        window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        if (!window_) {
            qWarning("vellumo: the main window could not be built");
            return;
        }
        std::optional<MainWindowGeometry::Rect> usable;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            usable = MainWindowGeometry::Rect{area.x(), area.y(), area.width(), area.height()};
        }
        const auto frame = MainWindowGeometry::centred(MainWindowGeometry::size(usable), usable);
        window_->setMinimumSize(QSize(MainWindowGeometry::minimum.width, MainWindowGeometry::minimum.height));
        window_->setGeometry(frame.x, frame.y, frame.width, frame.height);
        connect(window_, &QWindow::visibleChanged, this, [](bool) {});
        QObject::connect(engine_.get(), &QQmlApplicationEngine::quit, qApp, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void AppDelegate::showAbout()
{
    QMessageBox::about(nullptr, QStringLiteral("Vellumo"),
                       QStringLiteral("Vellumo %1").arg(QCoreApplication::applicationVersion()));
}

void AppDelegate::willTerminate()
{
    if (controller_) {
        controller_->shutdown();
    }
}

} // namespace vellumo
