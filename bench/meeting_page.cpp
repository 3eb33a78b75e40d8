// A three-hour meeting on its page: how long the page takes from being handed the meeting to
// its first frame with lines, and how long a frame takes while the transcript scrolls. Drawn
// by Qt Quick's software renderer on the offscreen platform
// (`QT_QPA_PLATFORM=offscreen bench_meeting_page lines=4000 frames=300`). `opens=N` opens the
// page N times over, for a profile of what one open costs once the program is warm.
#include "BenchArguments.h"
#include "BenchClock.h"

#include "meeting/qt/MeetingPageViewModel.h"
#include "IconImageProvider.h"
#include "TestSupport.h"

#include "sessions/Transcript.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <time.h>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_MeetingPlugin)

namespace {

using namespace vellumo;

const char* const usage = "[lines=N] [frames=N] [step=PIXELS] [opens=N]";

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

// CPU time of the calling thread so far: on a loaded machine it moves far less than the
// clock on the wall does.
double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (auto* child : root->childItems())
        if (auto* found = findItem(child, name)) return found;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArguments arguments;
    if (!arguments.parse(argc, argv, {"lines", "frames", "step", "opens"}, usage)) return 2;
    const int lineCount = arguments.number("lines", 4000, 1);
    const int frames = arguments.number("frames", 300, 1);
    const double step = arguments.number("step", 37);
    const int opens = arguments.number("opens", 1, 1);

    qputenv("QT_QPA_PLATFORM", "offscreen");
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

    // Scrolling: move the list by `step` pixels and draw, frame after frame.
    std::vector<double> frameTimes;
    double y = 0;
    for (int i = 0; i < frames; ++i) {
        y += step;
        const auto start = std::chrono::steady_clock::now();
        list->setProperty("contentY", y);
        QCoreApplication::processEvents();
        window.grabWindow();
        frameTimes.push_back(millisecondsSince(start));
    }

    std::printf("lines %d, rows %d\n", lineCount, list->property("count").toInt());
    std::printf("first frame with lines: %.1f ms (main thread busy %.1f ms)\n", firstFrame, firstFrameCpu);
    if (!reopenTimes.empty())
        std::printf("opened again: median %.1f ms, worst %.1f ms, main thread busy median %.1f ms over %zu opens\n",
                    percentile(reopenTimes, 0.5), percentile(reopenTimes, 1.0), percentile(reopenCpu, 0.5),
                    reopenTimes.size());
    std::printf("scroll frame: median %.2f ms, p95 %.2f ms, worst %.2f ms over %d frames of %.0f px\n",
                percentile(frameTimes, 0.5), percentile(frameTimes, 0.95), percentile(frameTimes, 1.0), frames, step);
    return 0;
}
