#include "SessionActivityModel.h"

#include "foundation/SessionFiles.h"
#include "settings/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vellumo {
namespace {

using Pipeline = SessionActivity::Pipeline;
using Stage = SessionActivity::Stage;
using namespace std::chrono_literals;

SessionActivity job(std::string session, Pipeline pipeline, Stage stage, std::optional<double> fraction = std::nullopt)
{
    return SessionActivity{std::move(session), pipeline, std::move(stage), fraction};
}

// A model on a manual clock whose ticker's sleeps the test runs by hand.
class SessionActivityModelTest : public ::testing::Test {
protected:
    SessionActivityModelTest()
    {
        model.audioSeconds = [this](const std::string& session) -> std::optional<long long> {
            auto found = audio.find(session);
            if (found == audio.end()) return std::nullopt;
            return found->second;
        };
        model.modelKey = [this](Pipeline pipeline) -> std::optional<std::string> {
            if (pipeline == Pipeline::semanticIndex || !modelName) return std::nullopt;
            return modelName;
        };
        model.outputWritten = [this](const std::string& session, Pipeline, SystemTime since) {
            sinceAsked.push_back(since);
            return written.count(session) > 0;
        };
    }

    // Runs the ticks that are due, as the main thread would.
    void runTicks()
    {
        auto due = std::move(ticks);
        ticks.clear();
        for (auto& tick : due) tick();
    }

    test::TempDir dir;
    SettingsStore defaults{dir / "settings.json"};
    ManualClock clock{SystemTime(std::chrono::seconds(1'772'600'000))};
    std::vector<std::function<void()>> ticks;
    SessionActivityModel model{defaults, clock, [this](std::chrono::nanoseconds delay, std::function<void()> work) {
                                   EXPECT_EQ(delay, SessionActivityModel::tickInterval);
                                   ticks.push_back(std::move(work));
                               }};
    std::map<std::string, long long> audio;
    std::optional<std::string> modelName = "qwen3.5-4b-4bit-mlx";
    std::set<std::string> written;
    std::vector<SystemTime> sinceAsked;
};

TEST_F(SessionActivityModelTest, AListReplacesOnlyItsOwnPipelinesEntriesAndNotifiesOnlyOnChange)
{
    int notified = 0;
    model.entries.observe([&](const SessionActivityModel::Entries&) { ++notified; });
    model.apply({job("A", Pipeline::transcription, Stage::queued(1))}, Pipeline::transcription);
    model.apply({job("A", Pipeline::review, Stage::reviewing(1, 4)), job("B", Pipeline::review, Stage::queued(1))},
                Pipeline::review);
    model.apply({job("C", Pipeline::summary, Stage::reducing())}, Pipeline::summary);
    model.apply({job("D", Pipeline::semanticIndex, Stage::indexing())}, Pipeline::semanticIndex);
    EXPECT_EQ(model.entries().size(), 5u);
    EXPECT_EQ(notified, 4);

    model.apply({}, Pipeline::review);
    std::vector<SessionActivityModel::Key> keys;
    for (const auto& [key, activity] : model.entries()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<SessionActivityModel::Key>{{"A", Pipeline::transcription},
                                                             {"C", Pipeline::summary},
                                                             {"D", Pipeline::semanticIndex}}));
    EXPECT_EQ(notified, 5);
    model.apply({}, Pipeline::review);
    EXPECT_EQ(notified, 5) << "an unchanged table tells nobody";

    // Two activities of one session in one list: the later one stays.
    model.apply({job("A", Pipeline::summary, Stage::queued(1)), job("A", Pipeline::summary, Stage::reducing())},
                Pipeline::summary);
    EXPECT_EQ(model.entries().at({"A", Pipeline::summary}).stage, Stage::reducing());
    EXPECT_FALSE(model.entries().count({"C", Pipeline::summary}));
}

TEST_F(SessionActivityModelTest, TheHeadlineAndAMeetingsActivityPreferRunningJobs)
{
    model.apply({job("B", Pipeline::review, Stage::reviewing(1, 3))}, Pipeline::review);
    model.apply({job("A", Pipeline::summary, Stage::summarizingChunk(1, 2))}, Pipeline::summary);
    const auto summaryOfA = job("A", Pipeline::summary, Stage::summarizingChunk(1, 2));
    EXPECT_EQ(model.headline(), summaryOfA.label() + " A") << "the smaller session text comes first";

    model.apply({job("B", Pipeline::review, Stage::queued(1))}, Pipeline::review);
    model.apply({job("A", Pipeline::summary, Stage::waitingForPower())}, Pipeline::summary);
    model.apply({job("E", Pipeline::transcription, Stage::transcribing("mic", 1, 2))}, Pipeline::transcription);
    EXPECT_EQ(model.headline(), std::nullopt) << "queued and power-waiting jobs and transcription are no headline";

    struct Case {
        std::vector<SessionActivity> transcription, review, summary;
        std::optional<Pipeline> shown;
    };
    const std::vector<Case> cases{
        {{job("M", Pipeline::transcription, Stage::queued(2))}, {job("M", Pipeline::review, Stage::reviewing(1, 2))}, {}, Pipeline::review},
        {{job("M", Pipeline::transcription, Stage::queued(2))}, {}, {job("M", Pipeline::summary, Stage::queued(1))}, Pipeline::transcription},
        {{}, {}, {job("M", Pipeline::summary, Stage::waitingForPower())}, Pipeline::summary},
        {{}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        model.apply(c.transcription, Pipeline::transcription);
        model.apply(c.review, Pipeline::review);
        model.apply(c.summary, Pipeline::summary);
        auto shown = model.activity("M");
        EXPECT_EQ(shown ? std::optional(shown->pipeline) : std::nullopt, c.shown);
    }
    EXPECT_EQ(model.pace("nobody"), JobPace::onPace);
    EXPECT_EQ(model.paceForKey({"nobody", Pipeline::review}), JobPace::onPace);
}

TEST_F(SessionActivityModelTest, AFinishedJobWithItsOutputWrittenBecomesOneSampleOfSecondsPerAudioMinute)
{
    struct Case {
        const char* name;
        long long audioSeconds;
        std::optional<std::string> model;
        bool outputWritten;
        std::optional<std::vector<double>> samples;
    };
    const std::vector<Case> cases{
        {"a 30-minute meeting whose summary was written", 1800, "qwen3.5-4b-4bit-mlx", true, std::vector<double>{3.0}},
        {"a 45-second meeting", 45, "qwen3.5-4b-4bit-mlx", true, std::nullopt},
        {"no model identifier", 1800, std::nullopt, true, std::nullopt},
        {"the summary was not written (cancelled or failed)", 1800, "qwen3.5-4b-4bit-mlx", false, std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir caseDir;
        SettingsStore store(caseDir / "settings.json");
        SessionActivityModel fresh(store, clock, [](std::chrono::nanoseconds, std::function<void()>) {});
        std::vector<SystemTime> since;
        fresh.audioSeconds = [&](const std::string&) { return std::optional<long long>(c.audioSeconds); };
        fresh.modelKey = [&](Pipeline) { return c.model; };
        fresh.outputWritten = [&](const std::string&, Pipeline pipeline, SystemTime from) {
            EXPECT_EQ(pipeline, Pipeline::summary);
            since.push_back(from);
            return c.outputWritten;
        };
        fresh.apply({job("A", Pipeline::summary, Stage::summarizingChunk(1, 2))}, Pipeline::summary);
        clock.advance(90s);
        fresh.apply({job("A", Pipeline::summary, Stage::reducing())}, Pipeline::summary);
        fresh.apply({}, Pipeline::summary);

        const auto stored = PaceBaselines::load(store).samples;
        if (c.samples) {
            ASSERT_EQ(stored.size(), 1u) << c.name;
            EXPECT_EQ(stored.at("summary|qwen3.5-4b-4bit-mlx"), *c.samples) << c.name;
            ASSERT_EQ(since.size(), 1u);
            EXPECT_EQ(since[0], clock.now() - 95s) << "the job's start, with five seconds of slack";
        } else {
            EXPECT_TRUE(stored.empty()) << c.name;
            EXPECT_FALSE(store.data(PaceBaselines::settingsKey)) << c.name << ": nothing saved";
        }
    }
}

TEST_F(SessionActivityModelTest, AJobKeepsItsPaceUntilThreeSamplesSayHowLongItUsuallyTakes)
{
    audio["M"] = 1800; // expected: median seconds per minute × 30
    const std::string key = "review|qwen3.5-4b-4bit-mlx";
    model.baselines().record(1.0, key);
    model.baselines().record(1.0, key);

    model.apply({job("M", Pipeline::review, Stage::reviewing(1, 100))}, Pipeline::review);
    clock.advance(1h);
    runTicks();
    EXPECT_EQ(model.pace("M"), JobPace::onPace) << "two samples are no baseline";

    model.baselines().record(1.0, key);
    runTicks();
    EXPECT_NE(model.pace("M"), JobPace::onPace) << "an hour on a job expected to take 30 s";
    EXPECT_EQ(model.paceForKey({"M", Pipeline::review}), model.pace("M"));

    model.apply({job("D", Pipeline::semanticIndex, Stage::indexing())}, Pipeline::semanticIndex);
    clock.advance(10h);
    runTicks();
    EXPECT_EQ(model.paceForKey({"D", Pipeline::semanticIndex}), JobPace::onPace) << "indexing is never timed";
}

TEST_F(SessionActivityModelTest, TheTickerRunsOnlyWhileAJobIsTimed)
{
    model.apply({job("D", Pipeline::semanticIndex, Stage::indexing()), job("Q", Pipeline::semanticIndex, Stage::queued(1))},
                Pipeline::semanticIndex);
    EXPECT_FALSE(model.isTicking());
    EXPECT_TRUE(ticks.empty());

    model.apply({job("M", Pipeline::review, Stage::reviewing(1, 4))}, Pipeline::review);
    EXPECT_TRUE(model.isTicking());
    ASSERT_EQ(ticks.size(), 1u);
    model.apply({job("M", Pipeline::review, Stage::reviewing(2, 4))}, Pipeline::review);
    EXPECT_EQ(ticks.size(), 1u) << "a running ticker is kept";
    runTicks();
    EXPECT_EQ(ticks.size(), 1u) << "each tick sleeps again while jobs remain";

    model.apply({}, Pipeline::review);
    EXPECT_FALSE(model.isTicking()) << "the apply that ends the last job stops the ticker at once";
    runTicks();
    EXPECT_TRUE(ticks.empty()) << "the stopped ticker's pending tick does nothing";

    model.apply({job("N", Pipeline::summary, Stage::reducing())}, Pipeline::summary);
    EXPECT_TRUE(model.isTicking());
    EXPECT_EQ(ticks.size(), 1u);

    // A tick that outlives its model does nothing.
    std::vector<std::function<void()>> orphaned;
    {
        SessionActivityModel gone(defaults, clock, [&](std::chrono::nanoseconds, std::function<void()> work) {
            orphaned.push_back(std::move(work));
        });
        gone.apply({job("M", Pipeline::review, Stage::reviewing(1, 4))}, Pipeline::review);
    }
    ASSERT_EQ(orphaned.size(), 1u);
    orphaned[0]();
}

TEST(SessionActivityOutputFile, IsWrittenWhenItsFileChangedAtOrAfterTheStart)
{
    test::TempDir root;
    std::filesystem::create_directories(root / "M");
    const SystemTime start(std::chrono::seconds(1'772'600'000));
    for (auto name : {SessionFiles::transcript, SessionFiles::transcriptCorrected}) {
        std::ofstream(root / "M" / std::string(name)) << "{}";
    }
    std::filesystem::last_write_time(root / "M" / std::string(SessionFiles::transcript),
                                     std::chrono::file_clock::from_sys(start + 1s));
    std::filesystem::last_write_time(root / "M" / std::string(SessionFiles::transcriptCorrected),
                                     std::chrono::file_clock::from_sys(start - 1s));

    EXPECT_TRUE(SessionActivityModel::outputFileWritten(root.path(), "M", Pipeline::transcription, start));
    EXPECT_FALSE(SessionActivityModel::outputFileWritten(root.path(), "M", Pipeline::review, start)) << "older than the job";
    EXPECT_FALSE(SessionActivityModel::outputFileWritten(root.path(), "M", Pipeline::summary, start)) << "no summary file";
    EXPECT_FALSE(SessionActivityModel::outputFileWritten(root.path(), "M", Pipeline::semanticIndex, start));
    EXPECT_FALSE(SessionActivityModel::outputFileWritten(root.path(), "missing", Pipeline::transcription, start));
}

} // namespace
} // namespace vellumo
