// A three-hour meeting on its page: how long the page takes from being handed the meeting to
// its first frame with lines, and how long a frame takes while the transcript scrolls. Drawn
// by Qt Quick's software renderer on the offscreen platform
// (`QT_QPA_PLATFORM=offscreen bench_meeting_page lines=4000 frames=300`). `opens=N` opens the
// page N times over, for a profile of what one open costs once the program is warm.
// Scroll frames are drawn by the window's own render loop (`draw=grab` draws them with
// `grabWindow()`, as before), after the work the opening left behind (`settle=0` leaves that
// in the first frame, as before); `slow=MS` lists the slower frames with where their time
// went, for a look with `perf record -k CLOCK_MONOTONIC`.
#include "BenchArguments.h"
#include "BenchClock.h"
#include "BenchFrames.h"

#include "meeting/qt/MeetingPageViewModel.h"
#include "IconImageProvider.h"
#include "TestSupport.h"

#include "sessions/Transcript.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <time.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_MeetingPlugin)

namespace {

using namespace vellumo;
using namespace vellumo::bench;

const char* const usage = "[lines=N] [frames=N] [step=PIXELS] [opens=N] [slow=MS] [draw=window|grab] [settle=0|1]";

int gcRuns = 0;
QtMessageHandler previousHandler = nullptr;

// Counts the garbage collections of the QML engine, which it reports when asked.
void countCollections(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::strncmp(context.category, "qt.qml.gc.", 10) == 0) {
        if (message.startsWith(QStringLiteral("========== GC"))) ++gcRuns;
        return;
    }
    if (previousHandler) previousHandler(type, context, message);
}

long residentMiB()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

class NoSound : public MeetingAudioOutput {
public:
    bool start(const std::vector<TrackSegment>&, std::function<void()>) override { return true; }
    void pause() override {}
    void stop() override {}
    std::optional<double> elapsed() const override { return std::nullopt; }
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArguments arguments;
    if (!arguments.parse(argc, argv, {"lines", "frames", "step", "opens", "slow", "draw", "settle"}, usage)) return 2;
    const int lineCount = arguments.number("lines", 4000, 1);
    const int frames = arguments.number("frames", 300, 1);
    const double step = arguments.number("step", 37);
    const int opens = arguments.number("opens", 1, 1);
    const double slow = arguments.number("slow", 0, 0);
    if (slow > 0) {
        previousHandler = qInstallMessageHandler(countCollections);
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.gc.allocatorStats.debug=true"));
    }

    const bool grab = arguments.text("draw", "window") == "grab";

    qputenv("QT_QPA_PLATFORM", "offscreen");
    // An update is drawn at the next turn of the event loop, not after the platform's idle wait.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // Three hours of talk between four speakers, one line every 2.7 seconds.
    test::TempDir archive;
    const auto folder = archive.path() / "three-hours";
    std::filesystem::create_directories(folder);
    Transcript transcript;
    transcript.engine = "whisper";
    transcript.createdAt = "2026-03-01T10:00:00Z";
    const char* speakers[] = {"me", "them", "them_2", "them_3"};
    const std::int64_t spacing = 3 * 3600 * 1000 / lineCount;
    for (int i = 0; i < lineCount; ++i)
        transcript.segments.push_back({speakers[(i / 3) % 4], i * spacing, i * spacing + spacing - 100,
                                       "Line " + std::to_string(i) +
                                           ": we went through the numbers again and agreed to look at the travel budget "
                                           "before the next review, with the open roles moved into October.",
                                       0.9f, std::nullopt});
    test::writeText(folder / "transcript.json", transcript.encode());
    test::writeText(folder / "meta.json", R"({"start_offset_ms":{"mic":0,"system":0},"duration_seconds":10800})");

    MeetingPageEnvironment environment;
    environment.support = archive.path() / "support";
    environment.makeOutput = [] { return std::make_unique<NoSound>(); };
    MeetingPageEnvironment::install(std::move(environment));

    QQuickWindow window;
    window.resize(1000, 760);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    ui::IconImageProvider::install(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vellumo/Meeting/MeetingPage.qml")));
    window.show();

    // From handing a new page its meeting to a drawn frame that shows lines. The first open
    // pays for what the program does once (types, fonts); later ones show the page's own cost.
    std::unique_ptr<QObject> object;
    QQuickItem* list = nullptr;
    std::vector<double> reopenCpu;
    const auto openPage = [&]() -> std::optional<double> {
        object.reset();
        list = nullptr;
        object.reset(component.beginCreate(engine.rootContext()));
        auto* page = qobject_cast<QQuickItem*>(object.get());
        if (!page) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return std::nullopt;
        }
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(1000, 760));
        const auto opened = std::chrono::steady_clock::now();
        const double cpuBefore = threadCpuMilliseconds();
        page->setProperty("meetingPath", QString::fromStdString(folder.string()));
        component.completeCreate();
        while (!(list = findItem(page, QStringLiteral("meeting.lines"))) || list->property("count").toInt() < lineCount / 2) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (millisecondsSince(opened) > 60000) {
                std::fprintf(stderr, "the transcript never showed\n");
                return std::nullopt;
            }
        }
        window.grabWindow();
        reopenCpu.push_back(threadCpuMilliseconds() - cpuBefore);
        return millisecondsSince(opened);
    };
    const auto first = openPage();
    if (!first) return 1;
    const double firstFrame = *first;
    const double firstFrameCpu = reopenCpu.front();
    reopenCpu.clear();
    std::vector<double> reopenTimes;
    for (int i = 1; i < opens; ++i) {
        const auto again = openPage();
        if (!again) return 1;
        reopenTimes.push_back(*again);
    }

    if (slow > 0) {
        // Where the time markers are, to tell a frame that brings one in.
        auto* rows = qvariant_cast<QAbstractItemModel*>(list->property("model"));
        const int markerRole = rows ? rows->roleNames().key("isMarker", -1) : -1;
        std::string markers;
        for (int row = 0; rows && markerRole >= 0 && row < rows->rowCount() && row < 600; ++row)
            if (rows->data(rows->index(row, 0), markerRole).toBool()) markers += " " + std::to_string(row);
        std::printf("  time markers among the first 600 rows:%s\n", markers.c_str());
    }

    // Scrolling: move the list by `step` pixels and draw, frame after frame.
    // With `slow=MS`, each frame slower than that is listed with where its main thread's time
    // went: moving the list (the rows it makes and binds), the events, animations and polish
    // (text layout) up to the frame, synchronising the scene graph, and rendering.
    // The opening leaves work behind (queued events, a frame to draw): it is done before the
    // first timed frame, or with `settle=0` inside it, as this benchmark used to.
    FrameClock clock(window, grab);
    if (arguments.number("settle", 1, 0) != 0) clock.draw();
    std::vector<double> frameTimes;
    double y = 0;
    for (int i = 0; i < frames; ++i) {
        y += step;
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = threadCpuMilliseconds();
        const int gc0 = gcRuns;
        list->setProperty("contentY", y);
        const double moved = threadCpuMilliseconds();
        if (!clock.draw()) {
            std::fprintf(stderr, "the window drew no frame\n");
            return 1;
        }
        const double drawn = threadCpuMilliseconds();
        frameTimes.push_back(millisecondsSince(start));
        if (slow > 0 && frameTimes.back() > slow) {
            // The rows at the top and the bottom of the view.
            int top = -1, bottom = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, top), Q_ARG(qreal, 10), Q_ARG(qreal, y + 1));
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, bottom), Q_ARG(qreal, 10),
                                      Q_ARG(qreal, y + list->height() - 1));
            // The times are the monotonic clock's, as `perf record -k CLOCK_MONOTONIC` stamps its samples.
            const auto& at = clock.stamps();
            const bool staged = !grab && at.animated >= moved;
            // A grab's stages are not told apart: all of it counts as the events and the grab.
            std::printf("  frame %d: %.2f ms wall, %.2f busy (move %.2f, %s %.2f, sync %.2f, render %.2f), "
                        "gc %d, items %lld, rows %d-%d, header %s, resident %ld MiB, from %.6f to %.6f s\n",
                        i, frameTimes.back(), drawn - cpu0, moved - cpu0, staged ? "events and polish" : "events and grab",
                        staged ? at.animated - moved : drawn - moved, staged ? at.synced - at.animated : 0,
                        staged ? at.rendered - at.synced : 0, gcRuns - gc0,
                        static_cast<long long>(qvariant_cast<QQuickItem*>(list->property("contentItem"))->childItems().size()),
                        top, bottom, object->property("isHeaderCollapsed").toBool() ? "folded" : "open", residentMiB(),
                        std::chrono::duration<double>(start.time_since_epoch()).count(),
                        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
        }
    }

    std::printf("lines %d, rows %d\n", lineCount, list->property("count").toInt());
    std::printf("first frame with lines: %.1f ms (main thread busy %.1f ms)\n", firstFrame, firstFrameCpu);
    if (!reopenTimes.empty())
        std::printf("opened again: median %.1f ms, worst %.1f ms, main thread busy median %.1f ms over %zu opens\n",
                    percentile(reopenTimes, 0.5), percentile(reopenTimes, 1.0), percentile(reopenCpu, 0.5),
                    reopenTimes.size());
    std::printf("scroll frame: median %.2f ms, p95 %.2f ms, worst %.2f ms over %d frames of %.0f px\n",
                percentile(frameTimes, 0.5), percentile(frameTimes, 0.95), percentile(frameTimes, 1.0), frames, step);
    if (slow > 0) std::printf("garbage collections while scrolling and before: %d\n", gcRuns);
    return 0;
}
