/*
 * Checks which stages a MeetingRoad runs after each event and in what order, and that nothing more
 * starts once it is stopped or destroyed. Work that must wait goes to a runner as a chain of
 * steps; here the runner only keeps the chains until the test runs them, so the road tests need no
 * threads and repeat exactly. Stages and relays write into one list of calls, which the tests
 * compare as a whole. PipelineActors is tested at the end, with a chain on another thread held in
 * place by gates.
 */
#include "pipeline/MeetingRoad.h"
#include "pipeline/PipelineActors.h"
#include "pipeline/StoreGateway.h"

#include "../settings/LogCapture.h"
#include "Gate.h"
#include "TestSupport.h"

#include "language/LocalLanguageEngine.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Stages that write down what the road asked of them, in order; one of them may refuse.
class ScriptedStages : public MeetingRoad::Stages {
public:
    std::vector<std::string> calls;
    // The call that throws, as written in `calls`.
    std::string refuses;
    // Runs inside the named call (before it is written down), e.g. to stop the road mid-chain.
    std::string during;
    std::function<void()> duringWork;
    // Ingests started without waiting keep their `done` here when `holdIngests` is set.
    bool holdIngests = false;
    std::vector<std::function<void()>> heldIngests;

    void transcribePending(const std::filesystem::path& root) override { call("transcribe " + name(root)); }
    void ingest(const std::filesystem::path& folder) override { call("ingest " + name(folder)); }
    void startIngest(const std::filesystem::path& folder, std::function<void()> done) override
    {
        // Comes first, so a refused start throws here and its done is neither run nor kept.
        call("start ingest " + name(folder));
        if (holdIngests) {
            heldIngests.push_back(std::move(done));
        } else {
            // Runs done inside the call, so whatever follows the ingest is written down before the
            // road's next step.
            done();
        }
    }
    void reviewPending(const std::filesystem::path& root) override { call("review " + name(root)); }
    void enroll(const std::filesystem::path& folder) override { call("enroll " + name(folder)); }
    void summarisePending(const std::filesystem::path& root) override { call("summarise " + name(root)); }
    void indexPending(const std::filesystem::path& root) override { call("index " + name(root)); }

private:
    // Only the last part of the path is kept: /meetings/Sessions becomes Sessions, which is what
    // the expected lists show.
    static std::string name(const std::filesystem::path& path) { return path.filename().string(); }
    void call(const std::string& what)
    {
        // The order matters: after a stop made here the call under way is still written down, and
        // a refused call is in the list as well, since it throws only afterwards.
        if (what == during && duringWork) duringWork();
        calls.push_back(what);
        if (what == refuses) throw std::runtime_error("the model was refused");
    }
};

// Holds the road's chains until the test runs them, like a runner whose threads are slow.
struct HeldChains {
    std::deque<MeetingRoad::Chain> chains;
    // The runner points back at this object, which must therefore stay in place for as long as the
    // road may use it.
    MeetingRoad::ChainRunner runner()
    {
        return [this](MeetingRoad::Chain chain) { chains.push_back(std::move(chain)); };
    }
    // Runs each held chain to its end, with the runner's rule that a throwing step ends its chain.
    void runAll()
    {
        while (!chains.empty()) {
            auto chain = std::move(chains.front());
            // Taken out before it runs, because a step may hand on a further chain; the loop then
            // picks that up as well.
            chains.pop_front();
            for (auto& step : chain) {
                try {
                    step();
                } catch (...) {
                    break;
                }
            }
        }
    }
};

struct RoadFixture {
    ScriptedStages stages;
    HeldChains held;
    std::shared_ptr<std::vector<std::string>> relayed = std::make_shared<std::vector<std::string>>();
    // Declared last and so destroyed first, while the stages and the held chains it refers to
    // still exist.
    std::unique_ptr<MeetingRoad> road;

    RoadFixture()
    {
        MeetingRoad::Relays relays;
        // The relays write into the stages' list, so the order across both shows.
        relays.peopleChanged = [this] { stages.calls.push_back("people changed"); };
        relays.summaryFiled = [this] { stages.calls.push_back("summary filed"); };
        road = std::make_unique<MeetingRoad>("/meetings/Sessions", stages, held.runner(), std::move(relays));
    }
};

const std::filesystem::path meeting = "/meetings/Sessions/2026-03-02 standup";

} // namespace

TEST(MeetingRoad, HandsEachMeetingOnInTheRoadsOrder)
{
    struct Case {
        const char* handOff;
        std::function<void(MeetingRoad&)> run;
        std::vector<std::string> calls;
    };
    // Read a row as one event and everything that follows from it. Stages that act on one meeting
    // name its folder; those that sweep up whatever is pending name the root, Sessions.
    const std::vector<Case> cases = {
        {"transcribed",
         [](MeetingRoad& road) { road.transcribed(meeting); },
         {"ingest 2026-03-02 standup", "people changed", "enroll 2026-03-02 standup", "summarise Sessions",
          "index Sessions"}},
        {"transcription idle",
         [](MeetingRoad& road) { road.transcriptionIdle(); },
         {"review Sessions", "summarise Sessions", "index Sessions"}},
        // The summary goes on at once; the people follow the ingest.
        {"reviewed",
         [](MeetingRoad& road) { road.reviewed(meeting); },
         {"start ingest 2026-03-02 standup", "people changed", "summarise Sessions"}},
        {"summarised",
         [](MeetingRoad& road) { road.summarised(meeting); },
         {"start ingest 2026-03-02 standup", "summary filed"}},
        {"summaries idle", [](MeetingRoad& road) { road.summariesIdle(); }, {"index Sessions"}},
        {"drafts drained", [](MeetingRoad& road) { road.draftsDrained(); }, {"index Sessions"}},
        {"mains power",
         [](MeetingRoad& road) { road.mainsPower(); },
         {"transcribe Sessions", "review Sessions", "summarise Sessions", "index Sessions"}},
        // What a model that could not be fetched held back tries again.
        {"network returned",
         [](MeetingRoad& road) { road.networkReturned(); },
         {"review Sessions", "summarise Sessions", "index Sessions"}},
        // The hooks the coordinators hold hand on the same way.
        {"transcribed hook",
         [](MeetingRoad& road) { road.transcribedHook()(meeting); },
         {"ingest 2026-03-02 standup", "people changed", "enroll 2026-03-02 standup", "summarise Sessions",
          "index Sessions"}},
        {"reviewed hook",
         [](MeetingRoad& road) { road.reviewedHook()(meeting); },
         {"start ingest 2026-03-02 standup", "people changed", "summarise Sessions"}},
        {"summarised hook",
         [](MeetingRoad& road) { road.summarisedHook()(meeting); },
         {"start ingest 2026-03-02 standup", "summary filed"}},
        {"summaries idle hook", [](MeetingRoad& road) { road.summariesIdleHook()(); }, {"index Sessions"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handOff);
        RoadFixture f;
        c.run(*f.road);
        f.held.runAll();
        // The scripted ingest ends at once, which puts people changed before summarise in the
        // reviewed row; with a slow ingest it would come later.
        EXPECT_EQ(f.stages.calls, c.calls);
    }
}

TEST(MeetingRoad, TheChainWaitsForItsRunnerAndEachHandOffIsAChainOfItsOwn)
{
    RoadFixture f;
    f.road->transcribed(meeting);
    f.road->summariesIdle();
    // Nothing ran on the caller's thread.
    EXPECT_TRUE(f.stages.calls.empty());
    // Both hand-offs end by indexing, but they are not merged: one chain has ingest, people
    // changed, enroll, summarise and index, the other has index alone.
    ASSERT_EQ(f.held.chains.size(), 2u);
    EXPECT_EQ(f.held.chains[0].size(), 5u);
    EXPECT_EQ(f.held.chains[1].size(), 1u);
}

TEST(MeetingRoad, AStageThatRefusesIsLoggedAndTheStagesAfterItStillRun)
{
    struct Case {
        const char* refuses;
        PipelineStage stage;
    };
    const std::vector<Case> cases = {
        {"ingest 2026-03-02 standup", PipelineStage::store},
        {"enroll 2026-03-02 standup", PipelineStage::summary},
        {"summarise Sessions", PipelineStage::summary},
        {"index Sessions", PipelineStage::store},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuses);
        LogCapture log;
        RoadFixture f;
        f.stages.refuses = c.refuses;
        f.road->transcribed(meeting);
        f.held.runAll();
        // The full list proves that the road catches the refusal itself: had it reached runAll,
        // the chain would have ended at the refused call.
        EXPECT_EQ(f.stages.calls,
                  (std::vector<std::string>{"ingest 2026-03-02 standup", "people changed", "enroll 2026-03-02 standup",
                                            "summarise Sessions", "index Sessions"}));
        std::vector<PipelineLogRecord> errors;
        for (const auto& record : log.records()) {
            if (record.severity == PipelineSeverity::error) errors.push_back(record);
        }
        ASSERT_FALSE(errors.empty());
        // The error is filed under the stage that failed: enroll counts as summary, ingest and
        // index as store.
        EXPECT_EQ(errors.front().stage, c.stage);
        bool named = false;
        for (const auto& record : errors) named = named || record.message.find("the model was refused") != std::string::npos;
        EXPECT_TRUE(named);
    }

    // A refused review on mains power leaves the summary and the index their turn.
    LogCapture log;
    RoadFixture f;
    f.stages.refuses = "review Sessions";
    f.road->mainsPower();
    f.held.runAll();
    EXPECT_EQ(f.stages.calls, (std::vector<std::string>{"transcribe Sessions", "review Sessions", "summarise Sessions",
                                                        "index Sessions"}));
}

TEST(MeetingRoad, TheModelGateRefusesWhatThisBuildCannotRunBeforeFetchingAnything)
{
    const auto qwen = ModelKey::language(LanguageModelKind::qwen3_5_4b);
    const auto gemma = ModelKey::language(LanguageModelKind::gemma4_12b);
    struct Case {
        const char* name;
        bool languageRuntime;
        bool runsGemma;
        bool embeddingRuntime;
        std::vector<ModelKey> keys;
        std::string refusal; // empty: fetched
    };
    // A build with no language runtime and a runtime that lacks one kind are refused with
    // different texts.
    const std::vector<Case> cases = {
        {"review model without a language runtime", false, true, true, {qwen}, "no local language model in this build"},
        {"a kind the runtime cannot run", true, false, true, {gemma},
         LocalLanguageEngine::noRuntimeText(LanguageModelKind::gemma4_12b)},
        {"index model without an embedding runtime", true, true, false, {ModelKey::embedding()},
         "no embedding model in this build"},
        {"refused anywhere in the list", true, true, false, {qwen, ModelKey::embedding()},
         "no embedding model in this build"},
        {"a kind the runtime runs", true, false, false, {qwen}, ""},
        {"speech models need no runtime check", false, false, false,
         {ModelKey::speech(TranscriptionEngineKind::whisper), ModelKey::diarizer()}, ""},
        {"everything this build runs", true, true, true, {qwen, gemma, ModelKey::embedding()}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ModelKey> fetched;
        MeetingRoad::ModelGate gate;
        gate.languageRuntime = c.languageRuntime;
        gate.runsLanguageModel = [runsGemma = c.runsGemma](LanguageModelKind kind) {
            return kind != LanguageModelKind::gemma4_12b || runsGemma;
        };
        gate.embeddingRuntime = c.embeddingRuntime;
        gate.fetch = [&fetched](const std::vector<ModelKey>& keys) { fetched = keys; };
        auto ensure = MeetingRoad::gate(std::move(gate));
        if (c.refusal.empty()) {
            ensure(c.keys);
            EXPECT_EQ(fetched, c.keys);
        } else {
            try {
                ensure(c.keys);
                ADD_FAILURE() << "not refused";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), c.refusal);
            }
            // One key that cannot run holds back all: with qwen3_5_4b and an embedding key but no
            // embedding runtime, not even qwen3_5_4b is fetched.
            EXPECT_TRUE(fetched.empty());
        }
    }
}

TEST(MeetingRoad, NothingRunsOnceTheRoadIsStopped)
{
    // Chains queued before the stop run no step after it, and no hand-off starts one.
    {
        RoadFixture f;
        f.road->transcribed(meeting);
        f.road->stop();
        f.road->mainsPower();
        f.road->reviewed(meeting);
        f.road->summarised(meeting);
        // Only the chain from before the stop; the three later hand-offs added none.
        EXPECT_EQ(f.held.chains.size(), 1u);
        // The held chain is still run, and each of its five steps has to find the road stopped and
        // do nothing.
        f.held.runAll();
        EXPECT_TRUE(f.stages.calls.empty());
        EXPECT_TRUE(f.road->isStopped());
        f.road->stop();
    }
    // A stop in the middle of a chain ends it after the step under way.
    {
        RoadFixture f;
        f.stages.during = "enroll 2026-03-02 standup";
        // Runs inside enroll, so the stop comes while a step is under way; enroll is then written
        // down, and summarise and index are dropped.
        f.stages.duringWork = [&f] { f.road->stop(); };
        f.road->transcribed(meeting);
        f.held.runAll();
        EXPECT_EQ(f.stages.calls, (std::vector<std::string>{"ingest 2026-03-02 standup", "people changed",
                                                            "enroll 2026-03-02 standup"}));
    }
    // An ingest that ends after the stop tells the main thread nothing.
    {
        RoadFixture f;
        f.stages.holdIngests = true;
        f.road->summarised(meeting);
        f.road->stop();
        // No chain was run here: summarised starts the ingest straight from the caller, so one
        // done is already waiting.
        ASSERT_EQ(f.stages.heldIngests.size(), 1u);
        f.stages.heldIngests.front()();
        EXPECT_EQ(f.stages.calls, (std::vector<std::string>{"start ingest 2026-03-02 standup"}));
    }
}

TEST(MeetingRoad, HooksAndChainsThatOutliveTheRoadDoNothing)
{
    RoadFixture f;
    f.stages.holdIngests = true;
    auto transcribed = f.road->transcribedHook();
    auto reviewed = f.road->reviewedHook();
    auto summarised = f.road->summarisedHook();
    auto idle = f.road->summariesIdleHook();
    // Leaves a chain with the runner, while the next line leaves an ingest with its done open: two
    // kinds of work that can outlive a road.
    f.road->transcribed(meeting);
    f.road->summarised(meeting);
    f.road.reset();

    // Under the address sanitizer, a hook or step that kept the road itself would fault here.
    transcribed(meeting);
    reviewed(meeting);
    summarised(meeting);
    idle();
    f.held.runAll();
    for (auto& done : f.stages.heldIngests) done();
    // The one call was made before the road was destroyed; hooks, chain steps and the late done
    // added nothing.
    EXPECT_EQ(f.stages.calls, (std::vector<std::string>{"start ingest 2026-03-02 standup"}));
}

TEST(PipelineActors, StartNoChainStepOnceStopping)
{
    TempDir home;
    SettingsStore defaults(home.path() / "settings.json");
    StoreGateway gateway;
    PipelineActors::Services services;
    services.root = home.path() / "Sessions";
    services.speakers = home.path() / "Speakers";
    // Passed as plain pointers, so the store and the gateway are declared before the actors and
    // outlive them.
    services.defaults = &defaults;
    services.storeGateway = &gateway;
    services.isOnACPower = [] { return true; };
    PipelineActors actors(std::move(services));

    Gate started;
    Gate release;
    // The sum tells what ran: 1 is the first step alone, 2 adds the step after it, and the late
    // chain would add 10.
    std::atomic<int> steps{0};
    actors.runChain({[&] {
                         ++steps;
                         started.open();
                         release.wait();
                     },
                     [&] { ++steps; }});
    // Without this wait the stop could win the race and even the first step might not start,
    // leaving 0.
    started.wait();
    // Must return while the step is still waiting on release; a stop that waited for running steps
    // would hang here.
    actors.stop();
    actors.runChain({[&] { steps += 10; }});
    release.open();
    // The steps hold references to locals and change the sum, so they must be over before it is
    // read and the locals go.
    actors.waitForChains();
    // The step under way finished; the one after it and the later chain never started.
    EXPECT_EQ(steps.load(), 1);
}

// The program's language engines draft the requests that ask for it (the review) from their prompts.
TEST(PipelineActors, TheProgramsLanguageEnginesDraftFromPrompts)
{
    const auto factory = PipelineActors::localLanguageEngines();
    for (const LanguageModelKind kind : {LanguageModelKind::qwen3_5_4b, LanguageModelKind::gemma4_12b}) {
        // The cast gives null, and the test fails, should the factory build another kind of
        // engine.
        const auto engine = std::dynamic_pointer_cast<LocalLanguageEngine>(factory(kind));
        ASSERT_TRUE(engine);
        EXPECT_TRUE(engine->drafts());
    }
    // An engine built directly like this does not draft, so it is the factory that turns drafting
    // on.
    EXPECT_FALSE(LocalLanguageEngine(LanguageModelKind::qwen3_5_4b, std::filesystem::temp_directory_path()).drafts());
}
