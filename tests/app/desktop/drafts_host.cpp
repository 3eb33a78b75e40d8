// A window holding one meeting's follow-up e-mail pane, for the desktop test: the pane's ask
// for a draft runs the e-mail task against an OpenAI-compatible engine at the given address
// (the test's scripted server), writes "email.json" as the writer does, and reports the
// activity to the pane the way the program does.
//
// Usage: drafts_host <meeting folder> <engine base URL>
//        drafts_host --clipboard   (prints the desktop's clipboard text and ends)

#include "drafts/qt/DraftsEnvironment.h"

#include "IconImageProvider.h"
#include "drafts/DraftMarkers.h"
#include "drafts/DraftSource.h"
#include "drafts/DraftingTasks.h"
#include "drafts/FollowUpEmail.h"
#include "foundation/Iso8601.h"
#include "language/OpenAICompatibleEngine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stop_token>
#include <thread>

// The QML modules are linked in as static plugins, which must be named in the program for their
// types to be registered.
Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_DraftsPlugin)

using namespace vellumo;

int main(int argc, char** argv)
{
    // Clipboard mode is tested first because it has one argument and would otherwise end in the
    // usage message. The clipboard needs a QGuiApplication to exist, though no window is opened.
    if (argc == 2 && std::string(argv[1]) == "--clipboard") {
        QGuiApplication app(argc, argv);
        std::fputs(QGuiApplication::clipboard()->text().toStdString().c_str(), stdout);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: drafts_host <meeting folder> <engine base URL>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("vellumo-drafts"));
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const std::filesystem::path folder = argv[1];
    const std::string baseURL = argv[2];
    // The folder's last part serves as the meeting id: "/archive/Weekly" gives "Weekly", with
    // speakers read from "/archive/Speakers". A trailing slash would leave the id empty, so pass
    // the path without one.
    const std::string meeting = folder.filename().string();

    DraftsEnvironment environment(nullptr);
    environment.speakers = folder.parent_path() / "Speakers";
    int generation = 0;
    // Declared after the environment, generation and baseURL, which its thread uses, so on exit it
    // is stopped and joined before they are destroyed.
    std::jthread writer;
    environment.writeOnDemand = [&](ShareDraftKind kind, const std::filesystem::path& target) {
        // Reports the kind as being written before the thread starts, so the pane can show
        // progress straight away.
        environment.applyActivity({{meeting, {kind}}}, generation);
        // Replacing the thread asks the previous one to stop and waits for it. The target is
        // captured by copy because the parameter is a reference that need not outlast this call;
        // what is captured by reference lives in main.
        writer = std::jthread([&, target](std::stop_token stop) {
            OpenAICompatibleEngine::Configuration configuration;
            configuration.model = "scripted";
            configuration.baseURL = baseURL;
            configuration.wireModel = "scripted";
            configuration.timeout = std::chrono::seconds(30);
            OpenAICompatibleEngine engine(configuration);
            try {
                const auto source = DraftSource::load(target, environment.speakers);
                if (!source) throw std::runtime_error("no summary");
                const FollowUpEmailTask task;
                // The stop token is handed to the engine so that a request can be given up when
                // the thread is replaced or the program ends.
                const auto reply = task.parse(engine.generate(task.prompt(*source), draftGenerationParameters, stop), *source);
                const DraftProvenance provenance{engine.model(), std::string(FollowUpEmailTask::id),
                                                 Iso8601::format(std::chrono::system_clock::now()), source->fingerprint};
                FollowUpEmail{provenance, reply.subject, reply.body}.write(target);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "drafts_host: the e-mail could not be written: %s\n", error.what());
                // A missing summary, an engine error and a reply that fails to parse by throwing
                // all end here, leaving a marker in the folder for the pane to find.
                DraftMarkers::markFailed(ShareDraftKind::email, target);
            }
            // Runs after success and failure alike, once the draft or marker is on disk. It is
            // queued to the environment's own thread, so generation is touched on the main thread
            // alone; the empty activity says that writing has ended.
            QMetaObject::invokeMethod(&environment, [&] { environment.applyActivity({}, ++generation); }, Qt::QueuedConnection);
        });
    };

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    ui::IconImageProvider::install(engine);
    DraftsEnvironment::install(engine, environment);
    const QString path = QString::fromStdString(folder.string()).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // Both values are filled in by one arg() call, so a "%2" inside the path is left as it is.
    engine.loadData(QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Vellumo.UI\nimport Vellumo.Drafts\n"
                                   "Window { visible: true; width: 900; height: 640; title: \"Vellumo drafts\"\n"
                                   "  color: Theme.colors.bgSurface\n"
                                   "  EmailDraftView { anchors.fill: parent; folder: \"%1\"; meetingId: \"%2\" } }\n")
                        .arg(path, QString::fromStdString(meeting))
                        .toUtf8());
    // QML that fails to load leaves no root object; the program then ends with 1 instead of
    // running without a window.
    if (engine.rootObjects().isEmpty()) return 1;
    return app.exec();
}
