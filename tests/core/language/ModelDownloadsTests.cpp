/*
 * Drives the download hub through catalogs whose downloads stay open until the test ends them,
 * with a serial executor playing the main thread. Two things keep a download going in these tests:
 * a future from ensure or ensureAll, and a hold taken on the main thread. The hub's tables are
 * read inside jobs on that executor, and a test polls them before it takes a step that depends on
 * a waiter or a report having arrived. The last tests leave the hub out and check the stub
 * catalogs and the folders of the real ones.
 */
#include "ScriptedCatalogs.h"

#include "language/ModelDownloads.h"
#include "models/ModelDownloadCopy.h"
#include "transcription/OfflineSpeakerDiarizer.h"
#include "transcription/ParakeetModelCatalog.h"
#include "transcription/TranscriptionEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::MainThread;
using vellumo::test::ScriptedCatalogs;

namespace {

const ModelKey diarizer = ModelKey::diarizer();
const ModelKey language = ModelKey::language(LanguageModelKind::qwen3_5_4b);
const ModelKey speech = ModelKey::speech(TranscriptionEngineKind::whisperF16);

template <typename T>
bool isPending(std::future<T>& future)
{
    return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout;
}

// Blocks until the future settles and uses it up, so it can be called once per future. A normal
// result and any other exception both give false.
template <typename T>
bool endsWithCancellation(std::future<T>& future)
{
    try {
        future.get();
    } catch (const DownloadCancelled&) {
        return true;
    } catch (...) {
    }
    return false;
}

struct Hub {
    MainThread main;
    ScriptedCatalogs scripted;
    // Initialised last because it takes functions from the two members above, and those functions
    // point back at them.
    std::unique_ptr<ModelDownloads> hub = std::make_unique<ModelDownloads>(scripted.catalogs(), main.poster());
    ~Hub()
    {
        // Destroys the hub on the main thread while the executor and catalogs still exist. Left to
        // member destruction, it would go on the test's thread.
        main.run([&] { hub.reset(); });
    }
    bool downloading(const ModelKey& key)
    {
        return main.run([&] { return hub->isDownloading(key); });
    }
    std::int64_t waiters(const ModelKey& key)
    {
        return main.run([&] { return hub->waiterCount(key); });
    }
};

} // namespace

TEST(ModelDownloads, AReadyModelNeedsNoDownload)
{
    Hub h;
    h.scripted.markReady(diarizer);
    int changes = 0;
    h.main.run([&] { h.hub->observe([&] { ++changes; }); });
    h.hub->ensure(diarizer).get();
    EXPECT_EQ(h.scripted.count(), 0u);
    EXPECT_EQ(changes, 0) << "no waiter, no progress entry";
    EXPECT_TRUE(h.hub->state(diarizer).get().isReady());
    // An empty list has to settle by itself, since no download will ever end to settle it.
    h.hub->ensureAll({}).get();

    // A hold of a present model shows the preparing entry until the quick download ends.
    std::vector<std::vector<ModelDownload>> seen;
    // The hold and the first look at the list share one job. The executor is serial, so nothing
    // posted by the quick download can run in between and remove the entry.
    h.main.run([&] {
        h.hub->observe([&] { seen.push_back(h.hub->downloads()); });
        h.hub->hold(diarizer);
        // A failed ASSERT leaves only this lambda, but that is enough to guard the indexed reads
        // below.
        ASSERT_EQ(h.hub->downloads().size(), 1u);
        EXPECT_EQ(h.hub->downloads()[0].detail, ModelDownloadCopy::preparing());
        EXPECT_EQ(h.hub->downloads()[0].fraction, 0.0);
    });
    ASSERT_TRUE(h.main.until([&] { return !h.hub->isDownloading(diarizer); }));
    EXPECT_FALSE(h.main.run([&] { return h.hub->isHeld(diarizer); }));
    EXPECT_EQ(h.scripted.count(), 0u) << "the operation looked again and found the model ready";
}

TEST(ModelDownloads, WaitersShareOneDownloadAndItsOutcome)
{
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        Hub h;
        auto first = h.hub->ensure(language);
        auto second = h.hub->ensure(language);
        ASSERT_TRUE(h.scripted.waitForDownloads(1));
        // Both requests must be recorded before the download is ended. A second one arriving after
        // a failure would start a download that nobody finishes.
        ASSERT_TRUE(h.main.until([&] { return h.hub->waiterCount(language) == 2; }));
        // A download is counted before it sends its "half" report, so the report needs a wait of
        // its own.
        ASSERT_TRUE(h.main.until([&] { return !h.hub->downloads().empty() && h.hub->downloads()[0].detail == "half"; }));
        EXPECT_EQ(h.scripted.count(), 1u);
        // Taken while the download runs, so that the check below can show the hold going away
        // without a release.
        h.main.run([&] { h.hub->hold(language); });
        h.scripted.finish(0, fails ? std::make_exception_ptr(std::runtime_error("digest mismatch")) : nullptr);
        // Futures can't be copied, so the list holds pointers to them.
        for (auto* future : {&first, &second}) {
            if (!fails) {
                EXPECT_NO_THROW(future->get());
            } else {
                try {
                    future->get();
                    // Reached only when get returns normally although the download failed.
                    ADD_FAILURE();
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "digest mismatch");
                }
            }
        }
        // Read without polling: once the futures have settled, the clearing must be done or
        // already queued ahead of this job.
        h.main.run([&] {
            EXPECT_TRUE(h.hub->downloads().empty());
            EXPECT_FALSE(h.hub->isHeld(language)) << "a hold ends with its download";
            EXPECT_EQ(h.hub->waiterCount(language), 0);
        });
        EXPECT_EQ(h.scripted.count(), 1u);
    }
}

TEST(ModelDownloads, ReleasingTheLastHoldCancelsAtOnce)
{
    Hub h;
    h.main.run([&] { h.hub->hold(diarizer); });
    // Released any earlier, the download might not have begun, and there would be no entry 0 to
    // inspect.
    ASSERT_TRUE(h.scripted.waitForDownloads(1));
    // Release and check sit in one job, so the entry has to vanish within release itself, not when
    // the download's thread notices the stop.
    h.main.run([&] {
        h.hub->release(diarizer);
        EXPECT_FALSE(h.hub->isDownloading(diarizer));
    });
    ASSERT_TRUE(h.scripted.waitForEnd(0));
    // The script sets stopped and ended under one lock, so the value is final once waitForEnd has
    // returned.
    EXPECT_TRUE(h.scripted.download(0).stopped);
    // A late report or completion of the cancelled download never brings the entry back.
    h.main.run([] {});
    EXPECT_FALSE(h.downloading(diarizer));
    // Releasing again, or a key never held, changes nothing.
    h.main.run([&] {
        h.hub->release(diarizer);
        h.hub->release(speech);
    });
}

TEST(ModelDownloads, AWaiterKeepsTheDownloadWhenTheHoldGoes)
{
    Hub h;
    h.main.run([&] { h.hub->hold(speech); });
    auto waiter = h.hub->ensure(speech);
    // The release below must find this waiter in the table. Without one, the hold would be the
    // last reason to keep the download, and releasing it would cancel.
    ASSERT_TRUE(h.main.until([&] { return h.hub->waiterCount(speech) == 1; }));
    h.main.run([&] { h.hub->release(speech); });
    EXPECT_TRUE(h.downloading(speech));
    ASSERT_TRUE(h.scripted.waitForDownloads(1));
    h.scripted.finish(0);
    EXPECT_NO_THROW(waiter.get());
    EXPECT_EQ(h.scripted.count(), 1u) << "the held download was joined, not restarted";
}

TEST(ModelDownloads, ACancelledWaiterLeavesAHeldDownloadRunning)
{
    Hub h;
    h.main.run([&] { h.hub->hold(language); });
    std::stop_source stop;
    auto cancelled = h.hub->ensure(language, stop.get_token());
    ASSERT_TRUE(h.main.until([&] { return h.hub->waiterCount(language) == 1; }));
    stop.request_stop();
    EXPECT_TRUE(endsWithCancellation(cancelled));
    // Only the waiter is gone; the hold alone now keeps the download alive.
    EXPECT_EQ(h.waiters(language), 0);
    EXPECT_TRUE(h.downloading(language));

    // Joins the download that outlived the cancelled waiter, which is why the count is still 1 at
    // the end.
    auto later = h.hub->ensure(language);
    ASSERT_TRUE(h.main.until([&] { return h.hub->waiterCount(language) == 1; }));
    ASSERT_TRUE(h.scripted.waitForDownloads(1));
    h.scripted.finish(0);
    EXPECT_NO_THROW(later.get());
    EXPECT_EQ(h.scripted.count(), 1u);
}

TEST(ModelDownloads, TheLastWaiterCancelledCancelsAndTheNextDownloadWaitsForIt)
{
    Hub h;
    std::stop_source stop;
    auto only = h.hub->ensure(diarizer, stop.get_token());
    ASSERT_TRUE(h.scripted.waitForDownloads(1));
    stop.request_stop();
    EXPECT_TRUE(endsWithCancellation(only));
    // Asked for while the cancelled download may still be winding down, which is the case this
    // test is after.
    auto again = h.hub->ensure(diarizer);
    // The count includes the cancelled download, so the new one has index 1.
    ASSERT_TRUE(h.scripted.waitForDownloads(2));
    EXPECT_TRUE(h.scripted.download(0).stopped);
    // The script sets this flag when a download begins while another of the same key has not
    // ended.
    EXPECT_FALSE(h.scripted.download(1).overlapped) << "the new download began before the cancelled one ended";
    h.scripted.finish(1);
    EXPECT_NO_THROW(again.get());
    EXPECT_FALSE(h.downloading(diarizer));
}

TEST(ModelDownloads, ACallerStoppedBeforeItWaitsRecordsNothing)
{
    Hub h;
    std::stop_source stop;
    stop.request_stop();
    auto future = h.hub->ensure(diarizer, stop.get_token());
    EXPECT_TRUE(endsWithCancellation(future));
    EXPECT_FALSE(h.downloading(diarizer));
    EXPECT_EQ(h.scripted.count(), 0u);
}

// Quitting waits for these futures on the main thread, so a stop must settle them without it:
// whether the waiter was already recorded or its request never reached the main thread.
TEST(ModelDownloads, AStopSettlesTheWaitWhileTheMainThreadIsBusy)
{
    struct Case {
        const char* what;
        bool all;
        // True puts the waiter in the table before the main thread is blocked; false leaves its
        // request queued behind the blocking job.
        bool recordedFirst;
    };
    const std::vector<Case> cases = {
        {"ensure, recorded waiter", false, true},
        {"ensure, request still queued", false, false},
        {"ensureAll, recorded waiter", true, true},
        {"ensureAll, request still queued", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Hub h;
        std::stop_source stop;
        auto ask = [&] { return c.all ? h.hub->ensureAll({diarizer}, stop.get_token()) : h.hub->ensure(diarizer, stop.get_token()); };
        std::future<void> waiting;
        if (c.recordedFirst) {
            waiting = ask();
            ASSERT_TRUE(h.scripted.waitForDownloads(1));
            ASSERT_TRUE(h.main.until([&] { return h.hub->waiterCount(diarizer) == 1; }));
        }
        // The main thread is taken, as it is while it tears the application down.
        std::promise<void> release;
        // Shared because the posted job is kept in a std::function, which needs a copyable
        // callable, and a plain future can only be moved.
        auto released = release.get_future().share();
        std::promise<void> taken;
        h.main.executor.post([released, &taken] {
            taken.set_value();
            released.wait();
        });
        // Only when the job has started is the main thread surely busy. The wait also keeps the
        // promise alive for the job that refers to it.
        taken.get_future().wait();
        if (!c.recordedFirst) waiting = ask();

        stop.request_stop();
        // Generous limit: a guard against a hang, not a measure of speed.
        const bool settled = waiting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Must come before the ASSERT: leaving the loop body destroys the Hub, whose destructor
        // waits for the main thread and would hang while the job still blocks it.
        release.set_value();
        ASSERT_TRUE(settled) << "the stopped wait still depended on the main thread";
        EXPECT_TRUE(endsWithCancellation(waiting));
        // Once the main thread is back, the tables forget the waiter and drop the download.
        EXPECT_TRUE(h.main.until([&] { return h.hub->waiterCount(diarizer) == 0 && !h.hub->isDownloading(diarizer); }));
    }
}

TEST(ModelDownloads, ListsDownloadsByIdAndEnsureAllStopsAtTheFirstFailure)
{
    Hub h;
    h.main.run([&] {
        h.hub->hold(speech);
        h.hub->hold(diarizer);
        h.hub->hold(language);
        std::vector<std::string> ids;
        for (const auto& download : h.hub->downloads()) ids.push_back(download.id());
        // Held as speech, diarizer, language but listed alphabetically by id, so the order does
        // not depend on when a download started.
        EXPECT_EQ(ids, (std::vector<std::string>{"diarizer", "language.qwen3.5-4b-4bit-mlx", "speech.whisper-cpp-f16"}));
    });
    // All three must have begun before they are released; only then is index 3 sure to belong to
    // ensureAll below.
    ASSERT_TRUE(h.scripted.waitForDownloads(3));
    h.main.run([&] {
        h.hub->release(speech);
        h.hub->release(diarizer);
        h.hub->release(language);
    });

    // The first key fails: the second is never attempted.
    auto all = h.hub->ensureAll({language, diarizer});
    ASSERT_TRUE(h.scripted.waitForDownloads(4));
    // The keys are tried in the order given: language comes first here although diarizer sorts
    // before it.
    EXPECT_EQ(h.scripted.download(3).key, language);
    h.scripted.finish(3, std::make_exception_ptr(std::runtime_error("offline")));
    EXPECT_THROW(all.get(), std::runtime_error);
    // Returns after all jobs queued earlier have run, so a request for the second key already
    // posted would have been handled before the count is read.
    h.main.run([] {});
    EXPECT_EQ(h.scripted.count(), 4u);
}

TEST(ModelCatalogs, TheStubIsReadyOnlyAfterASuccessfulDownload)
{
    auto stub = ModelCatalogs::stub();
    EXPECT_TRUE(stub.state(diarizer).isAbsent());
    std::vector<ModelDownloadProgress> reports;
    // The stub downloads within the call, so the reports can be read right after it. An empty stop
    // token can never ask for a stop.
    stub.download(diarizer, [&](const ModelDownloadProgress& p) { reports.push_back(p); }, {});
    EXPECT_EQ(stub.state(diarizer), ModelState::ready(1));
    EXPECT_TRUE(stub.state(language).isAbsent());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (ModelDownloadProgress{0, ModelDownloadCopy::preparing()}));
    EXPECT_EQ(reports[1], (ModelDownloadProgress{1, ModelDownloadCopy::ready()}));

    auto failing = ModelCatalogs::stub(std::make_exception_ptr(std::runtime_error("no network")));
    reports.clear();
    EXPECT_THROW(failing.download(diarizer, [&](const ModelDownloadProgress& p) { reports.push_back(p); }, {}),
                 std::runtime_error);
    // The failing stub reports once and then throws, so the report of completion is missing and
    // the state stays absent.
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(failing.state(diarizer).isAbsent());
}

TEST(ModelCatalogs, TheLiveDraftModelHasItsOwnWhisperCatalog)
{
    auto catalogs = ModelCatalogs::standardSpeechCatalogs();
    auto liveDraft = catalogs(ModelKey::liveDraft());
    auto whisper = catalogs(ModelKey::speech(TranscriptionEngineKind::whisper));
    auto whisperF16 = catalogs(ModelKey::speech(TranscriptionEngineKind::whisperF16));
    // The lookup gives an empty result for a key it has no catalog for, so this guards the
    // dereferences below.
    ASSERT_TRUE(liveDraft && whisper && whisperF16);
    EXPECT_NE(liveDraft->cacheDirectory(), whisper->cacheDirectory());
    EXPECT_NE(liveDraft->cacheDirectory(), whisperF16->cacheDirectory());
    EXPECT_NE(whisper->cacheDirectory(), whisperF16->cacheDirectory());
    EXPECT_TRUE(catalogs(ModelKey::speech(TranscriptionEngineKind::parakeet)));
    EXPECT_FALSE(catalogs(ModelKey::language(LanguageModelKind::qwen3_5_4b))) << "not a speech model";
}

TEST(ModelCatalogs, TheDiarizerModelsAreFetchedIntoTheFolderTheDiarizerLoads)
{
    // Must exist before a catalog works out its folder, and has to last until the final check.
    test::ScopedXdgHome home;
    auto diarizer = ModelCatalogs::standardSpeechCatalogs()(ModelKey::diarizer());
    ASSERT_TRUE(diarizer);
    // Downloader and loader have to agree on the folder, or a finished download would not be found
    // when the diarizer loads.
    EXPECT_EQ(diarizer->cacheDirectory(), OfflineSpeakerDiarizer().cacheDirectory());
    EXPECT_EQ(diarizer->cacheDirectory().parent_path(), ParakeetModelCatalog::defaultFolder().parent_path());
    // The local diarizer is a catalog and hides the key of that name, so the key is built again
    // here.
    EXPECT_TRUE(ModelCatalogs::live().state(ModelKey::diarizer()).isAbsent());
}
