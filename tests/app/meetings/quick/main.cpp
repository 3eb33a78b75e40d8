#include "common/MainThread.h"
#include "groups/MeetingGroupsModel.h"
#include "groups/qt/GroupsViewModel.h"
#include "common/qt/QmlSingleton.h"
#include "meetings/MeetingListModel.h"
#include "meetings/qt/MeetingsListViewModel.h"
#include "status/SessionActivityModel.h"
#include "status/SpeakerChanges.h"

#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "pipeline/StoreGateway.h"
#include "settings/SettingsStore.h"
#include "sessions/MeetingGroupStore.h"
#include "sessions/SessionIndex.h"

#include "IconImageProvider.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQuickTest>

#include <fmt/format.h>

#include <deque>
#include <memory>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_MeetingsPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_GroupsPlugin)

namespace {

using namespace vellumo;

// Work posted from any thread runs on the Qt main thread.
class QtMainThread : public MainThread {
public:
    void post(std::function<void()> work) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }
};

SystemTime startNow() { return *Iso8601::parse("2025-03-14T12:00:00Z"); }

// An archive of session folders and an index that answers at once (or holds its answers
// back, to show the loading state), behind the real list model and view model.
class ScriptedArchive : public QObject {
    Q_OBJECT
public:
    ScriptedArchive()
    {
        writeMeetings(6);
        index_ = std::make_unique<SessionIndex>(root());
        MeetingListModel::Services services;
        services.revision = [this] { return index_->revision(); };
        services.sessions = [this]() -> const std::vector<Session>& { return index_->sessions(); };
        services.sessionsRoot = root();
        services.groups = [this] { return groups_(); };
        services.speakerRevision = [this] { return speakers_.revision()(); };
        services.storeOpen = [this] { return storeOpen_; };
        services.indexBuilding = [this] { return building_; };
        services.participants = [this](std::vector<std::string> folders, auto answer) {
            if (!storeOpen_) return false;
            MeetingListModel::Participants found;
            for (const auto& folder : folders) {
                Participant ada;
                ada.label = "S1";
                ada.speakerID = "ada";
                ada.speakerName = "Ada Lovelace";
                ada.speechSeconds = 30;
                found[folder] = {ada};
            }
            reply([answer, found] { answer(found); });
            return true;
        };
        services.segmentMatches = [this](std::string text, auto answer) {
            if (!storeOpen_) return false;
            ++searches_;
            MeetingListModel::Segments found;
            if (text.find("roadmap") != std::string::npos)
                found["2025-03-12 10.00.00"] = SegmentMatch{2, "S1", 75'000, 79'000, "The roadmap for spring is set."};
            reply([answer, found] { answer(found); });
            return true;
        };
        services.rebuildStore = [this](auto done) { done(storeOpen_ = true); };
        services.storageBytes = [](const std::filesystem::path&) { return std::int64_t{48'200'000}; };
        services.after = [](std::chrono::milliseconds delay, std::function<void()> work) {
            QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work));
        };
        model_ = std::make_unique<MeetingListModel>(std::move(services), main_, Calendar("UTC", 2), "en-GB");
        view_ = std::make_unique<MeetingsListViewModel>(*model_, *index_, speakers_, groups_, [this] { return now_; });
        MeetingsListViewModel::Links links;
        links.activity = &activity_;
        links.cancel = [this](const std::filesystem::path& folder, SessionActivity::Pipeline pipeline) {
            cancels_.push_back(QString::fromStdString(folder.string() + "|" + std::string(toString(pipeline))));
        };
        links.liveStartedAt = [this] { return liveStartedAt_; };
        view_->link(std::move(links));
        groups_.set({{"g1", "Planning", 1, "", ""}, {"g2", "Hiring", 0, "", ""}});
        groupStore_ = std::make_unique<MeetingGroupStore>(std::filesystem::path(dir_.path().toStdString()));
        groupsModel_ = std::make_unique<MeetingGroupsModel>(*groupStore_, gateway_, main_);
        groupsView_ = std::make_unique<GroupsViewModel>(*groupsModel_);
    }
    ~ScriptedArchive() override
    {
        groupsView_.reset();
        groupsModel_.reset();
    }

    MeetingsListViewModel& view() { return *view_; }
    GroupsViewModel& groupsView() { return *groupsView_; }

    // Replaces the archive with `count` meetings and reloads the index.
    Q_INVOKABLE void setMeetings(int count)
    {
        QDir(QString::fromStdString(root().string())).removeRecursively();
        writeMeetings(count);
        index_->reload();
    }
    // A finished meeting: its transcript and its summary, which filed it into `summaryGroup`
    // (the reader's own filing is taken away, so the summariser's choice shows).
    Q_INVOKABLE void finishMeeting(const QString& session, const QString& summaryGroup)
    {
        const auto folder = root() / session.toStdString();
        write(folder / "transcript.json", R"({"segments": [{"speaker": "S1", "text": "Hello.", "start_ms": 0, "end_ms": 900}]})");
        write(folder / "summary.json", fmt::format(R"({{"group_id": "{}"}})", summaryGroup.toStdString()));
        write(folder / "meeting.json", R"({"title": "Finished meeting"})");
        index_->reload();
    }
    // A screen reader starting or stopping, as the desktop's accessibility bridge reports it.
    Q_INVOKABLE void setScreenReader(bool on) { QAccessible::setActive(on); }
    Q_INVOKABLE void holdAnswers(bool hold)
    {
        hold_ = hold;
        if (!hold) {
            for (auto& answer : held_) answer();
            held_.clear();
        }
    }
    Q_INVOKABLE void closeStore() { storeOpen_ = false; }
    // The index is being built: `done` of `total` folders; a negative `done` ends the build and
    // opens the store.
    Q_INVOKABLE void buildIndex(int done, int total)
    {
        if (done < 0) {
            building_.reset();
            storeOpen_ = true;
            return;
        }
        storeOpen_ = false;
        building_ = std::make_pair(static_cast<std::size_t>(done), static_cast<std::size_t>(total));
    }
    // A meeting folder the program may not look into, as a folder without permission is.
    Q_INVOKABLE void makeUnreadable(const QString& session)
    {
        const auto folder = root() / session.toStdString();
        faulty_.error = std::make_error_code(std::errc::permission_denied);
        faulty_.failWhen = [folder](const std::string&, const std::filesystem::path& path) {
            return path.parent_path() == folder;
        };
        index_->reload();
    }
    // A pipeline's job for one meeting: running with a fraction, or waiting in the queue (< 0).
    Q_INVOKABLE void runJob(const QString& session, const QString& pipeline, double fraction)
    {
        runJobs({session}, pipeline, fraction);
    }
    // One pipeline's jobs for several meetings at once, as one report of that pipeline.
    Q_INVOKABLE void runJobs(const QStringList& sessions, const QString& pipeline, double fraction)
    {
        const auto which = sessionPipelineFromString(pipeline.toStdString()).value_or(SessionActivity::Pipeline::transcription);
        std::vector<SessionActivity> jobs;
        for (const auto& session : sessions) {
            auto stage = SessionActivity::Stage::transcribing("mic", 1, 2);
            if (which == SessionActivity::Pipeline::summary) stage = SessionActivity::Stage::summarizingChunk(1, 3);
            if (which == SessionActivity::Pipeline::review) stage = SessionActivity::Stage::reviewing(1, 4);
            SessionActivity job{session.toStdString(), which, std::move(stage), fraction};
            if (fraction < 0) job = {session.toStdString(), which, SessionActivity::Stage::queued(1), std::nullopt};
            jobs.push_back(std::move(job));
        }
        activity_.apply(jobs, which);
    }
    Q_INVOKABLE void endJobs()
    {
        for (const auto pipeline : {SessionActivity::Pipeline::transcription, SessionActivity::Pipeline::review,
                                    SessionActivity::Pipeline::summary, SessionActivity::Pipeline::semanticIndex})
            activity_.apply({}, pipeline);
    }
    // What the list asked to cancel, as "folder|pipeline".
    Q_INVOKABLE QStringList cancels() const { return cancels_; }
    Q_INVOKABLE QString folderOf(const QString& session) const { return QString::fromStdString((root() / session.toStdString()).string()); }
    // The recording started `secondsAgo` before the list's clock.
    Q_INVOKABLE void startLive(int secondsAgo) { liveStartedAt_ = now_ - std::chrono::seconds(secondsAgo); }
    Q_INVOKABLE void advanceClock(int milliseconds) { now_ += std::chrono::milliseconds(milliseconds); }
    Q_INVOKABLE void resetFilters()
    {
        model_->setQuery("");
        model_->setDateRange(std::nullopt);
        model_->setGroupFilterID(std::nullopt);
        model_->setMatchFacets({});
        model_->setOverlay(MeetingOverlay::initial());
        // A test's spoken matches stay in the model until a search replaces them; the next
        // test starts without them.
        model_->setSegments(std::nullopt);
        storeOpen_ = true;
        building_.reset();
        if (faulty_.failWhen) {
            faulty_.failWhen = {};
            index_->reload();
        }
        hold_ = false;
        held_.clear();
        endJobs();
        cancels_.clear();
        liveStartedAt_.reset();
        now_ = startNow();
    }
    Q_INVOKABLE QString overlayPhase() const
    {
        static const char* names[] = {"notLooked", "loading", "ready", "unavailable"};
        return QString::fromLatin1(names[static_cast<int>(model_->overlay()().phase)]);
    }
    Q_INVOKABLE int segmentCount() const { return model_->segments()() ? static_cast<int>(model_->segments()()->size()) : -1; }
    Q_INVOKABLE int searches() const { return searches_; }
    Q_INVOKABLE QString screenshotPath(const QString& name) const
    {
        const QString scheme = qEnvironmentVariable("VELLUMO_COLOR_SCHEME", QStringLiteral("light"));
        return QStringLiteral(VELLUMO_SCREENSHOT_DIR "/meetings-") + name + QLatin1Char('-') + scheme + QStringLiteral(".png");
    }

private:
    std::filesystem::path root() const { return std::filesystem::path(dir_.path().toStdString()) / "Sessions"; }
    void reply(std::function<void()> answer)
    {
        if (hold_) {
            held_.push_back(std::move(answer));
        } else {
            QTimer::singleShot(0, QCoreApplication::instance(), std::move(answer));
        }
    }
    void writeMeetings(int count)
    {
        static const char* titles[] = {"Quarterly budget review", "Roadmap planning", "Hiring sync with the design team",
                                       "Customer interview: Acme", "Weekly stand-up", "Board preparation"};
        std::filesystem::create_directories(root());
        for (int n = 0; n < count; ++n) {
            // Two meetings a day, going back from 14 March 2025.
            const int day = 14 - n / 2;
            const int hour = n % 2 == 0 ? 15 : 10;
            const std::string name = fmt::format("2025-03-{:02d} {:02d}.00.00", day, hour);
            const auto folder = root() / name;
            std::filesystem::create_directories(folder);
            write(folder / "meta.json", fmt::format(R"({{"started": "2025-03-{:02d}T{:02d}:00:00Z", "duration_seconds": {}}})",
                                                    day, hour, 900 + n * 377));
            const std::string group = n % 3 == 0 ? R"(, "group_id": "g1")" : (n % 3 == 1 ? R"(, "group_id": "g2")" : "");
            write(folder / "meeting.json", fmt::format(R"({{"title": "{}"{}}})", titles[n % 6], group));
        }
    }
    static void write(const std::filesystem::path& path, const std::string& text)
    {
        QFile file(QString::fromStdString(path.string()));
        file.open(QIODevice::WriteOnly);
        file.write(text.c_str());
    }

    QTemporaryDir dir_;
    QtMainThread main_;
    SpeakerChanges speakers_;
    SystemTime now_ = startNow();
    SettingsStore defaults_{std::filesystem::path(dir_.path().toStdString()) / "settings.json"};
    ManualClock clock_{startNow()};
    SessionActivityModel activity_{defaults_, clock_, [](std::chrono::nanoseconds, std::function<void()>) {}};
    QStringList cancels_;
    std::optional<SystemTime> liveStartedAt_;
    Observed<std::vector<MeetingGroup>> groups_;
    std::unique_ptr<SessionIndex> index_;
    std::unique_ptr<MeetingListModel> model_;
    std::unique_ptr<MeetingsListViewModel> view_;
    StoreGateway gateway_;
    std::unique_ptr<MeetingGroupStore> groupStore_;
    std::unique_ptr<MeetingGroupsModel> groupsModel_;
    std::unique_ptr<GroupsViewModel> groupsView_;
    bool storeOpen_ = true;
    std::optional<std::pair<std::size_t, std::size_t>> building_;
    test::FaultyFileSystem faulty_;
    FileSystem::Override faultyOverride_{faulty_};
    bool hold_ = false;
    std::deque<std::function<void()>> held_;
    int searches_ = 0;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        archive_ = std::make_unique<ScriptedArchive>();
        qmlRegisterSingletonInstance("VellumoTest", 1, 0, "Archive", archive_.get());
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Static QML modules live in the resources under their URI path.
        engine->addImportPath(QStringLiteral("qrc:/"));
        vellumo::ui::IconImageProvider::install(*engine);
        QmlSingleton<MeetingsListViewModel>::install(*engine, archive_->view());
        QmlSingleton<GroupsViewModel>::install(*engine, archive_->groupsView());
    }

private:
    std::unique_ptr<ScriptedArchive> archive_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(vellumo_meetings_list, Setup)

#include "main.moc"
