#include "AppDelegate.h"
#include "SignalWatcher.h"
#include "SingleInstance.h"

#include "foundation/AppPaths.h"

#include <QApplication>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QTimer>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumo"));
    QApplication::setApplicationVersion(QStringLiteral(VELLUMO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vellumo"));
    // The application lives in the tray: closing the window never quits.
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    vellumo::SingleInstance instance(QString::fromStdString(vellumo::AppPaths::runtimeRoot().string()));
    if (!instance.claim()) {
        return instance.handOver() ? 0 : 1;
    }

    vellumo::AppDelegate delegate;
    vellumo::SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &vellumo::SignalWatcher::terminationRequested, &application, &QCoreApplication::quit);
    QObject::connect(&instance, &vellumo::SingleInstance::reopenRequested, &delegate,
                     &vellumo::AppDelegate::shouldHandleReopen);
    QTimer::singleShot(0, &delegate, &vellumo::AppDelegate::didFinishLaunching);

    application.exec();
    delegate.willTerminate();
    return 0;
}
