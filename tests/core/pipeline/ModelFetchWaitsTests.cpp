#include "language/ModelFetchWaits.h"
#include "pipeline/TranscriptionCoordinator.h"

#include "downloads/DownloadCancellation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

const ModelKey summaryModel = ModelKey::language(LanguageModelKind::qwen3_5_4b);
const ModelKey indexModel = ModelKey::embedding();

// A script of asks against a clock the test moves: each step says which models are asked
// for, how the fetch ends if it runs, and what the caller sees.
enum class FetchEnd { succeeds, fails, cancelled };
enum class Asked { fetched, failed, cancelled, waiting };

struct FetchStep {
    std::chrono::seconds after; // clock moves on before the ask
    std::vector<ModelKey> keys;
    FetchEnd fetch;
    Asked seen;
};

struct FetchScript {
    ModelFetchWaits::TimePoint now{};
    // The transcription queue's schedule, as the program gives it.
    ModelFetchWaits waits{&TranscriptionCoordinator::modelRetryDelay, [this] { return now; }};
    int fetches = 0;

    Asked ask(const FetchStep& step)
    {
        now += step.after;
        try {
            waits.fetch(step.keys, [&] {
                ++fetches;
                if (step.fetch == FetchEnd::fails) throw std::runtime_error("could not resolve host");
                if (step.fetch == FetchEnd::cancelled) throw DownloadCancelled();
            });
            return Asked::fetched;
        } catch (const ModelFetchWaiting&) {
            return Asked::waiting;
        } catch (const DownloadCancelled&) {
            return Asked::cancelled;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "could not resolve host");
            return Asked::failed;
        }
    }
};

TEST(ModelFetchWaits, AFailedFetchWaitsAMinuteDoublingToHalfAnHourAndASuccessStartsAfresh)
{
    const std::vector<ModelKey> summary{summaryModel};
    FetchScript script;
    const std::vector<FetchStep> steps = {
        {0s, summary, FetchEnd::fails, Asked::failed},
        // Within the minute nothing is fetched: every meeting and recording would retry.
        {1s, summary, FetchEnd::succeeds, Asked::waiting},
        {58s, summary, FetchEnd::succeeds, Asked::waiting},
        {1s, summary, FetchEnd::fails, Asked::failed},     // 60 s: asked again, fails again
        {119s, summary, FetchEnd::succeeds, Asked::waiting}, // now two minutes
        {1s, summary, FetchEnd::fails, Asked::failed},
        {239s, summary, FetchEnd::succeeds, Asked::waiting},
        {1s, summary, FetchEnd::succeeds, Asked::fetched},
        // A success forgets the failures: the next wait is a minute again.
        {0s, summary, FetchEnd::fails, Asked::failed},
        {59s, summary, FetchEnd::succeeds, Asked::waiting},
        {1s, summary, FetchEnd::succeeds, Asked::fetched},
    };
    int expectedFetches = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(script.ask(steps[i]), steps[i].seen);
        if (steps[i].seen != Asked::waiting) ++expectedFetches;
        EXPECT_EQ(script.fetches, expectedFetches) << "a waiting model is not fetched";
    }

    // The wait stops growing at half an hour.
    FetchScript capped;
    for (int failure = 1; failure <= 8; ++failure) {
        ASSERT_EQ(capped.ask({capped.waits.remaining(summaryModel), summary, FetchEnd::fails, Asked::failed}), Asked::failed);
        const auto expected = std::min(60s * (1 << std::min(failure - 1, 5)), std::chrono::seconds(30min));
        EXPECT_EQ(capped.waits.remaining(summaryModel), expected) << "after failure " << failure;
    }
}

TEST(ModelFetchWaits, TheNetworkComingBackEndsTheWaitsButAFailureThenStillDoubles)
{
    FetchScript script;
    EXPECT_FALSE(script.waits.networkReturned()) << "nothing was waiting";
    ASSERT_EQ(script.ask({0s, {summaryModel}, FetchEnd::fails, Asked::failed}), Asked::failed);
    ASSERT_EQ(script.ask({0s, {indexModel}, FetchEnd::fails, Asked::failed}), Asked::failed);
    EXPECT_TRUE(script.waits.networkReturned());
    EXPECT_EQ(script.waits.remaining(summaryModel), 0s);
    EXPECT_EQ(script.waits.remaining(indexModel), 0s);
    EXPECT_FALSE(script.waits.networkReturned()) << "each return ends the waits once";

    // Back online but the fetch still fails (the server is down): two minutes this time.
    EXPECT_EQ(script.ask({1s, {summaryModel}, FetchEnd::fails, Asked::failed}), Asked::failed);
    EXPECT_EQ(script.waits.remaining(summaryModel), 120s);
    EXPECT_EQ(script.ask({1s, {indexModel}, FetchEnd::succeeds, Asked::fetched}), Asked::fetched);
    EXPECT_EQ(script.fetches, 4);
}

TEST(ModelFetchWaits, KeysWaitTogetherAndAUsersRetryOrACancelledDownloadStartsNoWait)
{
    FetchScript script;
    // The program quitting cancels a download: that says nothing of the network.
    EXPECT_EQ(script.ask({0s, {summaryModel}, FetchEnd::cancelled, Asked::cancelled}), Asked::cancelled);
    EXPECT_EQ(script.waits.remaining(summaryModel), 0s);

    // Every model of a failed fetch waits, and one waiting model holds back a fetch naming it.
    ASSERT_EQ(script.ask({0s, {summaryModel, indexModel}, FetchEnd::fails, Asked::failed}), Asked::failed);
    EXPECT_EQ(script.ask({1s, {indexModel}, FetchEnd::succeeds, Asked::waiting}), Asked::waiting);
    EXPECT_EQ(script.ask({0s, {ModelKey::liveDraft(), summaryModel}, FetchEnd::succeeds, Asked::waiting}), Asked::waiting);
    EXPECT_EQ(script.ask({0s, {ModelKey::liveDraft()}, FetchEnd::succeeds, Asked::fetched}), Asked::fetched);

    // The user's retry ends that model's wait only.
    script.waits.forget(summaryModel);
    EXPECT_EQ(script.ask({0s, {summaryModel}, FetchEnd::succeeds, Asked::fetched}), Asked::fetched);
    EXPECT_EQ(script.ask({0s, {indexModel}, FetchEnd::succeeds, Asked::waiting}), Asked::waiting);
    EXPECT_EQ(script.fetches, 4);
}

} // namespace
} // namespace vellumo
