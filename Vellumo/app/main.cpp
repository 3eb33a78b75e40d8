#include "AppDelegate.h"
#include "CommandLine.h"
#include "SignalWatcher.h"
#include "SingleInstance.h"

#include "foundation/AppIdentity.h"
#include "foundation/AppPaths.h"

#include <QApplication>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QTimer>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)

namespace {
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
} // namespace

int main(int argc, char** argv)
{
    // Answered before Qt starts: they need no display and must not start a second instance.
    const auto commandLine = vellumo::CommandLine::parse({argv + std::min(argc, 1), argv + argc});
    switch (commandLine.action) {
    case vellumo::CommandLine::Action::help:
    case vellumo::CommandLine::Action::version:
        std::fputs(commandLine.text.c_str(), stdout);
        return 0;
    case vellumo::CommandLine::Action::usageError:
        std::fputs(commandLine.text.c_str(), stderr);
        return vellumo::CommandLine::usageErrorExitCode;
    case vellumo::CommandLine::Action::run: break;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(qt(vellumo::AppIdentity::displayName));
    QApplication::setApplicationVersion(qt(vellumo::AppIdentity::version));
    // Names the desktop entry, so the window and the entry are one application to the desktop.
    QApplication::setDesktopFileName(qt(vellumo::AppIdentity::id));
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
