#include "meeting/qt/MeetingPageViewModel.h"

#include "../MeetingTestDoubles.h"

#include "sessions/Transcript.h"
#include "summaries/MeetingSummary.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vellumo {
namespace meeting_page_view_model_tests {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "app_tray_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class SilentOutput : public MeetingAudioOutput {
public:
    bool start(const std::vector<TrackSegment>&, std::function<void()>) override { return true; }
    void pause() override {}
    void stop() override {}
    std::optional<double> elapsed() const override { return std::nullopt; }
};

// Panels that answer as the test told them and keep what they were asked.
class ScriptedPanels : public MeetingExportPanels {
public:
    std::optional<std::filesystem::path> chooseSaveFile(const std::string&, const std::string& suggested, const std::string&) override
    {
        suggestedNames.push_back(suggested);
        return saveTo;
    }
    std::optional<std::filesystem::path> chooseFolder(const std::string&, const std::string&) override { return folder; }
    bool confirmReplace(const std::vector<std::string>& names) override
    {
        replaceAsked.insert(replaceAsked.end(), names.begin(), names.end());
        return allowReplace;
    }
    void reveal(const std::filesystem::path& item) override { revealed.push_back(item); }
    void alert(const std::string& title, const std::string&) override { alerts.push_back(title); }

    std::optional<std::filesystem::path> saveTo;
    std::optional<std::filesystem::path> folder;
    bool allowReplace = false;
    std::vector<std::string> suggestedNames, replaceAsked, alerts;
    std::vector<std::filesystem::path> revealed;
};

std::string text(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A finished meeting of three lines with both tracks, in a folder of its own, and a page over
// it whose folder reads run at once on the test's thread.
struct PageWorld {
    std::filesystem::path root;
    std::filesystem::path folder;
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    MeetingPageModel::SummaryDone pendingSummary;
    int summariesAsked = 0;
    int valuableOutputs = 0;
    std::unique_ptr<MeetingPageViewModel> view;

    PageWorld()
    {
        ensureApplication();
        root = std::filesystem::temp_directory_path() / ("meeting-page-" + std::to_string(::getpid()) + "-"
                                                          + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        folder = root / "Sessions" / "2026-03-01 10.00.00";
        std::filesystem::create_directories(folder);
        Transcript transcript;
        transcript.engine = "whisper";
        transcript.createdAt = "2026-03-01T10:00:00Z";
        transcript.segments = {
            {"me", 0, 4000, "Good morning, everyone. Shall we start with the budget?", 0.9f, std::nullopt},
            {"them", 4000, 9000, "Yes. The third quarter came in under plan, mostly because hiring slipped.", 0.9f, std::nullopt},
            {"me", 9000, 15000, "Then let us move the two open roles into October.", 0.9f, std::nullopt}};
        test::writeText(folder / "transcript.json", transcript.encode());
        test::writeText(folder / "meta.json",
                        R"({"start_offset_ms":{"mic":0,"system":250},"started":"2026-03-01T10:00:00Z","duration_seconds":15})");
        test::writeText(folder / "meeting.json", R"({"title":"Budget review"})");
        test::writeSilentTrack(folder / "mic.opus", 15.0, true, true);
        test::writeSilentTrack(folder / "system.opus", 14.0, false, true);

        MeetingPageEnvironment environment;
        environment.support = root;
        environment.deletedFolder = root / "Deleted";
        environment.makeOutput = [] { return std::make_unique<SilentOutput>(); };
        environment.panels = panels;
        environment.background = [](std::function<void()> work) { work(); };
        environment.summarise = [this](const std::filesystem::path&, MeetingPageModel::SummaryDone done) {
            ++summariesAsked;
            pendingSummary = std::move(done);
        };
        environment.onValuableOutputUsed = [this](bool) { ++valuableOutputs; };
        MeetingPageEnvironment::install(std::move(environment));
        view = std::make_unique<MeetingPageViewModel>();
        view->setMeetingPath(QString::fromStdString(folder.string()));
        EXPECT_TRUE(QTest::qWaitFor([this] { return view->loaded(); }, 5000));
        settle();
    }
    ~PageWorld()
    {
        view.reset();
        // The player reads the tracks on Qt's pool; the application, which would wait for them
        // as it goes, outlives every test here.
        QThreadPool::globalInstance()->waitForDone();
        MeetingPageEnvironment::install({});
        std::filesystem::remove_all(root);
    }
    void settle()
    {
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    }
    QAbstractItemModel& lines() { return *view->lines(); }
    QVariant role(int row, const char* name)
    {
        return lines().data(lines().index(row, 0), lines().roleNames().key(name));
    }
    // The lines the timeline lists, by their index in the transcript.
    std::vector<int> listedLines()
    {
        std::vector<int> listed;
        for (int row = 0; row < lines().rowCount(); ++row)
            if (!role(row, "isMarker").toBool()) listed.push_back(role(row, "index").toInt());
        return listed;
    }
};

TEST(MeetingPageViewModel, TheSearchTakesLinesOutAndPutsThemBackWithoutResettingTheTimeline)
{
    PageWorld world;
    ASSERT_TRUE(world.view->hasDocument());
    EXPECT_EQ(world.view->title(), QStringLiteral("Budget review"));
    EXPECT_EQ(world.listedLines(), (std::vector<int>{0, 1, 2}));
    const int rows = world.lines().rowCount();
    QSignalSpy resets(&world.lines(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&world.lines(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&world.lines(), &QAbstractItemModel::rowsInserted);
    QSignalSpy told(world.view.get(), SIGNAL(viewChanged()));

    world.view->setQuery(QStringLiteral("budget"));
    EXPECT_EQ(world.listedLines(), std::vector<int>{0});
    EXPECT_GE(removed.count(), 1);
    EXPECT_GE(told.count(), 1);
    EXPECT_FALSE(world.view->showsNoMatch());
    EXPECT_EQ(world.view->rowOfLine(2), -1) << "a line the search hides has no row";

    world.view->setQuery(QStringLiteral("zebra"));
    EXPECT_TRUE(world.listedLines().empty());
    EXPECT_TRUE(world.view->showsNoMatch());
    EXPECT_FALSE(world.view->noMatchMessage().isEmpty());

    // A citation brings its line back: the search empties and the line is highlighted.
    EXPECT_EQ(world.view->focusCitation(4100, QStringLiteral("them")), 1);
    EXPECT_EQ(world.view->query(), QString());
    EXPECT_EQ(world.listedLines(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(world.lines().rowCount(), rows);
    EXPECT_GE(inserted.count(), 1);
    EXPECT_FALSE(world.view->showsNoMatch());
    EXPECT_FALSE(world.view->isFollowing());
    EXPECT_EQ(world.view->highlightedLine(), 1);
    world.view->clearHighlight(0);
    EXPECT_EQ(world.view->highlightedLine(), 1) << "only its own highlight is cleared";
    world.view->clearHighlight(1);
    EXPECT_EQ(world.view->highlightedLine(), -1);
    EXPECT_EQ(resets.count(), 0);
}

TEST(MeetingPageViewModel, AnEditedLineChangesInPlaceAndIsKeptOnDisk)
{
    PageWorld world;
    const int row = world.view->rowOfLine(1);
    ASSERT_GE(row, 0);
    QSignalSpy changed(&world.lines(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&world.lines(), &QAbstractItemModel::modelReset);

    world.view->editLine(1, QStringLiteral("Yes. The third quarter came in under plan."));
    world.settle();
    ASSERT_GE(changed.count(), 1);
    bool toldOfRow = false;
    for (const auto& call : changed)
        toldOfRow = toldOfRow || (call.at(0).value<QModelIndex>().row() <= row && call.at(1).value<QModelIndex>().row() >= row);
    EXPECT_TRUE(toldOfRow);
    EXPECT_EQ(world.role(row, "text").toString(), QStringLiteral("Yes. The third quarter came in under plan."));
    EXPECT_TRUE(world.role(row, "isEdited").toBool());
    EXPECT_EQ(world.view->lineText(1), QStringLiteral("Yes. The third quarter came in under plan."));
    EXPECT_NE(text(world.folder / "transcript.json").find("hiring slipped"), std::string::npos) << "the machine's text stays";

    world.view->restoreLine(1);
    world.settle();
    EXPECT_FALSE(world.role(row, "isEdited").toBool());
    EXPECT_EQ(world.view->lineText(1), QStringLiteral("Yes. The third quarter came in under plan, mostly because hiring slipped."));
    EXPECT_EQ(resets.count(), 0);
    // Lines past the end name nothing.
    EXPECT_EQ(world.view->lineText(7), QString());
    EXPECT_EQ(world.view->nearestLine(5000), 1);
}

TEST(MeetingPageViewModel, RenamingTellsTheTitleAndARunningJobHoldsTheDeletionBack)
{
    PageWorld world;
    QSignalSpy renaming(world.view.get(), SIGNAL(renameChanged()));
    QSignalSpy titles(world.view.get(), SIGNAL(titleChanged()));
    world.view->beginRename();
    EXPECT_TRUE(world.view->isRenaming());
    world.view->editTitle(QStringLiteral("Budget review, third quarter"));
    world.view->finishRename();
    world.settle();
    EXPECT_FALSE(world.view->isRenaming());
    EXPECT_GE(renaming.count(), 2);
    EXPECT_GE(titles.count(), 1);
    EXPECT_EQ(world.view->title(), QStringLiteral("Budget review, third quarter"));
    EXPECT_NE(text(world.folder / "meeting.json").find("Budget review, third quarter"), std::string::npos);

    // A summary runs on the meeting: deleting it is refused with the reason, and the folder stays.
    QSignalSpy deletion(world.view.get(), SIGNAL(deletionChanged()));
    world.view->setActivity(SessionActivity{"2026-03-01 10.00.00", SessionActivity::Pipeline::summary,
                                            SessionActivity::Stage::summarizingChunk(1, 3), 0.4});
    EXPECT_EQ(world.view->progress().toMap().value("fraction").toDouble(), 0.4);
    world.view->requestDelete();
    EXPECT_TRUE(world.view->isConfirmingDelete());
    world.view->confirmDelete();
    world.settle();
    EXPECT_FALSE(world.view->deletionFailure().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(world.folder));
    EXPECT_GE(deletion.count(), 2);

    // The job ends: the refusal goes, and the page reads the folder again.
    world.view->setActivity(std::nullopt);
    EXPECT_TRUE(world.view->deletionFailure().isEmpty());
    EXPECT_TRUE(world.view->progress().toMap().isEmpty());
}

TEST(MeetingPageViewModel, ADamagedDetailsFileIsToldAndReplacedOnlyWhenTheReaderAsks)
{
    PageWorld world;
    test::writeText(world.folder / "meeting.json", "{ damaged");
    QSignalSpy failures(world.view.get(), SIGNAL(failureChanged()));
    world.view->beginRename();
    world.view->editTitle(QStringLiteral("Budget, again"));
    world.view->finishRename();
    world.settle();
    EXPECT_GE(failures.count(), 1);
    EXPECT_FALSE(world.view->failureTitle().isEmpty());
    EXPECT_FALSE(world.view->failureText().isEmpty());
    EXPECT_TRUE(world.view->failureCanRecover());
    EXPECT_EQ(text(world.folder / "meeting.json"), "{ damaged") << "a file that could not be read is not written over";

    world.view->recover();
    world.settle();
    EXPECT_TRUE(world.view->failureTitle().isEmpty());
    EXPECT_FALSE(world.view->failureCanRecover());
    EXPECT_NE(text(world.folder / "meeting.json").find("Budget, again"), std::string::npos);
}

TEST(MeetingPageViewModel, AskingForASummaryShowsItRunningThenItsFailureWithTheWayOut)
{
    PageWorld world;
    auto summary = [&] { return world.view->summary().toMap(); };
    EXPECT_EQ(summary().value("kind").toString(), QStringLiteral("absent"));
    EXPECT_EQ(summary().value("action").toString(), QStringLiteral("summarise"));

    world.view->runSummaryAction(QStringLiteral("summarise"));
    EXPECT_EQ(world.summariesAsked, 1);
    EXPECT_EQ(summary().value("kind").toString(), QStringLiteral("running"));
    EXPECT_EQ(summary().value("action").toString(), QString());

    ASSERT_TRUE(world.pendingSummary);
    auto done = std::move(world.pendingSummary);
    done(std::nullopt, SummaryPresentation::Unavailability::simple(SummaryPresentation::Unavailability::Simple::modelNotDownloaded));
    world.settle();
    EXPECT_EQ(summary().value("kind").toString(), QStringLiteral("failed"));
    EXPECT_EQ(summary().value("tone").toString(), QStringLiteral("error"));
    EXPECT_FALSE(summary().value("message").toString().isEmpty());
    EXPECT_FALSE(summary().value("action").toString().isEmpty());
}

TEST(MeetingPageViewModel, ExportsWriteOnlyWhereTheReaderChoseAndNeverOverAFileWithoutAsking)
{
    PageWorld world;
    // Cancelled panels write nothing.
    EXPECT_FALSE(world.view->exportTranscript(TranscriptFormat::text));
    ASSERT_EQ(world.panels->suggestedNames.size(), 1u);
    EXPECT_EQ(world.panels->suggestedNames.front().rfind("Budget review 2026-", 0), 0u) << world.panels->suggestedNames.front();
    EXPECT_EQ(world.valuableOutputs, 0);

    const auto out = world.root / "out";
    std::filesystem::create_directories(out);
    world.panels->saveTo = out / "budget.txt";
    EXPECT_TRUE(world.view->exportTranscript(TranscriptFormat::text));
    EXPECT_NE(text(out / "budget.txt").find("hiring slipped"), std::string::npos);
    EXPECT_EQ(world.valuableOutputs, 1);

    // A track of the same name is there already: the reader says no, and it stays as it was.
    test::writeText(out / "mic.opus", "the reader's own file");
    world.panels->folder = out;
    EXPECT_FALSE(world.view->exportAudio());
    EXPECT_EQ(world.panels->replaceAsked, std::vector<std::string>{"mic.opus"});
    EXPECT_EQ(text(out / "mic.opus"), "the reader's own file");
    EXPECT_FALSE(std::filesystem::exists(out / "system.opus"));

    world.panels->allowReplace = true;
    EXPECT_TRUE(world.view->exportAudio());
    EXPECT_EQ(std::filesystem::file_size(out / "mic.opus"), std::filesystem::file_size(world.folder / "mic.opus"));
    EXPECT_TRUE(std::filesystem::exists(out / "system.opus"));
    EXPECT_FALSE(std::filesystem::exists(out / "mic.opus.partial"));
    EXPECT_EQ(world.panels->revealed.size(), 1u);

    // A folder that cannot be written: the reader is told, and no partial file is left.
    world.panels->folder = world.root / "no such folder";
    EXPECT_FALSE(world.view->exportAudio());
    EXPECT_EQ(world.panels->alerts.size(), 1u);
}

} // namespace meeting_page_view_model_tests
} // namespace vellumo
