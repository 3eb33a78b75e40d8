#pragma once

#include "AppController.h"
#include "QtMainThread.h"

#include <QObject>

#include <memory>

class QMenu;
class QQmlApplicationEngine;
class QQuickWindow;
class QSystemTrayIcon;

namespace vellumo {

class SettingsStore;

// The application's delegate: builds the app controller when launching has finished,
// puts the status item in the tray, shows the main window on reopen, and hands
// termination to the controller's shutdown.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launching has finished (the event loop runs).
    void didFinishLaunching();
    // A later launch of the application: shows the main window unless a window is visible.
    void shouldHandleReopen();
    // Synchronous; after it the process may exit.
    void willTerminate();

    AppController* controller() const { return controller_.get(); }
    QQuickWindow* mainWindow() const { return window_; }
    QSystemTrayIcon* statusItem() const { return tray_.get(); }

private:
    void showWindow();
    void buildStatusItem();
    void showAbout();

    QtMainThread mainThread_;
    std::shared_ptr<AppController> controller_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace vellumo
