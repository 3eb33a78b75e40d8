/*
 * Runs a whole question through the pipeline against a real index, with a scripted model supplying
 * the plan and then the answer. The fixture fills the index with two meetings, wraps the store's
 * search so that chosen fetches fail, and records each plan, stage, log line and partial answer. A
 * test queues replies in the order the model will be called, adjusts parameters, calls ask() and
 * compares the outcome with what was recorded. The stage list is the main evidence of the path
 * taken: planning, searching, an optional second plan, the widening steps, then the answer.
 * Recorders and queues persist across several asks in one test, so a test that asks again clears
 * those it compares.
 */
#include "AskTestSupport.h"

#include "../language/ScriptedEngine.h"
#include "../queries/AskIndexFixture.h"

#include "asking/AskPipeline.h"
#include "language/SummaryReplyError.h"
#include "settings/SettingsStore.h"
#include "store/Store.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

using namespace vellumo;
using namespace vellumo::test;

namespace {

// A real index and store, a scripted model, and everything a run reports.
struct AskPipelineTest : ::testing::Test {
    PinnedLocale pinned;
    // Declared before the settings and the store because both take their paths from its directory.
    AskIndex index;
    SettingsStore settings{index.dir / "settings.json"};
    std::unique_ptr<Store> store;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    AskParameters parameters = AskParameters::defaults();
    AskConversation conversation;
    // When set, it takes the place of the model's plan.
    std::optional<AskPlan> givenPlan;
    bool withTranscript = true;
    // Decides whether ask() passes a callback for partial answers.
    bool streaming = false;
    // Fetches (counted from 1) that throw instead of reading.
    std::set<int> failingFetches;
    std::stop_source stop;
    std::function<void(const std::string&)> onPartial;

    // Every plan handed to the search, those of failed fetches included; its size numbers the
    // fetches.
    std::vector<AskPlan> fetched;
    std::vector<std::string> stages, logs, partials;

    void SetUp() override
    {
        // The sessions folder has to exist before the store is opened on it.
        std::filesystem::create_directories(index.dir / "Sessions");
        // The store holds the index's lock; the fixture writes its rows beside it on a plain connection.
        index.db.reset();
        store = std::make_unique<Store>(index.dir / "index.sqlite", index.dir / "Sessions", settings);
        index.db = Connection::open((index.dir / "index.sqlite").string());
        index.speaker("spkr_me", "Dana", "named", true);
        index.speaker("spkr_ann", "Ann");
        // Both meetings include Ann, but only m1 has the word "budget", the user as a speaker and
        // a summary. No text contains "zebra", which the tests use for a search that finds
        // nothing.
        index.meeting("m1", AskIndex::day(1), 1800, std::string("Budget review"));
        index.meeting("m2", AskIndex::day(8), 600, std::string("Weekly sync"));
        index.participation("m1", "mic_0", std::string("spkr_me"), 60, "mic");
        index.participation("m1", "system_0", std::string("spkr_ann"));
        index.participation("m2", "system_0", std::string("spkr_ann"));
        index.segment("m1", 0, "system_0", 0, 2000, "the budget is tight");
        index.segment("m1", 1, "mic_0", 65000, 67000, "then we cut travel");
        index.segment("m2", 0, "system_0", 0, 2000, "lunch is at noon");
        index.summary("m1", std::string("Budget review"), "We agreed to cut travel.", {{"Book fewer flights", std::string("Ann")}});
    }

    // Closes the store while the settings and the directory it was opened with still exist.
    void TearDown() override { store.reset(); }

    void reply(std::string text) { engine->replies.push_back(std::move(text)); }

    // Fixes the present at day 10, so a period such as "today" has a known date, two days after
    // the latest fixture meeting.
    AskContext context() { return store->askContext(AskIndex::at(AskIndex::day(10)), AskCalendar{"UTC", 2}, 60, 40).get(); }

    // Wraps the store's search in a recorder that can fail on demand. The lambda keeps its own
    // copy of the inner retrieval, because the local one is gone by the time the pipeline calls
    // it. Without withTranscript an empty transcript function is passed, which is how the pipeline
    // is told that no whole meeting can be read.
    AskRetrieval retrieval()
    {
        AskRetrieval inner = store->semanticSearcher(nullptr);
        auto semanticFetch = [this, inner](AskPlan plan, std::string question, bool hybrid) {
            // Recorded before the failure check, so the size is already the number of this fetch,
            // counted from 1.
            fetched.push_back(plan);
            if (failingFetches.count(static_cast<int>(fetched.size()))) {
                // The error travels in the future and surfaces when the result is taken, not when
                // the search is started.
                std::promise<AskResult> failed;
                failed.set_exception(std::make_exception_ptr(std::runtime_error("disk I/O error")));
                return failed.get_future();
            }
            return inner.semanticFetch(std::move(plan), std::move(question), hybrid);
        };
        return AskRetrieval::fromSemanticFetch(semanticFetch, withTranscript ? inner.transcript : AskRetrieval::Transcript{});
    }

    // Turns a stage into a short line that tests can compare. The stages with data are tried
    // first; what remains must be a plain one, since the last line dereferences it without a
    // check.
    static std::string describe(const AskStage& stage)
    {
        if (auto p = stage.as<AskStage::Planned>())
            return "planned " + std::string(askIntentText(p->intent));
        if (auto w = stage.as<AskStage::Widened>())
            return "widened " + std::string(AskStage::rungText(w->rung));
        if (auto f = stage.as<AskStage::Found>())
            return fmt::format("found {} {}", f->matched, askIntentText(f->intent));
        if (auto r = stage.as<AskStage::Reading>())
            return fmt::format("reading {}/{}", r->read, r->returned);
        // Indexed by the enum's value, so the order here must follow the order of AskStage::Plain.
        static const char* plain[] = {"readingIndex", "loadingModel", "planning", "searching", "answering", "retrying"};
        return plain[static_cast<int>(*stage.as<AskStage::Plain>())];
    }

    // Runs one question with the fixture's current settings and collects everything reported.
    // Context and retrieval are built anew for each call, so rows added to the index in between
    // are seen.
    AskOutcome ask(const std::string& question)
    {
        AskPipeline::Callbacks callbacks;
        callbacks.log = [this](const std::string& line) { logs.push_back(line); };
        callbacks.onStage = [this](const AskStage& stage) { stages.push_back(describe(stage)); };
        if (streaming)
            callbacks.onPartialAnswer = [this](const std::string& text) {
                // Stored before the hook runs, so a test that stops the run from the hook still
                // sees the piece that triggered it.
                partials.push_back(text);
                if (onPartial)
                    onPartial(text);
            };
        return AskPipeline::run(question, conversation, context(), engine, retrieval(), parameters, givenPlan, callbacks, stop.get_token());
    }

    // The IDs restart at extra0 on each call, so a test can call this once. The start times differ
    // by 60 to keep the meetings apart.
    void addMeetings(int count, int firstDay = 20)
    {
        for (int i = 0; i < count; ++i)
            index.meeting(fmt::format("extra{}", i), AskIndex::day(firstDay) + i * 60, 600, fmt::format("Extra {}", i));
    }
};

using Stages = std::vector<std::string>;

TEST_F(AskPipelineTest, AnswersFromTheIndex)
{
    // The plan is found inside surrounding prose; the reply need not be bare JSON.
    reply(R"(Here is the plan: {"intent":"digest","text":["budget"]})");
    // The outer spaces must be gone from the answer.
    reply("  We agreed to cut travel.  ");
    AskOutcome outcome = ask("what about the budget?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    const AskTurn& turn = *outcome.turn;
    EXPECT_EQ(turn.answer, "We agreed to cut travel.");
    EXPECT_TRUE(turn.generated);
    EXPECT_EQ(turn.question, "what about the budget?");
    EXPECT_EQ(turn.plan, (AskPlan{AskIntent::digest, AskFilter{{"budget"}, {}, {}, {}, std::nullopt}}));
    EXPECT_EQ(turn.chips, std::vector<AskChip>{AskChip(AskChip::Kind::text, "budget")});
    ASSERT_TRUE(turn.result.as<AskResult::Digest>());
    EXPECT_EQ(turn.result.as<AskResult::Digest>()->digests.at(0).meeting.id, "m1");
    EXPECT_EQ(turn.provenance, AskProvenance::make(1, 1, 1, std::nullopt, 0, false, true, AskWidening::none));
    // The plan and answer stages frame one search, with neither widening nor retrying.
    EXPECT_EQ(stages, (Stages{"planning", "planned digest", "searching", "found 1 digest", "answering"}));
    EXPECT_TRUE(logs.empty());

    ASSERT_EQ(engine->prompts.size(), 2u);
    EXPECT_EQ(engine->prompts[0].system, AskPlanTask::defaultSystemPrompt());
    // The planning prompt lists the meetings with their IDs, which is where the model gets the IDs
    // it can filter by.
    EXPECT_NE(engine->prompts[0].user.find("  m1 \u2014 2025-03-01 \u2014 Budget review \u2014 30 min \u2014 Dana, Ann \u2014 summarised"),
              std::string::npos);
    EXPECT_NE(engine->prompts[1].user.find("Budget review \u2014 Sat 1 Mar \u2014 30 min \u2014 Dana (you), Ann\n  We agreed to cut travel.\n"
                                           "  Agreed: Book fewer flights (Ann)\n"),
              std::string::npos);
    EXPECT_EQ(engine->parameterLog[1], (GenerationParameters{0.2, 4096, false}));
}

TEST_F(AskPipelineTest, AGivenPlanIsUsedAsItIs)
{
    givenPlan = AskPlan{AskIntent::digest, AskFilter{{"zebra"}, {}, {}, {}, std::nullopt}};
    // With the ladder off, an empty search goes straight to the fixed sentence. Replanning is left
    // at its default, yet the model is not called: a plan that was given is not replaced.
    parameters.fallbackLadder = false;
    AskOutcome outcome = ask("zebras?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered);
    EXPECT_FALSE(outcome.turn->generated);
    EXPECT_EQ(outcome.turn->answer, "No meetings mention \u201Czebra\u201D.");
    EXPECT_EQ(outcome.turn->provenance, AskProvenance::make(0, 0, 0, std::nullopt, 0, false, true, AskWidening::none));
    // No planning stage, and no "found" stage for an empty result.
    EXPECT_EQ(stages, (Stages{"planned digest", "searching"}));
    EXPECT_TRUE(engine->prompts.empty());
    EXPECT_EQ(fetched.size(), 1u);
}

struct CapCase {
    // One row of the cap test: the intent asked for, how many meetings exist, and whether that
    // number should trigger a second plan.
    AskIntent intent;
    int meetings; // in all, the fixture's two included
    bool replans;
};

struct AskPipelineCapTest : AskPipelineTest, ::testing::WithParamInterface<CapCase> {};

// The cap compares the records fetched; the feedback names the total. An equal
// second plan costs one more planning stage and nothing else.
TEST_P(AskPipelineCapTest, PlansAgainOnlyAboveTheCap)
{
    const CapCase c = GetParam();
    // SetUp has already added two meetings, so only the rest are created.
    addMeetings(c.meetings - 2);
    // The doubled braces are fmt escapes for the literal braces of the JSON.
    const std::string plan = fmt::format(R"({{"intent":"{}"}})", askIntentText(c.intent));
    reply(plan);
    if (c.replans)
        reply(plan);
    reply("Many meetings.");
    AskOutcome outcome = ask("what happened?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    // The second plan equals the first, so the records already fetched are used again and the turn
    // does not count as replanned.
    EXPECT_EQ(fetched.size(), 1u);
    EXPECT_FALSE(outcome.turn->provenance.replanned);
    const std::string intent(askIntentText(c.intent));
    Stages expected{"planning", "planned " + intent, "searching", fmt::format("found {} {}", c.meetings, intent)};
    if (c.replans)
        expected.push_back("planning");
    // Only the beginning is compared, because what follows the cap check is not the subject here.
    EXPECT_EQ(Stages(stages.begin(), stages.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    // One planning call and one answer, with a second planning call in between above the cap.
    ASSERT_EQ(engine->prompts.size(), c.replans ? 3u : 2u);
    if (c.replans) {
        EXPECT_TRUE(engine->prompts[1].user.ends_with(
            fmt::format("\n\nYour last plan for this question matched {} records, which is too many to answer from. Narrow it.\n"
                        "Reply with a corrected plan.",
                        c.meetings)));
    }
}

// Each pair sits on both sides of a threshold: 40 meetings or 8 digests are still accepted, and
// one more asks for a narrower plan.
INSTANTIATE_TEST_SUITE_P(Caps, AskPipelineCapTest,
                         ::testing::Values(CapCase{AskIntent::meetings, 40, false}, CapCase{AskIntent::meetings, 41, true},
                                           CapCase{AskIntent::digest, 8, false}, CapCase{AskIntent::digest, 9, true}));

TEST_F(AskPipelineTest, ASecondPlanReplacesOneThatFoundNothing)
{
    // A bare string is accepted where the filter holds a list, and becomes a list of one.
    reply(R"({"intent":"digest","text":"zebra"})");
    reply(R"({"intent":"digest","text":"budget"})");
    reply("We agreed to cut travel.");
    AskOutcome outcome = ask("zebras?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    EXPECT_EQ(outcome.turn->plan.filter.text, std::vector<std::string>{"budget"});
    // Here the second plan differs and finds something, so the turn is marked as replanned and its
    // widening is given as replanned too.
    EXPECT_EQ(outcome.turn->provenance, AskProvenance::make(1, 1, 1, std::nullopt, 0, true, true, AskWidening::replanned));
    EXPECT_EQ(stages, (Stages{"planning", "planned digest", "searching", "planning", "planned digest", "searching", "found 1 digest",
                              "answering"}));
    // An empty search gets its own feedback, without a count.
    EXPECT_TRUE(engine->prompts[1].user.ends_with("Your last plan for this question matched nothing.\nReply with a corrected plan."));
}

// The second plan's fetch failing no longer throws away the first plan's records.
TEST_F(AskPipelineTest, ASecondFetchThatFailsKeepsTheFirstRecords)
{
    // 39 added to the fixture's 2 make 41, one over the threshold for meetings, which forces the
    // second plan.
    addMeetings(39);
    reply(R"({"intent":"meetings"})");
    reply(R"({"intent":"meetings","text":"budget"})");
    reply("Forty-one meetings.");
    // Fetch 1 belongs to the first plan and fetch 2 to the narrower one.
    failingFetches = {2};
    AskOutcome outcome = ask("which meetings?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    // The turn must name the plan whose records it shows, so it goes back to the first plan
    // together with the first result.
    EXPECT_EQ(outcome.turn->plan, (AskPlan{AskIntent::meetings, {}}));
    EXPECT_EQ(outcome.turn->result.recordCount(), 41);
    EXPECT_FALSE(outcome.turn->provenance.replanned);
    EXPECT_EQ(outcome.turn->answer, "Forty-one meetings.");
    EXPECT_EQ(logs, std::vector<std::string>{"ask retrieval failed: disk I/O error"});
    EXPECT_EQ(fetched.size(), 2u);
}

TEST_F(AskPipelineTest, EndsInTheMessageOfWhatFailed)
{
    struct Case {
        std::string name;
        std::vector<std::string> replies;
        std::int64_t maxAttempts;
        std::set<int> failing;
        std::string message;
        std::string log;
        std::size_t generated;
    };
    // The last number counts model calls. A failed search ends after the plan alone. An unreadable
    // plan uses up its attempts, and a setting of 0 still allows one. The blank answers use two
    // attempts after the plan, which makes 3.
    const Case cases[] = {
        {"search", {R"({"intent":"digest"})"}, 2, {1},
         "Ask couldn\u2019t search your meetings. Rebuilding the meeting index may help.", "ask retrieval failed: disk I/O error", 1},
        {"plan", {"no idea", R"({"intent":"everything"})"}, 2, {},
         "Ask couldn\u2019t work out what to search for. Try rephrasing the question.",
         "ask plan failed: " + std::string(SummaryReplyError::noJSONObject().what()), 2},
        {"plan, no attempts configured", {"no idea", R"({"intent":"digest"})"}, 0, {},
         "Ask couldn\u2019t work out what to search for. Try rephrasing the question.",
         "ask plan failed: " + std::string(SummaryReplyError::noJSONObject().what()), 1},
        {"answer", {R"({"intent":"meetings","text":"budget"})", " ", "\n"}, 2, {},
         "Ask found 1 records but couldn\u2019t summarise them. Try asking again.", "ask answer failed: the answer is empty", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture. Prompts and logs must start empty to be counted, and the
        // fetched list as well, since its size decides which fetch fails.
        engine->replies.clear();
        engine->prompts.clear();
        fetched.clear();
        logs.clear();
        for (const std::string& text : c.replies)
            reply(text);
        parameters.maxAttempts = c.maxAttempts;
        failingFetches = c.failing;
        AskOutcome outcome = ask("q");
        EXPECT_EQ(outcome, AskOutcome::failed(c.message));
        EXPECT_EQ(logs, std::vector<std::string>{c.log});
        EXPECT_EQ(engine->prompts.size(), c.generated);
    }
}

TEST_F(AskPipelineTest, WidensStepByStep)
{
    // Without a second plan, an empty search goes directly to the widening steps.
    parameters.replan = false;
    // The dropped phrase: the turn shows it as a dropped chip while its plan has no text.
    reply(R"({"intent":"digest","text":"zebra","speaker_ids":"spkr_ann"})");
    reply("These meetings are with Ann.");
    AskOutcome outcome = ask("zebras with Ann?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    // Dropping "zebra" leaves only Ann as the filter, and she was in both meetings, hence 2
    // digests.
    EXPECT_EQ(stages, (Stages{"planning", "planned digest", "searching", "widened droppedText", "found 2 digest", "answering"}));
    EXPECT_EQ(outcome.turn->plan, (AskPlan{AskIntent::digest, AskFilter{{}, {"spkr_ann"}, {}, {}, std::nullopt}}));
    EXPECT_EQ(outcome.turn->chips, (std::vector<AskChip>{AskChip(AskChip::Kind::speaker, "Ann"),
                                                          AskChip(AskChip::Kind::dropped, "No match: zebra", "zebra")}));
    EXPECT_EQ(outcome.turn->provenance.widened, AskWidening::droppedText);
    // The records fit the speaker but not the topic, so the answer prompt must not present them as
    // a match.
    EXPECT_FALSE(outcome.turn->provenance.matchedOnTopic);
    EXPECT_NE(engine->prompts[1].user.find("These records were found by searching the same meetings without the topic phrase."),
              std::string::npos);

    // A rung that throws is logged and the next one tried.
    stages.clear();
    // Clearing restarts the fetch numbers: 1 is the original search and 2 the step that drops the
    // phrase.
    fetched.clear();
    failingFetches = {2};
    reply(R"({"intent":"digest","text":"zebra","speaker_ids":"spkr_ann"})");
    reply("Lines.");
    outcome = ask("zebras with Ann?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    EXPECT_EQ(logs, std::vector<std::string>{"ask ladder rung failed: disk I/O error"});
    // The last step gives up the speaker filter as well and looks for utterances whatever the
    // intent was. The 3 found are the fixture's three segments.
    EXPECT_EQ(stages, (Stages{"planning", "planned digest", "searching", "widened droppedText", "widened semanticOnly", "found 3 utterances",
                              "answering"}));
    EXPECT_EQ(outcome.turn->provenance.widened, AskWidening::semanticOnly);
    EXPECT_EQ(outcome.turn->plan, (AskPlan{AskIntent::utterances, {}}));
}

TEST_F(AskPipelineTest, ReadsOneMeetingWholeOnlyWhenItFits)
{
    parameters.replan = false;
    failingFetches = {2}; // the dropped-phrase rung
    // A single meeting ID lets the ladder try reading that meeting whole before it falls back to
    // the wider search.
    reply(R"({"intent":"utterances","text":"zebra","meeting_ids":"m1"})");
    reply("The meeting was about the budget.");
    AskOutcome outcome = ask("zebras in the budget review?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    EXPECT_EQ(stages, (Stages{"planning", "planned utterances", "searching", "widened droppedText", "widened wholeMeeting", "found 2 utterances",
                              "answering"}));
    // The widened result is a transcript, while the stage and the plan speak of utterances.
    ASSERT_TRUE(outcome.turn->result.as<AskResult::Transcript>());
    EXPECT_EQ(outcome.turn->plan, (AskPlan{AskIntent::utterances, AskFilter{{}, {}, {"m1"}, {}, std::nullopt}}));
    EXPECT_EQ(outcome.turn->provenance.widened, AskWidening::wholeMeeting);
    EXPECT_NE(engine->prompts[1].user.find("Lines from the transcript:\n  [Budget review 0:00] Ann: the budget is tight\n"
                                           "  [Budget review 1:05] Dana (you): then we cut travel"),
              std::string::npos);

    // Over 24,000 rendered characters the whole meeting is passed over, as it is without a reader.
    index.meeting("long", AskIndex::day(9), 3600, std::string("Long"));
    // 25 segments of 1000 characters are 25,000 before times and names are added, so the limit is
    // passed on text alone.
    for (int i = 0; i < 25; ++i)
        index.segment("long", i, "system_0", i * 1000, i * 1000 + 900, std::string(1000, 'x'));
    for (bool reader : {true, false}) {
        SCOPED_TRACE(reader);
        withTranscript = reader;
        stages.clear();
        fetched.clear();
        failingFetches = {2};
        reply(R"({"intent":"utterances","text":"zebra","meeting_ids":"long"})");
        reply("Lines.");
        outcome = ask("zebras in the long one?");
        ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
        EXPECT_EQ(outcome.turn->provenance.widened, AskWidening::semanticOnly);
        // The first three stages are planning, planned and searching. The whole-meeting step is
        // announced before it is known whether it can be used, so it appears in both runs.
        EXPECT_EQ(Stages(stages.begin() + 3, stages.begin() + 6), (Stages{"widened droppedText", "widened wholeMeeting", "widened semanticOnly"}));
    }
}

TEST_F(AskPipelineTest, StatisticsOfAPeriodAreAFixedText)
{
    parameters.replan = false;
    reply(R"({"intent":"stats","period":"today"})");
    // Nothing took place on day 10, yet the zero is itself the answer: statistics are not widened
    // when empty.
    AskOutcome outcome = ask("how many meetings today?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    EXPECT_EQ(outcome.turn->answer, "You had no meetings on 10 Mar.");
    EXPECT_FALSE(outcome.turn->generated);
    // Empty statistics still count as one record, which is why the counts are 1.
    EXPECT_EQ(outcome.turn->provenance, AskProvenance::make(1, 1, 1, std::nullopt, 0, false, false, AskWidening::none));
    EXPECT_EQ(engine->prompts.size(), 1u); // the plan only: no ladder, no answer

    stages.clear();
    reply(R"({"intent":"stats","speaker_ids":"spkr_ann"})");
    outcome = ask("how often did I meet Ann?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    // 1800 and 600 seconds make 2400, which is 40 minutes.
    EXPECT_EQ(outcome.turn->answer, "Ann was in 2 meetings, 40 mins in all.");
    // There is no answering stage, because the sentence is put together without the model.
    EXPECT_EQ(stages, (Stages{"planning", "planned stats", "searching", "found 1 stats"}));
}

TEST_F(AskPipelineTest, StreamsTheAnswerAndCutsItAtASentence)
{
    streaming = true;
    reply(R"({"intent":"digest","meeting_ids":"m1"})");
    // A blank first answer uses up one attempt and leads to the retry.
    reply("   ");
    std::string long_;
    for (int i = 0; i < 100; ++i)
        long_ += "Travel is cut. "; // 15 characters each
    reply(long_);
    AskOutcome outcome = ask("what about m1?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    // A digest answer may have 1200 characters, which is exactly 80 sentences of 15. The
    // subtraction drops the space after the last full stop, leaving 1199.
    std::string expected = long_.substr(0, 80 * 15 - 1);
    EXPECT_EQ(outcome.turn->answer, expected);
    // The last partial is the cut text, so whoever shows the stream ends with the same words as
    // the turn.
    EXPECT_EQ(partials.back(), expected);
    // The empty first attempt, then a reset before the second.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "retrying"), 1);
    // The search starts at the second partial, so an empty first one is not taken for the reset
    // between the attempts.
    auto reset = std::find(partials.begin() + 1, partials.end(), std::string());
    ASSERT_NE(reset, partials.end());
    // The second attempt begins again from its first character instead of continuing the earlier
    // text.
    EXPECT_EQ(*(reset + 1), "T");
    // Reading stopped once past the limit: no partial answer is longer than the cut text plus one piece.
    for (const std::string& text : partials)
        EXPECT_LE(text.size(), 1201u);
}

// A stop ends the run at once: no further attempt and no failure text.
TEST_F(AskPipelineTest, StopsAtOnceWhenCancelled)
{
    // The stop is requested from the partial-answer callback, so the run has to stream.
    streaming = true;
    reply(R"({"intent":"digest","meeting_ids":"m1"})");
    reply("We agreed to cut travel.");
    // A spare reply: if the pipeline wrongly tried again, it would find one and the prompt count
    // would show it.
    reply("We agreed to cut travel.");
    onPartial = [this](const std::string&) { stop.request_stop(); };
    AskOutcome outcome = ask("what about m1?");
    EXPECT_EQ(outcome, AskOutcome::cancelled());
    // The plan and the interrupted answer, with no third call.
    EXPECT_EQ(engine->prompts.size(), 2u);
    EXPECT_TRUE(logs.empty());
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "retrying"), 0);
    // The piece that caused the stop is the only one delivered.
    EXPECT_EQ(partials.size(), 1u);

    // Stopped before it starts: nothing is fetched.
    std::stop_source early;
    // Stopped before ask() takes its token, so the run sees the request from the beginning.
    early.request_stop();
    stop = early;
    fetched.clear();
    reply(R"({"intent":"digest"})");
    EXPECT_EQ(ask("q"), AskOutcome::cancelled());
    EXPECT_TRUE(fetched.empty());
}

TEST_F(AskPipelineTest, GivesTheModelOnlyWhatFits)
{
    // 3,000 characters of summary cost 3,120; with a context of 8,192 tokens two of them fit.
    for (const char* id : {"s1", "s2", "s3"}) {
        index.meeting(id, AskIndex::day(5), 600, std::string(id));
        index.summary(id, std::string(id), std::string(3000, 'w'));
    }
    reply(R"({"intent":"digest","meeting_ids":["s1","s2","s3"]})");
    reply("Three long meetings.");
    AskOutcome outcome = ask("the s meetings?");
    ASSERT_EQ(outcome.kind, AskOutcome::Kind::answered) << outcome.message;
    // The budget for 8,192 tokens is at most 9288 characters. Two summaries cost 6240 and three
    // would cost 9360, so the third is left out.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "reading 2/3"), 1);
    EXPECT_EQ(outcome.turn->provenance.read, 2);
    EXPECT_EQ(outcome.turn->provenance.returned, 3);
    // Only the prompt is shortened. The turn keeps all three records, and its provenance tells how
    // many of them were read.
    EXPECT_EQ(outcome.turn->result.recordCount(), 3);
    EXPECT_EQ(outcome.turn->provenance.lines(AskIntent::digest), "Read 2 of 3");
}

} // namespace
