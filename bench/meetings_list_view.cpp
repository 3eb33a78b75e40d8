// The meetings list as the program shows it, over an archive of 10,000 meeting folders on
// disk: the Meetings destination (`MeetingsPane.qml`, which loads the list) over the real
// index, list model and view model, drawn by Qt Quick's software renderer on the offscreen
// platform (`QT_QPA_PLATFORM=offscreen bench_meetings_list_view meetings=10000 frames=300`).
// Prints how long the view model takes to read the archive into rows, the first frame with
// rows, the frames while the list scrolls, search-as-you-type from the keystroke to the drawn
// frame (the spoken matches come from the index later and are not part of it), and the
// resident memory along the way. `bench_meetings_list` times the model alone.
//
// Each folder holds what the list reads: "meta.json", a title in "meeting.json" (a few are
// left untitled, some are filed in a group), "summary.json" and "transcript.json" as short
// stand-ins (the list only looks whether they are there). Five meetings a day, going back
// from the newest; a participant or two on each, answered the way the index store answers.
#include "BenchArguments.h"
#include "BenchFrames.h"

#include "common/MainThread.h"
#include "common/qt/QmlSingleton.h"
#include "meetings/MeetingListModel.h"
#include "meetings/qt/MeetingsListViewModel.h"
#include "status/SpeakerChanges.h"
#include "IconImageProvider.h"
#include "TestSupport.h"

#include "sessions/SessionIndex.h"
#include "sessions/SessionMeta.h"
#include "sessions/SessionStore.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <time.h>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_MeetingsPlugin)

namespace {

using namespace vellumo;
using namespace vellumo::bench;
using Clock = std::chrono::steady_clock;

const char* const usage = "[meetings=N] [frames=N] [step=PIXELS] [rounds=N] [slow=MS] [archive=FOLDER] [draw=window|grab]";

class QtMainThread : public MainThread {
public:
    void post(std::function<void()> work) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

long residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

void writeText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

const char* const words[] = {"budget", "roadmap", "hiring", "design", "customer", "board", "weekly", "review"};
const char* const groupIDs[] = {"grp_planning", "grp_hiring", "grp_customers"};

// The archive, newest first: meeting n started 5n hours before the newest.
void writeArchive(const std::filesystem::path& root, int count, SystemTime newest)
{
    for (int n = 0; n < count; ++n) {
        const SystemTime started = newest - std::chrono::hours(5 * n);
        const auto folder = root / SessionStore::folderName(started);
        std::filesystem::create_directories(folder);
        const long long seconds = 600 + n % 3000;
        char id[40];
        std::snprintf(id, sizeof id, "mtg_%032x", count - n);
        SessionMeta::write(folder, id, started, started + std::chrono::seconds(seconds), seconds,
                           {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
        std::string meeting = "{";
        if (n % 11 != 7)
            meeting += "\"title\": \"" + std::string(words[n % 8]) + " " + words[(n / 8) % 8] + " " + std::to_string(n) + "\"";
        if (n % 3 == 0) meeting += std::string(meeting.size() > 1 ? ", " : "") + "\"group_id\": \"" + groupIDs[n % 9 / 3] + "\"";
        writeText(folder / "meeting.json", meeting + "}");
        if (n % 50 != 3) writeText(folder / "transcript.json", R"({"engine":"whisper","segments":[]})");
        if (n % 4 != 1) writeText(folder / "summary.json", R"({"summary":"We agreed the plan."})");
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArguments arguments;
    if (!arguments.parse(argc, argv, {"meetings", "frames", "step", "rounds", "slow", "archive", "draw"}, usage)) return 2;
    const int count = arguments.number("meetings", 10'000, 1);
    const int frames = arguments.number("frames", 300, 1);
    const double step = arguments.number("step", 37);
    const int rounds = arguments.number("rounds", 3, 1);
    // Frames slower than this are listed one by one (0: none).
    const double slow = arguments.number("slow", 0, 0);

    const bool grab = arguments.text("draw", "window") == "grab";

    qputenv("QT_QPA_PLATFORM", "offscreen");
    // An update is drawn at the next turn of the event loop, not after the platform's idle wait.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // Writing the archive takes a while (each "meta.json" is synced): `archive=FOLDER` keeps it
    // there and uses it again on the next run with the same count.
    test::TempDir temporary;
    const std::filesystem::path kept = arguments.text("archive", "");
    const auto root = (kept.empty() ? temporary.path() : kept) / ("Sessions-" + std::to_string(count));
    const SystemTime now = *Iso8601::parse("2026-03-14T18:00:00Z");
    const auto complete = root.parent_path() / (root.filename().string() + ".complete");
    if (!std::filesystem::exists(complete)) {
        std::filesystem::remove_all(root);
        const auto began = Clock::now();
        writeArchive(root, count, now - std::chrono::hours(2));
        std::printf("archive of %d meetings written in %.1f s\n", count, millisecondsSince(began) / 1000);
        writeText(complete, "");
    }

    // The parts the composition root makes at start, in the same order.
    const auto indexBegan = Clock::now();
    SessionIndex index(root);
    const double indexMs = millisecondsSince(indexBegan);
    QtMainThread mainThread;
    SpeakerChanges speakers;
    Observed<std::vector<MeetingGroup>> groups;
    groups.set({{groupIDs[0], "Planning", 0, "", ""}, {groupIDs[1], "Hiring", 1, "", ""}, {groupIDs[2], "Customers", 2, "", ""}});
    MeetingListModel::Services services;
    services.revision = [&index] { return index.revision(); };
    services.sessions = [&index]() -> const std::vector<Session>& { return index.sessions(); };
    services.sessionsRoot = root;
    services.groups = [&groups] { return groups(); };
    services.speakerRevision = [&speakers] { return speakers.revision()(); };
    services.storeOpen = [] { return true; };
    // The index store reads the participants on a thread of its own and answers from there
    // (the model hands the answer to the main thread): so does this stand-in, so that its
    // making of 10,000 answers is not counted as the list's work on the main thread.
    services.participants = [](std::vector<std::string> folders, auto answer) {
        std::thread([folders = std::move(folders), answer = std::move(answer)] {
            MeetingListModel::Participants found;
            for (std::size_t n = 0; n < folders.size(); ++n) {
                std::vector<Participant> people;
                for (std::size_t p = 0; p < 1 + n % 2; ++p) {
                    Participant person;
                    person.label = "S" + std::to_string(p + 1);
                    person.speakerID = "p" + std::to_string((n + p * 7) % 40);
                    person.speakerName = "Person " + std::to_string((n + p * 7) % 40);
                    person.speechSeconds = 30;
                    people.push_back(std::move(person));
                }
                found[folders[n]] = std::move(people);
            }
            answer(std::move(found));
        }).detach();
        return true;
    };
    services.segmentMatches = [](std::string, auto answer) {
        QTimer::singleShot(0, QCoreApplication::instance(), [answer] { answer(MeetingListModel::Segments{}); });
        return true;
    };
    services.rebuildStore = [](auto done) { done(true); };
    services.storageBytes = [](const std::filesystem::path& folder) { return SessionStore::storageUse(folder).bytes; };
    services.after = [](std::chrono::milliseconds delay, std::function<void()> work) {
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work));
    };
    MeetingListModel model(std::move(services), mainThread, Calendar("UTC", 2), "en-GB");
    const long residentBefore = residentMiB();
    const auto viewModelBegan = Clock::now();
    MeetingsListViewModel view(model, index, speakers, groups, [now] { return now; });
    view.link({});
    const double viewModelMs = millisecondsSince(viewModelBegan);
    const auto stamp = [](Clock::time_point at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); };
    // The monotonic clock's times, as `perf record -k CLOCK_MONOTONIC` stamps its samples.
    if (slow > 0) std::printf("  view model made from %.6f to %.6f s\n", stamp(viewModelBegan), stamp(Clock::now()));
    const int rowCount = view.rows()->rowCount();

    QQuickWindow window;
    window.resize(1000, 760);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    ui::IconImageProvider::install(engine);
    QmlSingleton<MeetingsListViewModel>::install(engine, view);
    window.show();

    // From making the destination to a drawn frame with rows.
    const auto opened = Clock::now();
    const double cpuBefore = threadCpuMilliseconds();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vellumo/Meetings/MeetingsPane.qml")));
    std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
    auto* pane = qobject_cast<QQuickItem*>(object.get());
    if (!pane) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    pane->setParentItem(window.contentItem());
    pane->setSize(QSizeF(1000, 760));
    component.completeCreate();
    QQuickItem* list = nullptr;
    while (!(list = findItem(pane, QStringLiteral("meetings.list"))) || list->property("count").toInt() < rowCount ||
           !findItem(list, QStringLiteral("meetings.rowStatus"))) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        FrameClock::deleteReleased();
        if (millisecondsSince(opened) > 60000) {
            std::fprintf(stderr, "the list never showed its rows\n");
            return 1;
        }
    }
    window.grabWindow();
    const double firstFrame = millisecondsSince(opened);
    if (slow > 0) std::printf("  first frame from %.6f to %.6f s\n", stamp(opened), stamp(Clock::now()));
    const double firstFrameCpu = threadCpuMilliseconds() - cpuBefore;
    const long residentFirst = residentMiB();

    // The page's background work lands: the participants, then the disk use. Each reads the
    // rows again; the frame after it is timed with it. What landed before the first frame was
    // drawn with it and has no frame of its own.
    FrameClock clock(window, grab);
    std::vector<double> arrivals;
    const bool participantsBeforeFirstFrame = model.overlay()().phase == MeetingOverlay::Phase::ready;
    const bool usageBeforeFirstFrame = model.usageSize()().has_value();
    {
        const auto waitBegan = Clock::now();
        bool hadParticipants = participantsBeforeFirstFrame, hadUsage = usageBeforeFirstFrame;
        while (!(hadParticipants && hadUsage)) {
            const auto turn = Clock::now();
            const int framesBefore = clock.frames();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const bool participants = model.overlay()().phase == MeetingOverlay::Phase::ready;
            const bool usage = model.usageSize()().has_value();
            if (participants != hadParticipants || usage != hadUsage) {
                // The answer's frame may have been drawn within the same turn of events.
                clock.draw(framesBefore);
                arrivals.push_back(millisecondsSince(turn));
            }
            // Read again after the frame: one that landed while it was drawn is in it too (the
            // store's thread and the disk use's may answer close together).
            hadParticipants = model.overlay()().phase == MeetingOverlay::Phase::ready;
            hadUsage = model.usageSize()().has_value();
            if (millisecondsSince(waitBegan) > 60000) {
                std::fprintf(stderr, "the participants or the disk use never came\n");
                return 1;
            }
        }
    }

    // Scrolling: move the list by `step` pixels and draw, frame after frame.
    // Beside the time on the wall, the main thread's processor time: on a loaded machine it
    // moves far less.
    std::vector<double> frameTimes, frameCpu;
    double y = list->property("contentY").toDouble();
    const auto scrollBegan = Clock::now();
    for (int i = 0; i < frames; ++i) {
        y += step;
        const auto start = Clock::now();
        const double cpuStart = threadCpuMilliseconds();
        list->setProperty("contentY", y);
        if (!clock.draw()) return 1;
        frameTimes.push_back(millisecondsSince(start));
        frameCpu.push_back(threadCpuMilliseconds() - cpuStart);
        if (slow > 0 && frameCpu.back() > slow)
            std::printf("  slow scroll frame %d: %.2f ms (busy %.2f ms)\n", i, frameTimes.back(), frameCpu.back());
    }
    const long residentScrolled = residentMiB();
    if (slow > 0) std::printf("  scrolled from %.6f to %.6f s\n", stamp(scrollBegan), stamp(Clock::now()));

    // Search as you type, through the view model as the search field sets it: each keystroke
    // from the new text to the drawn frame. Back at the top of the list, as a search starts.
    list->setProperty("contentY", list->property("originY"));
    clock.draw();
    std::vector<double> keystrokes, keystrokesCpu, clears;
    const auto searchBegan = Clock::now();
    const auto typed = [&](const QString& text) {
        const auto start = Clock::now();
        const double cpuStart = threadCpuMilliseconds();
        view.setQuery(text);
        clock.draw();
        if (!text.isEmpty()) keystrokesCpu.push_back(threadCpuMilliseconds() - cpuStart);
        return millisecondsSince(start);
    };
    for (int round = 0; round < rounds; ++round) {
        for (const QString& word : {QStringLiteral("roadmap"), QStringLiteral("person 3"), QStringLiteral("budget review")}) {
            for (qsizetype length = 1; length <= word.size(); ++length) {
                keystrokes.push_back(typed(word.left(length)));
                if (slow > 0 && keystrokesCpu.back() > slow)
                    std::printf("  slow keystroke \"%s\": %.2f ms (busy %.2f ms)\n", qPrintable(word.left(length)),
                                keystrokes.back(), keystrokesCpu.back());
            }
            clears.push_back(typed(QString()));
        }
    }
    const long residentSearched = residentMiB();
    if (slow > 0) std::printf("  searched from %.6f to %.6f s\n", stamp(searchBegan), stamp(Clock::now()));

    std::printf("meetings %d, rows %d, list rows %d\n", count, rowCount, list->property("count").toInt());
    std::printf("index read at start: %.1f ms; view model's first rows: %.1f ms\n", indexMs, viewModelMs);
    std::printf("first frame with rows: %.1f ms (main thread busy %.1f ms)\n", firstFrame, firstFrameCpu);
    if (participantsBeforeFirstFrame || usageBeforeFirstFrame)
        std::printf("landed before the first frame:%s%s\n", participantsBeforeFirstFrame ? " participants" : "",
                    usageBeforeFirstFrame ? " disk use" : "");
    std::printf("participants, then disk use arriving: frames of %s ms\n",
                [&] {
                    std::string text;
                    for (const double ms : arrivals) text += (text.empty() ? "" : ", ") + std::to_string(ms).substr(0, 5);
                    return text;
                }()
                    .c_str());
    std::printf("scroll frame: median %.2f ms, p95 %.2f ms, worst %.2f ms over %d frames of %.0f px "
                "(main thread busy: median %.2f ms, p95 %.2f ms, worst %.2f ms)\n",
                percentile(frameTimes, 0.5), percentile(frameTimes, 0.95), percentile(frameTimes, 1.0), frames, step,
                percentile(frameCpu, 0.5), percentile(frameCpu, 0.95), percentile(frameCpu, 1.0));
    std::printf("search keystroke to frame: p50 %.1f ms, p99 %.1f ms, worst %.1f ms (%zu keystrokes; main thread busy: "
                "p50 %.1f ms, p99 %.1f ms)\n",
                percentile(keystrokes, 0.5), percentile(keystrokes, 0.99), percentile(keystrokes, 1.0), keystrokes.size(),
                percentile(keystrokesCpu, 0.5), percentile(keystrokesCpu, 0.99));
    std::printf("clearing the search to frame: median %.1f ms, worst %.1f ms (%zu clears)\n", percentile(clears, 0.5),
                percentile(clears, 1.0), clears.size());
    std::printf("resident memory: %ld MiB before the view model, %ld MiB at the first frame, %ld MiB after scrolling, "
                "%ld MiB after searching\n",
                residentBefore, residentFirst, residentScrolled, residentSearched);
    return 0;
}
