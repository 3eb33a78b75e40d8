// The Ask panel's faces under Qt Quick Test, over the real Ask sessions model and view model,
// with a scripted Ask run on a background thread, the model's own lanes and timers, and a
// history folder on disk.
#include "ask/AskSessionsModel.h"
#include "ask/qt/AskViewModel.h"
#include "common/MainThread.h"
#include "common/qt/QmlSingleton.h"
#include "status/SessionActivityModel.h"

#include "../../../core/asking/AskTestSupport.h"
#include "../../../core/language/ScriptedEngine.h"
#include "IconImageProvider.h"
#include "TestSupport.h"

#include "asking/AskHistoryStore.h"
#include "asking/AskUUID.h"
#include "language/LanguageModelHost.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QTimer>
#include <QVariantMap>
#include <QtQuickTest>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Runs the QML tests against one long-lived Harness that owns a real sessions model, a view model
// and a history store, and replaces only what surrounds them. QML queues a run description with
// script(); when the model asks its question on a background thread, the answer callback takes the
// oldest description and plays it back as stages, partial text and an outcome. Tests observe
// progress by polling the Harness. The script queue, start count and thread list are shared across
// threads under one mutex, and reset() returns everything to a known state. The two macros here
// pull in statically linked QML plugins that nothing else refers to.
Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_AskPlugin)

namespace {

using namespace vellumo;
using namespace std::chrono_literals;

// Hands work from background threads to the thread the application object lives on. Delivery is
// queued even when the caller is already on that thread, so posted work runs on a later pass of
// the event loop and not inside post().
class QtMainThread : public MainThread {
public:
    void post(std::function<void()> work) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }
};

// A run the test holds back until it lets it go.
class Hold {
public:
    // Opening is permanent: nothing sets open_ back to false, so one release lets through current
    // and later waiters alike. A run with both "hold" and "holdStreaming" therefore passes its
    // second wait at once if the first was released; holdRuns() makes a new, closed Hold.
    void release()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        // The predicate covers a release that came before the wait, as well as spurious wakeups.
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Maps a script's stage name to the stage the run reports. An unknown or misspelt name does not
// fail: it falls through to readingIndex, so a typo shows up only as the wrong stage.
AskStage stageNamed(const QString& name)
{
    using Plain = AskStage::Plain;
    if (name == "planning") return Plain::planning;
    if (name == "searching") return Plain::searching;
    if (name == "answering") return Plain::answering;
    if (name == "retrying") return Plain::retrying;
    if (name == "loadingModel") return Plain::loadingModel;
    if (name == "widened") return AskStage::widened(AskStage::Rung::semanticOnly);
    if (name == "planned") return AskStage::planned({AskChip(AskChip::Kind::speaker, "Ann"), AskChip(AskChip::Kind::text, "roadmap")}, AskIntent::utterances);
    if (name == "found") return AskStage::found(5, AskIntent::utterances);
    return Plain::readingIndex;
}

// Builds the canned records for a script's "result". A missing or unknown name falls through to
// the last case, five meetings. Several cases mix in the folder id "folder-gone", so a test can
// pass setFolders() a list without it and see how records of a missing meeting are shown.
AskResult resultNamed(const QString& name)
{
    using test::brief;
    using test::spoken;
    if (name == "empty") return AskResult::Meetings{{}, 0};
    if (name == "stats") {
        AskStats stats;
        stats.meetings = 3;
        // 3725 seconds is 1 h 2 min 5 s, so hours, minutes and seconds are all non-zero.
        stats.totalSeconds = 3725;
        stats.range = DateRange{test::utc(2025, 3, 4, 9), test::utc(2025, 3, 11, 10)};
        // In the archive's order; the first count is wider than the others by far.
        stats.people = {{"b", "Bea", 12045, 45296}, {"c", "Cy", 3, 3725}, {"a", "Ada", 2, 600}};
        return AskResult::Stats{stats};
    }
    if (name == "lines") {
        std::vector<Utterance> lines;
        // Starts run from 61'000 to 111'000 in steps of 10'000, so each line has its own position
        // to open.
        for (int i = 0; i < 6; ++i) lines.push_back(spoken("m2", 61'000 + i * 10'000, "The roadmap point " + std::to_string(i), "spkr_a", "Ann"));
        lines[5].meetingFolder = "folder-gone";
        return AskResult::Utterances{lines, 6};
    }
    if (name == "digest") {
        // A summary with six topics, one without a summary, one whose meeting is gone.
        SummaryRecord summary;
        summary.text = "The roadmap moved a week.";
        summary.topics = {"roadmap", "budget", "hiring", "office", "venue", "launch"};
        std::vector<MeetingDigest> digests{{brief("m0", "Planning 0"), summary}, {brief("m1", "Planning 1"), std::nullopt},
                                           {brief("folder-gone", "Planning 2"), summary}};
        return AskResult::Digest{digests, 3};
    }
    if (name == "actions") {
        return AskResult::Actions{{{0, "Book the venue", std::string("Ann"), brief("m0", "Planning 0")},
                                   {1, "Send the budget", std::nullopt, brief("folder-gone", "Planning 2")}},
                                  2};
    }
    std::vector<MeetingBrief> briefs;
    // One meeting a day, 4 to 8 March 2025, each at 09:00 UTC.
    for (int i = 0; i < 5; ++i) briefs.push_back(brief("m" + std::to_string(i), "Planning " + std::to_string(i), test::utc(2025, 3, 4 + i, 9), 1800, {"Ann"}));
    return AskResult::Meetings{briefs, 5};
}

// The real Ask sessions model and its view model, answering with scripted runs.
class Harness : public QObject {
    Q_OBJECT
public:
    Harness()
    {
        // Set before the model is built below, so the model finds this choice from the start.
        defaults_.set(Settings::Key::askLanguageModel, std::string("qwen3.5-4b-4bit-mlx"));
        AskSessionsModel::Dependencies deps;
        deps.main = &main_;
        deps.defaults = &defaults_;
        deps.clock = &Clock::system();
        // 16 GiB whatever the machine has. The 64-bit type matters: 16 shifted by 30 is 2^34, too
        // large for a 32-bit int.
        deps.physicalMemory = [] { return std::uint64_t{16} << 30; };
        deps.host = &host_;
        // The index always opens, with a sample context and an empty retrieval. The scripted
        // answer ignores both, so no search takes place.
        deps.openIndex = []() -> std::optional<AskSessionsModel::Index> {
            AskSessionsModel::Index index;
            index.context = [](SystemTime) { return test::sampleContext(); };
            index.retrieval = [](std::shared_ptr<EmbeddingEngine>) { return AskRetrieval{}; };
            return index;
        };
        deps.downloads = [this] { return downloads_; };
        deps.ensureModel = [](const ModelKey&) {};
        // Read afresh on each call, which is why setModelReady() changes the flag and then has the
        // model refresh its availability.
        deps.catalogState = [this](LanguageModelKind) { return modelReady_ ? ModelState::ready(3'000'000'000) : ModelState::absent(); };
        deps.history = &history_;
        deps.activity = &activity_;
        // Stands in for the whole answering pipeline. It runs off the main thread and ignores the
        // stop token, so a held run stays blocked until its Hold is released, even if its session
        // has been deleted meanwhile.
        deps.answer = [this](const std::string& question, const AskConversation&, const AskContext&, std::shared_ptr<LanguageEngine>,
                             const AskRetrieval&, const AskPipeline::Callbacks& callbacks, std::stop_token) {
            QVariantMap run;
            std::shared_ptr<Hold> hold;
            {
                std::lock_guard lock(mutex_);
                // Runs are used in the order they were scripted. With none queued, the empty map
                // gives the defaults: no stages, no waiting, and an answer with five meetings and
                // two chips.
                if (!runs_.empty()) {
                    run = runs_.front();
                    runs_.pop_front();
                }
                // A shared copy, so the Hold outlives this run's wait even if the harness drops or
                // replaces its own. With no holdRuns() beforehand it is null and the hold flags
                // have no effect.
                hold = hold_;
                // Counted before any stage or wait, so a test can wait for started() to rise and
                // know that the run has taken its script.
                ++started_;
            }
            for (const auto& stage : run.value("stages").toStringList()) callbacks.onStage(stageNamed(stage));
            if (run.value("hold").toBool() && hold) hold->wait();
            const QString partial = run.value("partial").toString();
            if (!partial.isEmpty()) callbacks.onPartialAnswer(partial.toStdString());
            // Held while the answer is still being written, its text so far on show.
            if (run.value("holdStreaming").toBool() && hold) hold->wait();
            if (run.value("outcome").toString() == "failed") return AskOutcome::failed(run.value("message", "The model stopped.").toString().toStdString());
            AskTurn turn;
            turn.id = AskUUID::make();
            turn.question = question;
            turn.answer = run.value("answer", "Ann raised the roadmap twice.").toString().toStdString();
            // The "stats" and "empty" results count as not generated; other names, including a
            // missing one, count as generated.
            turn.generated = run.value("result").toString() != "stats" && run.value("result").toString() != "empty";
            turn.result = resultNamed(run.value("result").toString());
            // Taken from the result itself, so the plan's intent and the kind of records cannot
            // disagree.
            turn.plan.intent = turn.result.kind();
            if (!run.value("noChips").toBool()) turn.chips = {AskChip(AskChip::Kind::speaker, "Ann"), AskChip(AskChip::Kind::text, "roadmap")};
            turn.provenance = AskProvenance::make(turn.result.recordCount(), turn.result.recordCount(), turn.result.total(), std::nullopt, 0,
                                                  false, false, AskWidening::none);
            return AskOutcome::answered(turn);
        };
        // Each piece of work gets its own thread, whatever its lane. The thread is kept, not
        // detached, so that joinThreads() can wait for it before the state it uses goes away.
        deps.background = [this](AskSessionService::Lane, std::function<void()> work) {
            std::lock_guard lock(mutex_);
            threads_.emplace_back(std::move(work));
        };
        model_ = std::make_unique<AskSessionsModel>(std::move(deps));
        model_->setSessions(history_.load(std::chrono::system_clock::now()));
        AskViewModel::Handlers handlers;
        handlers.now = [] { return std::chrono::system_clock::now(); };
        handlers.answersOnHelper = [this] { return helper_; };
        // Gives a caption exactly when answersOnHelper says yes, since both read helper_.
        handlers.helperCaption = [this]() -> std::optional<std::string> {
            if (!helper_) return std::nullopt;
            return std::string("Answered by Claude Sonnet");
        };
        handlers.meetingFolders = [this]() -> std::optional<std::set<std::string>> { return folders_; };
        // Records the request for opened() and reports success without opening anything. A seed
        // without a label gives an invalid QVariant, which QML sees as undefined.
        handlers.openTranscript = [this](const TranscriptFocusSeed& seed) {
            opened_.append(QVariantMap{{"folder", QString::fromStdString(seed.sessionFolderID)},
                                       {"startMs", QVariant::fromValue<qint64>(seed.startMs)},
                                       {"label", seed.label ? QVariant(QString::fromStdString(*seed.label)) : QVariant()}});
            return true;
        };
        handlers.useLocalModel = [this] { ++useLocals_; };
        // Locale and time zone are fixed so that expected texts need not depend on the machine's
        // settings.
        handlers.locale = "en-GB";
        handlers.timeZone = "UTC";
        view_ = std::make_unique<AskViewModel>(*model_, std::move(handlers));
    }
    // The order matters. Releasing first frees any blocked run, or the join would never return.
    // The view goes before the model it refers to, and the threads are joined while the mutex and
    // queues they use still exist.
    ~Harness() override
    {
        if (hold_) hold_->release();
        view_.reset();
        model_.reset();
        joinThreads();
    }

    AskViewModel& view() { return *view_; }

    // Scripts the next runs: {stages: [...], hold, partial, holdStreaming, outcome, message, result,
    // answer, noChips}.
    Q_INVOKABLE void script(const QVariantMap& run)
    {
        std::lock_guard lock(mutex_);
        runs_.push_back(run);
    }
    // Call before the question is asked: a run picks up the current Hold when it starts.
    Q_INVOKABLE void holdRuns() { hold_ = std::make_shared<Hold>(); }
    Q_INVOKABLE void release()
    {
        if (hold_) hold_->release();
    }
    Q_INVOKABLE int started() const
    {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // Titles in the model's session order; sessions without a title are left out, so this can be
    // shorter than sessionIds().
    Q_INVOKABLE QStringList asked() const
    {
        QStringList out;
        for (const auto& session : model_->sessions()) {
            if (auto title = session.title()) out.append(QString::fromStdString(*title));
        }
        return out;
    }
    Q_INVOKABLE QString stateOf(const QString& id) const
    {
        // Indexed by the numeric value of the state's kind, so the names must follow the enum's
        // order, and a new kind needs an entry here to keep the index in range.
        static const char* names[] = {"composing", "queued", "answering", "answered", "failed"};
        const auto session = model_->session(id.toStdString());
        return session ? QString::fromLatin1(names[static_cast<int>(session->state.kind)]) : QStringLiteral("gone");
    }
    Q_INVOKABLE QStringList sessionIds() const
    {
        QStringList out;
        for (const auto& session : model_->sessions()) out.append(QString::fromStdString(session.id));
        return out;
    }
    // The names of the files in the history's folder.
    Q_INVOKABLE QStringList historyFiles()
    {
        QStringList names;
        std::error_code error;
        // The error code overload makes a folder that does not exist yet count as empty instead of
        // throwing.
        for (auto it = std::filesystem::directory_iterator(dir_ / "AskSessions", error); !error && it != std::filesystem::directory_iterator(); ++it)
            names.append(QString::fromStdString(it->path().filename().string()));
        return names;
    }
    Q_INVOKABLE QString displayedStage() const
    {
        const auto stage = model_->displayedStage();
        return stage ? QString::fromStdString(stage->line()) : QString();
    }
    // A session last touched `days` ago, as the history would hold it.
    Q_INVOKABLE QString addOldSession(int days, const QString& question)
    {
        // Days are counted as 24 hours each, so 3 days is exactly 72 hours back, whatever the
        // calendar does.
        const auto then = std::chrono::system_clock::now() - std::chrono::hours(24 * days);
        AskSession session = AskSession::make(then);
        AskTurn turn;
        turn.id = AskUUID::make();
        turn.question = question.toStdString();
        turn.answer = "An old answer.";
        session.conversation.turns.push_back(turn);
        session.state = AskSessionState::answered();
        session.updatedAt = then;
        // Edits a copy of the list and hands it back through setSessions(), so the model takes the
        // change by its own route.
        auto sessions = model_->sessions();
        sessions.push_back(session);
        model_->setSessions(sessions);
        return QString::fromStdString(session.id);
    }
    // The session's answer waits unread.
    Q_INVOKABLE void markUnseen(const QString& id)
    {
        auto sessions = model_->sessions();
        for (auto& session : sessions)
            if (session.id == id.toStdString()) session.hasUnseenAnswer = true;
        model_->setSessions(sessions);
    }
    Q_INVOKABLE void prune() { model_->pruneStaleSessions(std::chrono::system_clock::now()); }
    Q_INVOKABLE void setModelReady(bool ready)
    {
        modelReady_ = ready;
        model_->refreshAvailability();
    }
    Q_INVOKABLE void setHelper(bool helper)
    {
        helper_ = helper;
        view_->tick();
    }
    // An empty list means "folders not known", not "no folders": it clears the optional. To make
    // every meeting count as gone, pass a folder name that matches none of them.
    Q_INVOKABLE void setFolders(const QStringList& folders)
    {
        if (folders.isEmpty()) {
            folders_.reset();
        } else {
            folders_ = std::set<std::string>{};
            for (const auto& folder : folders) folders_->insert(folder.toStdString());
        }
        view_->meetingFoldersChanged();
    }
    Q_INVOKABLE QVariantList opened() const { return opened_; }
    // The names of the shown elements an assistive technology finds under `item`, as the
    // platform's accessibility bridge builds them.
    Q_INVOKABLE QStringList accessibleChildren(QObject* item) const
    {
        QStringList names;
        QAccessibleInterface* node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (!node) return names;
        // Walks depth first, each name before those beneath it. Children without a name are still
        // searched, while an invisible one is skipped with its whole subtree. The starting item's
        // own name is not included.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* parent) {
            for (int i = 0; i < parent->childCount(); ++i) {
                QAccessibleInterface* child = parent->child(i);
                if (!child) continue;
                if (child->state().invisible) continue;
                if (!child->text(QAccessible::Name).isEmpty()) names.append(child->text(QAccessible::Name));
                walk(child);
            }
        };
        walk(node);
        return names;
    }
    Q_INVOKABLE int useLocals() const { return useLocals_; }
    // Ask's model downloading, as far as `fraction` (negative: nothing reported yet).
    Q_INVOKABLE void setDownloading(double fraction)
    {
        ModelDownload download{ModelKey::language(LanguageModelKind::qwen3_5_4b), std::nullopt, std::nullopt};
        // Zero counts as a reported fraction; only a negative value leaves it unset. The list is
        // replaced, so there is at most one download.
        if (fraction >= 0) download.fraction = fraction;
        downloads_ = {download};
    }
    // The Helper failed the last question, as the drain loop reports it.
    Q_INVOKABLE void failHelper(const QString& message) { model_->availability.set(AskAvailability::helperUnavailable(message.toStdString())); }
    Q_INVOKABLE bool unseen(const QString& id) const
    {
        const auto session = model_->session(id.toStdString());
        return session && session->hasUnseenAnswer;
    }
    // Brings the shared harness back to its starting point between tests. Runs are released and
    // joined first, so none is still taking scripts or counting starts while those are cleared.
    Q_INVOKABLE void reset()
    {
        release();
        joinThreads();
        hold_.reset();
        {
            std::lock_guard lock(mutex_);
            runs_.clear();
            started_ = 0;
        }
        opened_.clear();
        useLocals_ = 0;
        downloads_.clear();
        // Ids are gathered first because deleting changes the list that would otherwise be
        // iterated.
        std::vector<std::string> ids;
        for (const auto& session : model_->sessions()) ids.push_back(session.id);
        for (const auto& id : ids) model_->deleteSession(id);
        // The removals run on the history's own queue: the next test counts files from an empty folder.
        history_.flush();
        helper_ = false;
        folders_.reset();
        view_->meetingFoldersChanged();
        modelReady_ = true;
        model_->refreshAvailability();
        view_->showAll();
    }
    // For example, "lines" with the variable unset ends in "/ask-lines-light.png". The scheme is
    // part of the name so that light and dark runs do not overwrite each other.
    Q_INVOKABLE QString screenshotPath(const QString& name) const
    {
        const QString scheme = qEnvironmentVariable("VELLUMO_COLOR_SCHEME", QStringLiteral("light"));
        return QStringLiteral(VELLUMO_SCREENSHOT_DIR "/ask-") + name + QLatin1Char('-') + scheme + QStringLiteral(".png");
    }

private:
    // Takes one thread at a time under the lock but joins it outside, because a run needs the same
    // mutex to fetch its script and would deadlock. The loop looks again after each join, so
    // threads added meanwhile are joined too.
    void joinThreads()
    {
        for (;;) {
            std::thread thread;
            {
                std::lock_guard lock(mutex_);
                if (threads_.empty()) return;
                thread = std::move(threads_.front());
                threads_.pop_front();
            }
            thread.join();
        }
    }

    // Declared first so that it is destroyed last, after the settings and history that keep their
    // files in it.
    test::TempDir dir_;
    SettingsStore defaults_{dir_ / "settings.json"};
    QtMainThread main_;
    LanguageModelHost host_{[](LanguageModelKind kind) { return std::make_shared<test::ScriptedEngine>(std::string(toString(kind))); }};
    AskHistoryStore history_{dir_ / "AskSessions"};
    // The scheduling callback drops its work, so whatever this model delays never runs in these
    // tests.
    SessionActivityModel activity_{defaults_, Clock::system(), [](std::chrono::nanoseconds, std::function<void()>) {}};
    std::unique_ptr<AskSessionsModel> model_;
    std::unique_ptr<AskViewModel> view_;
    // Guards runs_, started_ and threads_; mutable so that the const started() can lock it.
    mutable std::mutex mutex_;
    std::deque<QVariantMap> runs_;
    std::shared_ptr<Hold> hold_;
    std::deque<std::thread> threads_;
    int started_ = 0;
    bool modelReady_ = true;
    bool helper_ = false;
    std::optional<std::set<std::string>> folders_;
    QVariantList opened_;
    int useLocals_ = 0;
    std::vector<ModelDownload> downloads_;
};

class Setup : public QObject {
    Q_OBJECT
public:
    // The style has to be chosen before any Qt Quick Controls are loaded, and this constructor
    // runs before the test engine exists.
    Setup() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

public Q_SLOTS:
    // Called before the test's QML is loaded, so the import path, both singletons and the icon
    // provider are in place when its imports resolve. The singletons stay owned by harness_, not
    // by the engine.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        harness_ = std::make_unique<Harness>();
        QmlSingleton<AskViewModel>::install(*engine, harness_->view());
        qmlRegisterSingletonInstance("AskTest", 1, 0, "Harness", harness_.get());
        ui::IconImageProvider::install(*engine);
    }
    // Destroys the harness, joining its threads, while the application object still exists, rather
    // than with Setup at the end of main().
    void cleanupTestCase() { harness_.reset(); }

private:
    std::unique_ptr<Harness> harness_;
};

} // namespace

// Supplies main(): it creates Setup, then runs the QML test files under the name ask_panel.
QUICK_TEST_MAIN_WITH_SETUP(ask_panel, Setup)

#include "main.moc"
