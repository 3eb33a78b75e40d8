/*
 * Runs the introduction's download rows against a real ModelDownloads hub whose catalogs are
 * replaced by stubs. The model asks the hub for each row's files, watches the transfer, and
 * measures the disk in a follow-up once it has failed. Transfers may end on other threads, but
 * their results are posted to a queue that moves only when the test runs it, so the test decides
 * when the model hears of them. The tests therefore wait with runUntil or settled before checking
 * an outcome, and read analytics only after a flush.
 */
#include "downloads/DownloadFailure.h"
#include "OnboardingDownloadsModel.h"
#include "QueueMainThread.h"

#include "RecordingAnalyticsSink.h"
#include "Strings.h"
#include "TestSupport.h"
#include "analytics/Analytics.h"
#include "language/ModelDownloads.h"
#include "models/ModelSize.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vellumo {
namespace {

using DownloadRow = OnboardingDownloadsModel::Row;
using FileState = OnboardingDownloadsModel::FileState;

// The introduction's downloads over a hub whose catalogs keep no files. The hub's and the
// model's main-thread work waits in a queue the test runs.
class OnboardingDownloadsModelTest : public ::testing::Test {
protected:
    // A sink is installed at once, since these tests count events and do not deal with consent.
    // The engine setting decides the speech row's model, so it is fixed here for the sizes and
    // names expected below.
    OnboardingDownloadsModelTest()
    {
        Analytics::install({analytics});
        defaults.set(Settings::Key::transcriptionEngine, std::string("parakeet-streaming"));
    }
    // Held transfers are let go first, then the queue is run until no row is watched or has a
    // follow-up, so no posted work is left to reach a destroyed model. The model goes before the
    // hub because it refers to it. A test that built nothing skips the wait.
    ~OnboardingDownloadsModelTest() override
    {
        releaseDownloads = true;
        if (model) {
            main.runUntil([&] {
                for (DownloadRow row : OnboardingDownloadsModel::allRows)
                    if (model->isWatching(row) || model->hasFollowUp(row)) return false;
                return true;
            });
        }
        model.reset();
        downloads.reset();
        Analytics::reset();
    }

    // The hub and the model post to the same queue, so their work runs in one order on the test's
    // thread. Memory and busy are read through callbacks, so a test can change either after
    // building.
    void build(ModelCatalogs catalogs)
    {
        downloads = std::make_unique<ModelDownloads>(std::move(catalogs),
                                                     [this](std::function<void()> work) { main.post(std::move(work)); });
        OnboardingDownloadsModel::Dependencies dependencies;
        dependencies.defaults = &defaults;
        dependencies.physicalMemory = [this] { return memory; };
        dependencies.postToMain = [this](std::function<void()> work) { main.post(std::move(work)); };
        dependencies.clock = &clock;
        // Fixed to the locale that sizeOf uses, so the size labels match on a machine with any
        // language.
        dependencies.locale = "en-US";
        model = std::make_unique<OnboardingDownloadsModel>(*downloads, [this] { return busy.load(); },
                                                           std::move(dependencies));
    }
    // Downloads that wait until the test lets them finish (or the hub cancels them).
    ModelCatalogs heldCatalogs(std::exception_ptr failure = nullptr)
    {
        // The transfer polls every millisecond and ends on release or when the hub asks it to
        // stop. Without the check for the stop, a cancelled transfer would hang until the release.
        return ModelCatalogs::stub(failure, [this](std::stop_token stop) {
            while (!releaseDownloads && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    // Waits for the hub as well as the model: a row that was dropped is no longer watched, though
    // its transfer may still be on its way out.
    bool settled()
    {
        return main.runUntil([&] {
            for (DownloadRow row : OnboardingDownloadsModel::allRows) {
                if (model->isWatching(row) || model->hasFollowUp(row) || downloads->isDownloading(model->modelKey(row)))
                    return false;
            }
            return true;
        });
    }
    std::vector<std::string> eventNames()
    {
        // The flush makes the sink complete before its names are read.
        Analytics::flush();
        return analytics->names();
    }
    // Uses the same label function and locale as the model, so the tests compare amounts and not a
    // way of writing them.
    std::string sizeOf(std::int64_t bytes) { return ModelSize::label(bytes, "en-US"); }

    test::TempDir dir;
    SettingsStore defaults{dir / "settings.json"};
    test::QueueMainThread main;
    ManualClock clock;
    std::atomic<bool> busy{false};
    // Atomic because the transfers read it away from the test's thread.
    std::atomic<bool> releaseDownloads{false};
    // 8 GiB, the amount for which the tests expect the summaries model of 3,000,000,000 bytes.
    std::uint64_t memory = 8ull << 30;
    std::shared_ptr<test::RecordingAnalyticsSink> analytics = std::make_shared<test::RecordingAnalyticsSink>();
    std::unique_ptr<ModelDownloads> downloads;
    std::unique_ptr<OnboardingDownloadsModel> model;
};

// Speech and search are needed whatever the user chose; speakers and summaries come and go with
// their opt-ins. A row that goes gives up its hold in the hub, and the hub cancels a transfer that
// nobody holds.
TEST_F(OnboardingDownloadsModelTest, RowsFollowTheOptInsAndADroppedRowIsReleasedWithoutAnOutcome)
{
    build(heldCatalogs());
    struct Case {
        bool speakers, summaries;
        std::vector<DownloadRow> rows;
    };
    // The three calls run on the same model, so each one changes the rows of the one before: the
    // second adds two rows and the third takes speakers away again.
    for (const auto& c : std::vector<Case>{{false, false, {DownloadRow::speech, DownloadRow::search}},
                                           {true, true, {DownloadRow::speech, DownloadRow::speakers, DownloadRow::summaries, DownloadRow::search}},
                                           {false, true, {DownloadRow::speech, DownloadRow::summaries, DownloadRow::search}}}) {
        model->startDownloads(c.speakers, c.summaries);
        EXPECT_EQ(model->rows(), c.rows);
    }
    for (DownloadRow row : {DownloadRow::speech, DownloadRow::summaries, DownloadRow::search}) {
        EXPECT_TRUE(model->isWatching(row));
        // The hold is what keeps the hub from cancelling the row's transfer.
        EXPECT_TRUE(downloads->isHeld(model->modelKey(row)));
    }
    EXPECT_FALSE(downloads->isHeld(ModelKey::diarizer())) << "the speakers row was dropped by the third call";

    model->startDownloads(false, false);
    EXPECT_FALSE(model->isWatching(DownloadRow::summaries));
    EXPECT_FALSE(downloads->isHeld(model->modelKey(DownloadRow::summaries)));
    // The release has not been given yet, so only the hub's stop request can have ended this
    // transfer.
    ASSERT_TRUE(main.runUntil([&] { return !downloads->isDownloading(model->modelKey(DownloadRow::summaries)); }))
        << "the hub cancels a download nobody wants";
    releaseDownloads = true;
    ASSERT_TRUE(settled());
    auto names = eventNames();
    // The first call starts speech and search and the second adds speakers and summaries, which
    // makes four. Calling again for a row already under way starts nothing new.
    EXPECT_EQ(std::count(names.begin(), names.end(), "onboarding.models_download_started"), 4);
    EXPECT_EQ(std::count(names.begin(), names.end(), "onboarding.models_download_finished"), 2)
        << "the two dropped rows record no outcome";
    // The dropped row falls back to its estimate, with nothing left over from the cancelled
    // transfer.
    EXPECT_EQ(model->rowState(DownloadRow::summaries).state, (FileState{FileState::NotDownloaded{sizeOf(3'000'000'000)}}));
}

// Pausing stops the row's transfer in the hub without an outcome; a second pass of the
// introduction leaves it paused, and only its button takes it up again.
TEST_F(OnboardingDownloadsModelTest, APausedRowRecordsNoOutcomeAndWaitsForItsResume)
{
    build(heldCatalogs());
    model->startDownloads(false, false);
    const ModelKey speech = model->modelKey(DownloadRow::speech);
    ASSERT_TRUE(model->isWatching(DownloadRow::speech));

    model->pause(DownloadRow::speech);
    EXPECT_TRUE(downloads->isPaused(speech));
    EXPECT_TRUE(downloads->isHeld(speech)) << "the row keeps its hold through the pause";
    // Whatever the stopped transfer posts is run: it must not end the row.
    while (main.waitForWork(std::chrono::milliseconds(100))) main.runPending();
    EXPECT_TRUE(model->isWatching(DownloadRow::speech)) << "the watch waits through the pause";
    // The paused value is what tells a pause from a failure: the transfer has stopped in both, but
    // here no error may appear.
    const auto paused = model->rowState(DownloadRow::speech);
    ASSERT_TRUE(paused.paused.has_value());
    EXPECT_FALSE(paused.error.has_value()) << "a pause is no failure";
    EXPECT_FALSE(paused.bytesPerSecond.has_value()) << "a paused row has no speed";

    model->startDownloads(false, false);
    EXPECT_TRUE(downloads->isPaused(speech)) << "coming back to the screen does not resume a paused row";
    model->pause(DownloadRow::speech); // pausing what is paused changes nothing
    EXPECT_TRUE(model->rowState(DownloadRow::speech).paused.has_value());

    // The same call serves as start, retry and resume; on a paused row it continues the watch that
    // is already there.
    model->download(DownloadRow::speech);
    EXPECT_FALSE(downloads->isPaused(speech));
    EXPECT_FALSE(model->rowState(DownloadRow::speech).paused.has_value());
    releaseDownloads = true;
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->rowState(DownloadRow::speech).state, (FileState{FileState::Ready{sizeOf(480'000'000)}}));
    auto names = eventNames();
    // One start each for speech and search. The resume adds none, so starts and finishes still
    // match.
    EXPECT_EQ(std::count(names.begin(), names.end(), "onboarding.models_download_started"), 2)
        << "a resume is no new start";
    EXPECT_EQ(std::count(names.begin(), names.end(), "onboarding.models_download_finished"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "models.download_failed"), 0);
}

// While the pipeline is busy the rows are listed but nothing is fetched, and each gives the reason
// instead. When it is free again the reason goes, but the start is left to the row's button.
TEST_F(OnboardingDownloadsModelTest, WhileBusyRowsShowWhyTheyWaitAndStartOnlyFromTheirButtons)
{
    build(ModelCatalogs::stub());
    // Set before the first call, so the rows appear without having been started.
    busy = true;
    model->startDownloads(false, false);
    EXPECT_EQ(model->rows(), (std::vector<DownloadRow>{DownloadRow::speech, DownloadRow::search}));
    const auto blocked = Strings::localized("onboarding.download.blocked", "");
    for (DownloadRow row : model->rows()) {
        EXPECT_FALSE(model->isWatching(row));
        auto state = model->rowState(row);
        EXPECT_EQ(state.blockedReason, blocked);
        EXPECT_EQ(state.error, std::nullopt);
        // A row that was not started shows the estimate as its size, since there is nothing on the
        // disk to measure.
        EXPECT_EQ(state.state, FileState{FileState::NotDownloaded{sizeOf(model->estimatedBytes(row))}});
    }
    EXPECT_EQ(model->rowState(DownloadRow::speakers).blockedReason, std::nullopt) << "a row not shown is never blocked";
    model->download(DownloadRow::speech);
    EXPECT_FALSE(model->isWatching(DownloadRow::speech));

    busy = false;
    // Runs whatever is queued, so that a start made by itself would show in the check below.
    main.runPending();
    EXPECT_EQ(model->rowState(DownloadRow::speech).blockedReason, std::nullopt);
    EXPECT_FALSE(model->isWatching(DownloadRow::speech)) << "nothing starts by itself once the pipeline is free";
    model->download(DownloadRow::speech);
    // Without the opt-in the speakers row is not on the screen, and a request for it must be
    // ignored.
    model->download(DownloadRow::speakers);
    EXPECT_TRUE(model->isWatching(DownloadRow::speech));
    EXPECT_FALSE(model->isWatching(DownloadRow::speakers)) << "not a row of the screen";
    ASSERT_TRUE(settled());

    // A finished download shows ready with the estimate; its button does nothing more.
    EXPECT_EQ(model->rowState(DownloadRow::speech).state, FileState{FileState::Ready{sizeOf(480'000'000)}});
    model->download(DownloadRow::speech);
    EXPECT_FALSE(model->isWatching(DownloadRow::speech));
    // Only speech appears. Search was blocked and its button was not pressed, and the second press
    // on the finished speech row recorded nothing.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"onboarding.models_download_started",
                                                      "onboarding.models_download_finished"}));
    Analytics::flush();
    EXPECT_EQ(analytics->records()[1].properties.at("outcome").tokenValue().rawValue, "ok");
}

// A failed row stays failed until the user presses its button or comes back to the screen. The
// button tries that one row again, while coming back tries them all, and neither works while the
// pipeline is busy.
TEST_F(OnboardingDownloadsModelTest, AFailedDownloadShowsItsErrorAndWhatItLeftAndStartsAgainFromItsButtonOrOnComingBack)
{
    // The stub throws this in each transfer, so every attempt in this test fails.
    build(ModelCatalogs::stub(std::make_exception_ptr(std::runtime_error("network down"))));
    model->startDownloads(false, false);
    ASSERT_TRUE(settled());
    // Why, in the hub's words: never the transfer's own text ("network down").
    const auto failed = Strings::format("onboarding.download.failedBecause", "",
                                        {DownloadFailure::words(DownloadFailure::Kind::other)});
    auto speech = model->rowState(DownloadRow::speech);
    EXPECT_EQ(speech.error, failed);
    EXPECT_EQ(speech.error->find("network down"), std::string::npos);
    EXPECT_EQ(speech.state, FileState{FileState::NotDownloaded{sizeOf(480'000'000)}});
    EXPECT_TRUE(model->diskState().at(DownloadRow::speech).isAbsent()) << "the follow-up measured the disk";

    Analytics::flush();
    std::vector<std::string> failedModels;
    for (const auto& record : analytics->records()) {
        if (record.name == "onboarding.models_download_finished") {
            EXPECT_EQ(record.properties.at("outcome").tokenValue().rawValue, "failed");
        }
        if (record.name == "models.download_failed") {
            failedModels.push_back(record.properties.at("model").tokenValue().rawValue);
        }
    }
    // The two transfers may end in either order, so the names are sorted before they are compared.
    std::sort(failedModels.begin(), failedModels.end());
    EXPECT_EQ(failedModels, (std::vector<std::string>{"embeddinggemma-300m-4bit-mlx", "parakeet-streaming"}));

    main.runPending();
    EXPECT_FALSE(model->isWatching(DownloadRow::speech)) << "a failed row is not tried again by itself";
    busy = true;
    EXPECT_EQ(model->rowState(DownloadRow::speech).error, std::nullopt) << "while busy the reason replaces the error";
    model->startDownloads(false, false);
    EXPECT_FALSE(model->isWatching(DownloadRow::speech)) << "nothing starts while busy, not even a retry";
    busy = false;
    model->download(DownloadRow::speech);
    EXPECT_TRUE(model->isWatching(DownloadRow::speech));
    EXPECT_FALSE(model->isWatching(DownloadRow::search)) << "a row's button retries that row only";
    EXPECT_EQ(model->rowState(DownloadRow::speech).error, std::nullopt) << "a retry clears the error";
    // The retry fails as well, and the same error has to come back after it had been cleared.
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->rowState(DownloadRow::speech).error, failed);

    // Back from the screen and forward again: every failed row is tried again.
    model->startDownloads(false, false);
    for (DownloadRow row : model->rows()) {
        EXPECT_TRUE(model->isWatching(row)) << OnboardingDownloadsModel::rawValue(row);
        EXPECT_EQ(model->rowState(row).error, std::nullopt) << OnboardingDownloadsModel::rawValue(row);
    }
    ASSERT_TRUE(settled());
    auto names = eventNames();
    // Two starts on the first visit, one from the speech button and two on coming back make five.
    // Each of them failed, so the failures also come to five.
    EXPECT_EQ(std::count(names.begin(), names.end(), "onboarding.models_download_started"), 5);
    EXPECT_EQ(std::count(names.begin(), names.end(), "models.download_failed"), 5);
}

TEST_F(OnboardingDownloadsModelTest, AFollowUpReplacedByARetryWritesNothing)
{
    // Every look at the disk finds a little more of an incomplete copy.
    auto looks = std::make_shared<std::atomic<int>>(0);
    // The counter goes up with every look, giving 100, 200, 300 bytes and so on, so two
    // measurements can be told apart. It is shared with the lambda, which keeps it alive inside
    // the hub, and atomic because a look may happen on another thread.
    ModelCatalogs catalogs;
    catalogs.state = [looks](const ModelKey&) { return ModelState::incomplete(100 * ++*looks, "weights"); };
    catalogs.download = [](const ModelKey&, const ModelProgressHandler&, std::stop_token) {
        throw std::runtime_error("cut off");
    };
    build(std::move(catalogs));
    std::vector<ModelState> seen;
    // Keeps a speech state only if it differs from the one before, so a notice caused by the
    // search row does not count as a second measurement.
    model->diskState.observe([&](const std::map<DownloadRow, ModelState>& states) {
        auto found = states.find(DownloadRow::speech);
        if (found != states.end() && (seen.empty() || !(seen.back() == found->second))) seen.push_back(found->second);
    });
    model->startDownloads(false, false);
    // Stops as soon as the follow-up is pending and before its result is taken in, which is the
    // moment the retry has to come between.
    ASSERT_TRUE(main.runUntil([&] { return model->hasFollowUp(DownloadRow::speech); }));
    model->download(DownloadRow::speech); // the retry replaces the pending follow-up
    EXPECT_FALSE(model->hasFollowUp(DownloadRow::speech));
    ASSERT_TRUE(settled());

    // A result stored by the replaced follow-up would carry another byte count and make this two.
    ASSERT_EQ(seen.size(), 1u) << "only the newest follow-up's measurement is stored";
    const auto* incomplete = std::get_if<ModelState::Incomplete>(&seen[0].value);
    ASSERT_NE(incomplete, nullptr);
    // The byte count is taken from the observed state, because the search row's looks raise the
    // same counter and the exact number depends on their order.
    const FileState shown{FileState::Incomplete{sizeOf(incomplete->bytesOnDisk), "weights"}};
    EXPECT_EQ(model->rowState(DownloadRow::speech).state, shown);
}

// The hub may be fetching a model for someone else. The row then shows the hub's progress without
// a watch of its own, and being busy does not block it, since there is nothing left to start.
TEST_F(OnboardingDownloadsModelTest, ARowTheHubAlreadyFetchesIsWatchedThereAndNeverBlocked)
{
    build(heldCatalogs());
    // Asks the hub directly, past the model, as another part of the application would.
    auto elsewhere = downloads->ensure(ModelKey::speech(TranscriptionEngineKind::parakeet));
    ASSERT_TRUE(main.runUntil([&] { return downloads->isDownloading(ModelKey::speech(TranscriptionEngineKind::parakeet)); }));
    // The first call lists the rows while nothing may start. The second is made when free, so a
    // speech row that stays unwatched was left alone because of the running transfer and not
    // because of the pipeline.
    busy = true;
    model->startDownloads(false, false);
    busy = false;
    model->startDownloads(false, false);
    EXPECT_FALSE(model->isWatching(DownloadRow::speech)) << "not started a second time";
    // Busy again, which would block a row that still had to be started.
    busy = true;
    auto speech = model->rowState(DownloadRow::speech);
    EXPECT_EQ(speech.blockedReason, std::nullopt);
    EXPECT_FALSE(std::holds_alternative<FileState::NotDownloaded>(speech.state.value)) << "it shows the hub's progress";
    busy = false;
    releaseDownloads = true;
    ASSERT_TRUE(settled());
    // Taken only after the release, since the held transfer cannot finish earlier.
    elsewhere.get();
}

// The same model answers for all three cases, so the engine and the memory have to be read at each
// question and not kept from the time it was built.
TEST_F(OnboardingDownloadsModelTest, TheEstimatesFollowTheEngineSettingAndTheComputersMemory)
{
    build(ModelCatalogs::stub());
    struct Case {
        const char* engine;
        std::uint64_t memory;
        std::int64_t speech, summaries;
    };
    // The engine decides the speech size and the memory the summaries size: 4 and 8 GiB both give
    // 3,000,000,000 bytes, while 32 GiB gives 6,800,000,000.
    for (const auto& c : std::vector<Case>{{"parakeet-streaming", 8ull << 30, 480'000'000, 3'000'000'000},
                                           {"whisper-cpp", 32ull << 30, 1'100'000'000, 6'800'000'000},
                                           {"whisper-cpp-f16", 4ull << 30, 3'100'000'000, 3'000'000'000}}) {
        defaults.set(Settings::Key::transcriptionEngine, std::string(c.engine));
        memory = c.memory;
        EXPECT_EQ(model->estimatedBytes(DownloadRow::speech), c.speech) << c.engine;
        EXPECT_EQ(model->estimatedBytes(DownloadRow::summaries), c.summaries) << c.memory;
        EXPECT_EQ(model->rowState(DownloadRow::summaries).size, sizeOf(c.summaries));
    }
    EXPECT_EQ(model->estimatedBytes(DownloadRow::speakers), 21'827'584);
    EXPECT_EQ(model->estimatedBytes(DownloadRow::search), 207'839'232);
    EXPECT_EQ(model->rowState(DownloadRow::search).icon, "search");
}

} // namespace
} // namespace vellumo
