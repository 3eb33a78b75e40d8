/*
 * Pins how Ask sessions are stored as JSON, how they move between states, how their questions
 * queue up and how they survive on disk. A question passes from admit, which yields a changed
 * session and a queue item, through begin to complete, which finds the session again by the item's
 * id. The JSON tests build turns from the helpers at the top and compare whole values, so a field
 * lost on the way shows up as inequality. The history tests share a fixture with a temporary
 * folder, a fixed clock value and a list of logged messages, and call flush before they look at
 * the folder directly.
 */
#include "AskTestSupport.h"

#include "asking/AskHistoryStore.h"
#include "asking/AskRecordsJson.h"
#include "asking/AskSession.h"
#include "asking/AskSessionQueue.h"
#include "asking/AskUUID.h"
#include "foundation/Json.h"
#include "queries/QueryRecords.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vellumo;
using namespace vellumo::test;

namespace {

// The values are chosen to strain a JSON round trip: optional parts are filled in, the flags
// differ from each other and the answer needs escaping. The id comes from AskUUID::make, so a test
// has to keep the turn it made and compare against that copy.
AskTurn sampleTurn(std::string question, AskResult result)
{
    AskTurn turn;
    turn.id = AskUUID::make();
    turn.question = std::move(question);
    // The range starts 250 ms after midnight, so the turn only reads back equal if fractions of a
    // second survive.
    turn.plan = AskPlan{AskIntent::digest, AskFilter{{"budget"}, {"spkr_a"}, {"m1"}, {"Weekly Sync"},
                                                     DateRange{utc(2025, 3, 3, 0, 0, 0) + std::chrono::milliseconds{250}, utc(2025, 3, 9, 23, 59, 59)}}};
    turn.chips = {{AskChip::Kind::speaker, "Ann"}, {AskChip::Kind::dropped, "No match: budget", "budget"}};
    turn.result = std::move(result);
    turn.provenance = AskProvenance::make(1, 2, 3, 7, 1, true, false, AskWidening::semanticOnly);
    // The quotes must be escaped in JSON, while the slash may be written with or without an
    // escape; either way the text has to come back the same.
    turn.answer = "It was \"fine\" / done.";
    turn.generated = true;
    return turn;
}

// Callers rely on positions in this list: index 4 is the statistics result without a range and the
// last entry is the transcript without a summary. Add new results in between only together with
// those callers.
std::vector<AskResult> everyResult()
{
    SummaryRecord summary;
    summary.title = "T";
    summary.text = "S";
    summary.actions = {{"Do", std::string("Ann")}};
    ActionRow row{0, "Send", std::nullopt, brief("m1", std::nullopt)};
    // Some totals are larger than their lists, such as one meeting of 42 and one line of 9, so a
    // total recomputed from the list length would not compare equal. The digest pairs one meeting
    // with a summary and one without.
    return {AskResult::Meetings{{brief("m1", "Review")}, 42},
            AskResult::Digest{{{brief("m1", "Review"), summary}, {brief("m2", std::nullopt), std::nullopt}}, 2},
            AskResult::Utterances{{spoken("m1", 5, "Hi", "spkr_a", "Ann")}, 9},
            AskResult::Actions{{row}, 1},
            AskResult::Stats{AskStats{}},
            AskResult::Stats{AskStats{2, 60, DateRange{utc(2025, 3, 3), utc(2025, 3, 4)}, {{"spkr_a", "Ann", 2, 60}}}},
            AskResult::Transcript{brief("m1", "Review"), std::nullopt, {spoken("m1", 5, "Hi")}, 1}};
}

TEST(AskJson, TurnsSessionsAndResultsReadBackEqual)
{
    // One conversation carries a turn for each result and is reused for all five states, so every
    // state is written along with all seven results.
    AskConversation conversation;
    for (const AskResult& result : everyResult())
        conversation.append(sampleTurn("q", result));
    const std::vector<AskSessionState> states{AskSessionState::composing(), AskSessionState::queued("Q", utc(2025, 3, 1, 1)),
                                              AskSessionState::answering("Q", utc(2025, 3, 1, 2)), AskSessionState::answered(),
                                              AskSessionState::failed("Q", "It broke.")};
    for (const AskSessionState& state : states) {
        // The start lies 1.5 ms after midnight, which is not a whole number of milliseconds.
        // Whatever precision make keeps, the text must carry it fully.
        AskSession session = AskSession::make(utc(2025, 3, 1) + std::chrono::microseconds{1500});
        session.conversation = conversation;
        session.state = state;
        session.hasUnseenAnswer = true;
        const std::string text = compactJson(Json(session));
        EXPECT_EQ(parseJson(text)->get<AskSession>(), session);
    }

    // A transcript without a summary writes only "_0", "lines" and "total"; stats without a range write no "range".
    const Json transcript = everyResult().back();
    EXPECT_EQ(transcript.at("transcript").size(), 3u);
    const Json emptyStats = everyResult()[4];
    EXPECT_FALSE(emptyStats.at("stats").at("_0").contains("range"));
    // An empty list of people is still written, unlike an absent range, whose key is left out.
    EXPECT_TRUE(emptyStats.at("stats").at("_0").at("people").empty());
    const Json brief1 = brief("m1", std::nullopt);
    EXPECT_FALSE(brief1.contains("title"));
}

// Each JSON object that stands for an enumeration must hold exactly one known case key. Unknown
// members are not counted: "meetings" beside "note" is one case and reads, while "meetings" beside
// "digest" is two and fails, as does an object with none.
TEST(AskJson, EnumerationsNeedExactlyOneCase)
{
    // Kept as a std::string so that the comparison with what() below is by text and not by
    // pointer.
    const std::string oneExpected = "Invalid number of keys found, expected one.";
    struct Case {
        std::string name;
        std::string json;
        // The readers are wrapped in a function because each row may decode a different type.
        std::function<void(const Json&)> read;
        bool ok;
    };
    const auto readResult = [](const Json& j) { j.get<AskResult>(); };
    const auto readState = [](const Json& j) { j.get<AskSessionState>(); };
    const auto readChip = [](const Json& j) { j.get<AskChip>(); };
    const Case cases[] = {
        {"empty result", "{}", readResult, false},
        {"two cases", R"({"meetings":{"_0":[],"total":0},"digest":{"_0":[],"total":0}})", readResult, false},
        {"case with an extra member", R"({"meetings":{"_0":[],"total":3},"note":1})", readResult, true},
        {"empty state", "{}", readState, false},
        {"two states", R"({"answered":{},"composing":{}})", readState, false},
        {"state with an extra member", R"({"answered":{},"x":{}})", readState, true},
        {"chip kind with none", R"({"kind":{},"label":"a","name":"a"})", readChip, false},
        {"chip kind with two", R"({"kind":{"text":{},"dates":{}},"label":"a","name":"a"})", readChip, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json json = *parseJson(c.json);
        if (c.ok) {
            EXPECT_NO_THROW(c.read(json));
            continue;
        }
        try {
            c.read(json);
            // Reached only when the read returned normally, so a row that wrongly decodes fails
            // instead of passing unnoticed.
            ADD_FAILURE();
        } catch (const RecordDecodingError& e) {
            EXPECT_EQ(e.what(), oneExpected);
        }
    }
    // A plan without "seriesNames" does not read; one without "dateRange" does.
    EXPECT_THROW(parseJson(R"({"intent":"digest","filter":{"text":[],"speakerIDs":[],"meetingIDs":[]}})")->get<AskPlan>(), RecordDecodingError);
    // Here "dateRange" is present but null, which reads the same as no range; with the lists empty
    // the filter equals a default one.
    EXPECT_EQ(parseJson(R"({"intent":"digest","filter":{"text":[],"speakerIDs":[],"meetingIDs":[],"seriesNames":[],"dateRange":null}})")->get<AskPlan>(),
              (AskPlan{AskIntent::digest, {}}));
    // A "widened" text that names no known case makes the whole record unreadable; it does not
    // fall back to none.
    EXPECT_THROW(parseJson(R"({"read":1,"returned":1,"total":1,"unsummarised":0,"replanned":false,"matchedOnTopic":true,"widened":"wider"})")
                     ->get<AskProvenance>(),
                 RecordDecodingError);
}

// Follows one session through a failure, a retry, an answer and a follow-up. The times rise in
// one-second steps, so each check can tell which call set a time.
TEST(AskSessionTransitions, AdmitBeginAndComplete)
{
    const SystemTime t0 = utc(2025, 3, 1, 9);
    const SystemTime t1 = t0 + std::chrono::seconds{5};
    AskSession session = AskSession::make(t0);
    EXPECT_EQ(session.updatedAt, session.createdAt);
    EXPECT_FALSE(session.title());
    // Nothing is left of this question after trimming, so there is no admission and the caller
    // gets an empty result.
    EXPECT_FALSE(AskSessionTransitions::admit(" \t\n ", session, t1));

    auto admission = AskSessionTransitions::admit("  How long? \n", session, t1);
    ASSERT_TRUE(admission);
    // The trimmed text goes into both the session state and the queue item, and both carry the
    // time of admission.
    EXPECT_EQ(admission->session.state, AskSessionState::queued("How long?", t1));
    EXPECT_EQ(admission->item.question, "How long?");
    EXPECT_EQ(admission->item.sessionID, session.id);
    EXPECT_EQ(admission->item.enqueuedAt, t1);
    EXPECT_EQ(admission->session.updatedAt, t1);
    EXPECT_EQ(admission->session.title(), "How long?");
    // A session holds one open question at a time. It refuses another while queued, and again
    // below while answering.
    EXPECT_FALSE(AskSessionTransitions::admit("Again?", admission->session, t1));

    // The answering state carries the time work began, one second after the question was queued.
    AskSession begun = AskSessionTransitions::begin(admission->item, admission->session, t1 + std::chrono::seconds{1});
    EXPECT_EQ(begun.state, AskSessionState::answering("How long?", t1 + std::chrono::seconds{1}));
    EXPECT_FALSE(AskSessionTransitions::admit("Again?", begun, t1));
    EXPECT_FALSE(AskSessionRuntime::canDelete(begun.state));

    std::vector<AskSession> sessions{begun};
    // The list is edited in place, and the item's session id picks the entry to change.
    AskSessionTransitions::complete(admission->item, AskSessionCompletion::failed("No model."), sessions, t1 + std::chrono::seconds{2});
    EXPECT_EQ(sessions[0].state, AskSessionState::failed("How long?", "No model."));
    // A failure keeps the question and message in the state, but adds no turn and sets no unseen
    // mark.
    EXPECT_FALSE(sessions[0].hasUnseenAnswer);
    EXPECT_TRUE(sessions[0].conversation.turns.empty());

    // A failed session accepts a question again, so a retry takes the same path as a first
    // attempt.
    auto retry = AskSessionTransitions::admit("How long?", sessions[0], t1 + std::chrono::seconds{3});
    ASSERT_TRUE(retry);
    sessions[0] = AskSessionTransitions::begin(retry->item, retry->session, t1 + std::chrono::seconds{4});
    const AskTurn turn = sampleTurn("How long?", AskResult::Stats{});
    AskSessionTransitions::complete(retry->item, AskSessionCompletion::answered(turn), sessions, t1 + std::chrono::seconds{5});
    EXPECT_EQ(sessions[0].state, AskSessionState::answered());
    EXPECT_TRUE(sessions[0].hasUnseenAnswer);
    EXPECT_EQ(sessions[0].conversation.turns, std::vector<AskTurn>{turn});
    EXPECT_EQ(sessions[0].updatedAt, t1 + std::chrono::seconds{5});

    // A follow-up clears the unseen mark; the title stays the first answered question.
    auto followUp = AskSessionTransitions::admit("And then?", sessions[0], t1 + std::chrono::seconds{6});
    ASSERT_TRUE(followUp);
    EXPECT_FALSE(followUp->session.hasUnseenAnswer);
    EXPECT_EQ(followUp->session.title(), "How long?");

    // Completing an item whose session was deleted changes nothing.
    std::vector<AskSession> others{AskSession::make(t0)};
    const std::vector<AskSession> before = others;
    AskSessionTransitions::complete(followUp->item, AskSessionCompletion::failed("x"), others, t1);
    EXPECT_EQ(others, before);

    // An empty optional matches no value, so a task that is no longer current cannot pass for the
    // one given.
    EXPECT_TRUE(AskSessionRuntime::matches(std::optional<int>(3), 3));
    EXPECT_FALSE(AskSessionRuntime::matches(std::optional<int>(), 3));
}

// Questions from all sessions wait in one line, in order of arrival. popNext is given the sessions
// that still exist and throws away items of other sessions that it meets on the way.
TEST(AskSessionQueue, OneLineAcrossSessions)
{
    const SystemTime t = utc(2025, 3, 1);
    auto item = [t](std::string id, std::string session) { return AskQueueItem{std::move(id), std::move(session), "q", t}; };
    AskSession b = AskSession::make(t), c = AskSession::make(t);
    // Short fixed ids replace the generated ones so the items below can name their sessions.
    b.id = "B";
    c.id = "C";
    AskSessionQueue queue;
    EXPECT_FALSE(queue.popNext({b, c}));
    for (auto [id, session] : {std::pair{"1", "A"}, {"2", "B"}, {"3", "A"}, {"4", "C"}})
        queue.enqueue(item(id, session));
    EXPECT_TRUE(queue.contains("A"));
    // Session A is not in the list, so item 1 is dropped and item 2 returned. Item 3 also belongs
    // to A but stays, since the search stopped before it; the next call drops it and returns item
    // 4. The order of the sessions passed in has no effect.
    EXPECT_EQ(queue.popNext({c, b})->id, "2");
    EXPECT_EQ(queue.items, (std::vector<AskQueueItem>{item("3", "A"), item("4", "C")}));
    EXPECT_EQ(queue.popNext({b, c})->id, "4");
    EXPECT_TRUE(queue.items.empty());

    for (auto [id, session] : {std::pair{"1", "A"}, {"2", "B"}, {"3", "A"}})
        queue.enqueue(item(id, session));
    // dequeue takes the front item without asking which sessions exist, so item 1 of session A
    // comes out here.
    EXPECT_EQ(queue.dequeue()->id, "1");
    queue.enqueue(item("4", "A"));
    // Removes both waiting items of A, 3 and 4, and leaves item 2 in its place.
    queue.removeSession("A");
    EXPECT_EQ(queue.items, std::vector<AskQueueItem>{item("2", "B")});
    // With no sessions left, the remaining item is discarded and nothing is returned.
    EXPECT_FALSE(queue.popNext({}));
    EXPECT_TRUE(queue.items.empty());
    // The time of queueing is part of an item's equality, so one second of difference is enough.
    EXPECT_NE(item("1", "A"), (AskQueueItem{"1", "A", "q", t + std::chrono::seconds{1}}));

    // The idle timeout runs only between questions: a new item cancels it and an emptied queue
    // starts it. Closing the pane changes nothing.
    EXPECT_EQ(AskBorrowPolicy::action(AskBorrowEvent::enqueued), AskBorrowAction::cancelIdleTimeout);
    EXPECT_EQ(AskBorrowPolicy::action(AskBorrowEvent::queueEmptied), AskBorrowAction::startIdleTimeout);
    EXPECT_EQ(AskBorrowPolicy::action(AskBorrowEvent::paneDisappeared), AskBorrowAction::none);
    EXPECT_EQ(AskBorrowPolicy::action(AskBorrowEvent::modelKindChanged), AskBorrowAction::transferModelKind);
}

// Member order matters: folder is built from dir. The log captures this, so stores are created
// inside the test bodies, where they are destroyed before the fixture and its message list.
struct HistoryTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path folder = dir / "AskSessions";
    std::mutex mutex;
    std::vector<std::string> messages;
    AskHistoryStore::Log log = [this](const std::string& message) {
        // The lock lets a store report from another thread without damaging the list.
        std::lock_guard lock(mutex);
        messages.push_back(message);
    };
    const SystemTime now = utc(2025, 6, 1, 12);

    // The creation time is an hour before the update, so the two cannot be confused. The default
    // state is failed because it holds a question, which gets the session saved, and comes back
    // from disk unchanged.
    AskSession stored(SystemTime updatedAt, AskSessionState state = AskSessionState::failed("Q", "m"))
    {
        AskSession session = AskSession::make(updatedAt - std::chrono::hours{1});
        session.updatedAt = updatedAt;
        session.state = std::move(state);
        return session;
    }

    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before comparison.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(HistoryTest, SavesOnlySessionsWithAQuestionAndSurvivesARestart)
{
    AskSession fresh = AskSession::make(now);
    {
        AskHistoryStore store(folder, log);
        store.save(fresh);
        // The state says answered but the conversation has no turns, so there is still no question
        // to keep and nothing is written.
        AskSession answered = fresh;
        answered.state = AskSessionState::answered();
        store.save(answered);
        store.flush();
        // Not even the folder is created until there is something to save, and loading from the
        // absent folder gives an empty list without a message.
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_TRUE(store.load(now).empty());

        auto admission = AskSessionTransitions::admit("What now?", fresh, now);
        store.save(admission->session);
        AskSession second = stored(now - std::chrono::hours{2});
        store.save(second);
        AskSession begun = AskSessionTransitions::begin(admission->item, admission->session, now);
        // Saves the same session a second time; the file must end up with this later state, which
        // the search for "answering" below confirms.
        store.save(begun);
        // Removing an id that was never saved is harmless and logs nothing.
        store.remove("11111111-1111-4111-8111-111111111111");
        store.flush();
        const std::string text = readText(folder / AskHistoryStore::fileName(fresh.id));
        EXPECT_EQ(text.find("{\"session\":"), 0u);
        EXPECT_NE(text.find("\"answering\""), std::string::npos);
    }
    // After a restart the cut-off question comes back failed, the file still says answering.
    AskHistoryStore reopened(folder, log);
    std::vector<AskSession> loaded = reopened.load(now);
    ASSERT_EQ(loaded.size(), 2u);
    // Sessions come back with the oldest update first: two hours ago, then now.
    EXPECT_EQ(loaded[0].updatedAt, now - std::chrono::hours{2});
    EXPECT_EQ(loaded[1].id, fresh.id);
    EXPECT_EQ(loaded[1].state, AskSessionState::failed("What now?", "Vellumo quit before this question was answered."));
    EXPECT_EQ(loaded[1].updatedAt, now);
    EXPECT_NE(readText(folder / AskHistoryStore::fileName(fresh.id)).find("\"answering\""), std::string::npos);
    EXPECT_TRUE(messages.empty());

    reopened.remove(fresh.id);
    // load reflects the removal without a flush in between.
    EXPECT_EQ(reopened.load(now).size(), 1u);
}

TEST_F(HistoryTest, DropsExpiredSessionsAtExactlyNinetyDays)
{
    AskHistoryStore store(folder, log);
    // Exactly at the limit a session is kept; one second more and it is expired. Age counts from
    // the last update: this one was created an hour before the limit and still stays.
    AskSession kept = stored(now - AskHistoryStore::retention);
    AskSession expired = stored(now - AskHistoryStore::retention - std::chrono::seconds{1});
    store.save(kept);
    store.save(expired);
    std::vector<AskSession> loaded = store.load(now);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id, kept.id);
    // No file of the expired session remains once load has returned.
    EXPECT_FALSE(std::filesystem::exists(folder / AskHistoryStore::fileName(expired.id)));
    EXPECT_TRUE(AskHistoryStore::isExpired(expired, now));
    EXPECT_FALSE(AskHistoryStore::isExpired(kept, now));
}

TEST_F(HistoryTest, SetsBadAndMisnamedFilesAsideOnce)
{
    AskHistoryStore store(folder, log);
    AskSession good = stored(now - std::chrono::hours{1});
    store.save(good);
    store.flush();
    const std::string goodText = readText(folder / AskHistoryStore::fileName(good.id));
    // Another id's file name: save and delete of the session inside could never reach it.
    AskSession other = stored(now - std::chrono::hours{3});
    writeText(folder / "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA.json", compactJson(Json{{"version", 1}, {"session", other}}));
    // The content is valid, but the file name does not belong to the id inside, so it must not
    // load the good session twice.
    writeText(folder / "copy of session.json", goodText);
    writeText(folder / "broken.json", "{\"version\":1,");
    writeText(folder / "empty.json", "");
    // A file with version 2 is reported but keeps its name, unlike the damaged ones, which are
    // renamed.
    writeText(folder / "future.json", "{\"version\":2,\"session\":{}}");
    writeText(folder / "notes.txt", "x");
    // The extension is compared with case, so this file and the text file are left alone and not
    // reported.
    writeText(folder / "LOUD.JSON", "x");

    std::vector<AskSession> loaded = store.load(now);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], good);
    std::vector<std::string> expected{"ask history skipped AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA.json", "ask history skipped broken.json",
                                      "ask history skipped copy of session.json", "ask history skipped empty.json",
                                      "ask history skipped future.json"};
    // Messages follow the sorted file names, in which capitals come before small letters.
    EXPECT_EQ(messages, expected);
    std::vector<std::string> left{"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA.json.bad", AskHistoryStore::fileName(good.id), "LOUD.JSON",
                                  "broken.json.bad", "copy of session.json.bad", "empty.json.bad", "future.json", "notes.txt"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(files(), left);

    // The next launch meets only the other version's file again.
    messages.clear();
    // Renamed files end in .bad and are no longer picked up, so their messages do not repeat.
    EXPECT_EQ(store.load(now).size(), 1u);
    EXPECT_EQ(messages, std::vector<std::string>{"ask history skipped future.json"});
}

TEST_F(HistoryTest, ReportsAFailedWriteAndKeepsTheOldFile)
{
    AskHistoryStore store(folder, log);
    AskSession session = stored(now);
    store.save(session);
    store.flush();
    const std::string before = readText(folder / AskHistoryStore::fileName(session.id));
    // Only the folder loses write permission; the session file itself stays writable. The save
    // therefore fails only if it has to create or replace an entry in the folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    session.hasUnseenAnswer = true;
    store.save(session);
    store.flush();
    // Restored before any assertion, because a failed ASSERT leaves the test at once and the
    // temporary folder must remain removable.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // Root is not held back by permission bits, so the write would succeed there and these checks
    // are skipped.
    if (geteuid() != 0) {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("ask history save failed: ", 0), 0u);
        EXPECT_EQ(readText(folder / AskHistoryStore::fileName(session.id)), before);
    }
    EXPECT_TRUE(AskHistoryStore::defaultDirectory().string().ends_with("vellumo/AskSessions"));
}

} // namespace
