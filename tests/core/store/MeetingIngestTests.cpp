/*
 * Tests that a session folder and its database rows stay in step through first reads, unchanged
 * repeats, changed or removed files, failures and voice matching. The base fixture builds a folder
 * in a temporary directory and hands it to the ingest with a database, settings and a fixed clock;
 * the tests then query the tables. Many tests ingest one folder twice on the same connection and
 * compare the rows, so the order of file writes and ingests is what they are about. The voice
 * fixture adds meetings with one remote speaker, where a known person must be ingested before a
 * later meeting can match them.
 */
#include "foundation/Base64.h"
#include "foundation/FileSystem.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerStore.h"
#include "speakers/VectorCoding.h"
#include "store/MeetingIngest.h"
#include "database/SQLiteError.h"
#include "store/Schema.h"

#include "TestSupport.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace vellumo;
using vellumo::test::CountingFileSystem;
using vellumo::test::vectorText;
using vellumo::test::voiceAt;
using vellumo::test::TempDir;
using vellumo::test::readText;
using vellumo::test::writeText;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// 14:00 UTC on 12 March 2025. The meeting lasts one hour, so the transcript stamp of 15:05 and the
// summary stamp of 15:10 fall after its end, and the fixture's now, at 16:00, falls after both.
const SystemTime start = std::chrono::sys_days{std::chrono::year{2025} / 3 / 12} + std::chrono::hours{14};
constexpr const char* transcriptCreated = "2025-03-12T15:05:00Z";
constexpr const char* summaryCreated = "2025-03-12T15:10:00Z";

// The order of the members matters: support and sessions are built from dir, and db opens a file
// under support. Members are destroyed in reverse order, so the connection is closed before dir
// goes. The clock is a fixed value, so two ingests in one test are given the same time.
struct IngestTest : ::testing::Test {
    TempDir dir;
    fs::path support = dir / "support";
    fs::path sessions = support / "Sessions";
    std::unique_ptr<Connection> db = Schema::open(support / "vellumo.sqlite");
    SettingsStore settings{dir / "settings.json"};
    SystemTime now = start + std::chrono::hours{2};

    // Writes only meta.json, which is enough for an ingest. The 3600 seconds agree with the span
    // of one hour. Folder name and id are separate arguments because the id, not the name,
    // identifies the meeting.
    fs::path makeMeeting(const std::string& name, const std::string& id)
    {
        fs::path folder = sessions / name;
        fs::create_directories(folder);
        SessionMeta::write(folder, id, start, start + std::chrono::hours{1}, 3600, {{"mic", "mic.opus", 0}, {"system", "system.opus", 412}});
        return folder;
    }

    // Replaces the whole transcript when called again. A test that does so can pass another
    // creation time, as the failure test does with the following day.
    void writeTranscript(const fs::path& folder, const std::vector<json>& segments, const char* created = transcriptCreated)
    {
        json doc = {{"engine", "whisper-cpp"}, {"model", "large-v3"}, {"created_at", created},
                    {"languages", {{"them", "de"}, {"me", "en"}}}, {"diarizer", "pyannote"}, {"segments", segments}};
        writeText(folder / "transcript.json", doc.dump(2));
    }

    // 0.5 has an exact binary form, so a confidence written here can come back through JSON and
    // SQLite unchanged and needs no tolerance in a comparison.
    static json line(const char* speaker, int start, int end, const char* text)
    {
        return {{"speaker", speaker}, {"start_ms", start}, {"end_ms", end}, {"text", text}, {"confidence", 0.5}};
    }

    // Every file the ingest knows, with an overlay on each document.
    fs::path fullFixture(const std::string& id = "mtg_00000000000000000000000000000001")
    {
        fs::path folder = makeMeeting("2025.03.12-1400", id);
        // The record returned for the written files goes into the speakers table before any
        // ingest, so that a binding to this person has a row to point at.
        SpeakerStore::upsertSpeaker(vellumo::test::writeEveryMeetingFile(folder, support), *db, now);
        return folder;
    }

    // With withFolders false, both folder arguments are empty optionals. Settings and clock are
    // read from the fixture at the time of the call, so a test can change a setting between two
    // ingests.
    std::string ingest(const fs::path& folder, bool withFolders = true)
    {
        return MeetingIngest::ingest(folder, *db, withFolders ? std::optional(sessions) : std::nullopt,
                                     withFolders ? std::optional(support) : std::nullopt, settings, now);
    }

    // The statement has to name its result n. COUNT without GROUP BY gives exactly one row even
    // over an empty table, so front() has a row to read and the number is present.
    std::int64_t count(const std::string& sql, const std::vector<SQLValue>& values = {})
    {
        return *db->query(sql, values).front().int64("n");
    }

    // Every row of every table, to show that nothing changed.
    std::vector<std::vector<Row>> snapshot()
    {
        std::vector<std::vector<Row>> tables;
        // Without ORDER BY, SQLite may return rows in any order, and equal tables could compare
        // unequal. SELECT * takes in each column, so a stored stamp or time that moves counts as a
        // difference too. The full-text tables are not part of the list.
        for (const char* table : {"meetings", "source_files", "transcripts", "segments", "transcript_chunks", "chunk_vectors", "speakers",
                                  "participations", "summaries", "action_items", "summary_topics", "summary_questions", "summary_decisions"})
            tables.push_back(db->query(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2"));
        return tables;
    }
};

TEST_F(IngestTest, AFullFolderBecomesTheRowsItDescribes)
{
    fs::path folder = fullFixture();
    const std::string id = ingest(folder);
    // The returned id is the one given to meta.json, not one made from the folder name.
    EXPECT_EQ(id, "mtg_00000000000000000000000000000001");

    auto meeting = db->query("SELECT * FROM meetings").at(0);
    EXPECT_EQ(meeting.string("folder"), "2025.03.12-1400");
    EXPECT_EQ(meeting.string("title"), "My title");
    EXPECT_EQ(meeting.string("group_id"), "grp_user");
    EXPECT_EQ(meeting.string("status"), "done");
    EXPECT_EQ(meeting.int64("duration_seconds"), 3600);
    // Times are stored as whole seconds since 1970, so the expected value is computed from the
    // same start that went into meta.json.
    EXPECT_EQ(meeting.int64("started_at"), std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count());

    auto original = db->query("SELECT * FROM transcripts WHERE variant = 'original'").at(0);
    // The column is compared as exact text, so key order and spacing count: compact JSON with the
    // keys in alphabetical order.
    EXPECT_EQ(original.string("languages"), R"({"me":"en","them":"de"})");
    EXPECT_EQ(original.int64("segment_count"), 3);
    // 15:05 UTC on 12 March 2025: midnight of that day is 1741737600, and 15 hours and 5 minutes
    // add 54300 seconds.
    EXPECT_EQ(original.int64("created_at"), 1741791900);
    auto corrected = db->query("SELECT * FROM transcripts WHERE variant = 'corrected'").at(0);
    EXPECT_EQ(corrected.string("engine"), "review-v2");
    EXPECT_TRUE(corrected.value("diarizer")->isNull());

    // The transcript edit is laid over both variants.
    EXPECT_EQ(db->query("SELECT text FROM segments WHERE variant = 'original' AND ordinal = 2").at(0).string("text"), "Thanks a lot");
    EXPECT_EQ(db->query("SELECT text FROM segments WHERE variant = 'corrected' AND ordinal = 2").at(0).string("text"), "Thanks a lot");
    EXPECT_EQ(db->query("SELECT confidence FROM segments WHERE ordinal = 0 LIMIT 1").at(0).real("confidence"), 0.5);

    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transcript_chunks"), 2);
    // A vector is stored as a blob of 32-bit floats, so 768 dimensions take 768 * 4 = 3072 bytes.
    // Checking both shows that dim agrees with what is in the blob.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors WHERE dim = 768 AND length(vector) = 3072"), 2);

    // The summary with the user's topic edits, ranks following the edited highlights.
    auto summary = db->query("SELECT * FROM summaries").at(0);
    EXPECT_EQ(summary.string("title"), "Café planning");
    EXPECT_EQ(summary.string("source"), "corrected");
    EXPECT_EQ(summary.int64("chunks"), 2);
    // A rank is the topic's place among the highlights, counted from 0. Topic 2 leads with 0,
    // topic 0 follows with 1, and topic 1 is no highlight, which is stored as NULL and must not be
    // confused with rank 0.
    auto topics = db->query("SELECT text, highlight_rank FROM summary_topics ORDER BY ordinal");
    ASSERT_EQ(topics.size(), 3u);
    EXPECT_EQ(topics[0].string("text"), "Edited budget");
    EXPECT_EQ(topics[0].int64("highlight_rank"), 1);
    EXPECT_TRUE(topics[1].value("highlight_rank")->isNull());
    EXPECT_EQ(topics[2].int64("highlight_rank"), 0);
    auto actions = db->query("SELECT owner FROM action_items ORDER BY ordinal");
    EXPECT_EQ(actions[0].string("owner"), "Ann");
    EXPECT_TRUE(actions[1].value("owner")->isNull());
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM summary_questions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM summary_decisions"), 1);

    // Full text over what was said and over the summary ignores case and accents.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments_fts WHERE segments_fts MATCH 'cafe'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments_fts WHERE segments_fts MATCH 'ubergabe'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM summaries_fts WHERE summaries_fts MATCH 'ubergabe'"), 1);

    // Participations: the diarizer's voices, the manual binding, and the user's own microphone.
    auto s1 = db->query("SELECT * FROM participations WHERE label = 'S1'").at(0);
    EXPECT_EQ(s1.string("speaker_id"), "spkr_known");
    EXPECT_EQ(s1.string("method"), "manual");
    EXPECT_EQ(s1.string("vector_space"), "emb256");
    EXPECT_EQ(s1.real("speech_seconds"), 35.0);
    auto me = db->query("SELECT * FROM participations WHERE label = 'me'").at(0);
    EXPECT_EQ(me.string("method"), "self");
    // The microphone label must lead to a speaker row with is_self set. The next check reads the
    // same binding from bindings.json, because the ingest writes it to the folder as well as to
    // the database.
    EXPECT_EQ(db->query("SELECT is_self FROM speakers WHERE id = ?", {*me.string("speaker_id")}).at(0).int64("is_self"), 1);
    EXPECT_EQ(Bindings::read(folder)->labels.at("me").method, "self");
    // The nine tracked files and meta.json.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM source_files"), 10);
}

// Nothing changed: only stamps are compared, no file is read or written, and no row changes.
TEST_F(IngestTest, AnUnchangedSecondIngestReadsNoFileAndWritesNothing)
{
    fs::path folder = fullFixture();
    ingest(folder);
    auto before = snapshot();
    // total_changes() counts the rows this connection has inserted, updated or deleted since it
    // was opened. It catches a row rewritten with equal values, which the snapshot alone would
    // miss. The SELECTs of the snapshot do not move it.
    auto changes = *db->query("SELECT total_changes() AS n").front().int64("n");
    CountingFileSystem counting;
    {
        // The override lasts only for this block, so the counters hold what the ingest did and
        // nothing from the setup or the later checks.
        FileSystem::Override use(counting);
        EXPECT_EQ(ingest(folder), "mtg_00000000000000000000000000000001");
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(*db->query("SELECT total_changes() AS n").front().int64("n"), changes);
    EXPECT_TRUE(counting.writes.empty());
    // The streamed part runs only when the check fails, and then reads has an entry. That is why
    // begin() may be dereferenced here although the map is expected to be empty.
    EXPECT_TRUE(counting.reads.empty()) << counting.reads.begin()->first;
}

// The steps that run on every ingest still see changes made to the rows
// between two ingests, although no file of the folder changed.
TEST_F(IngestTest, TheEveryTimeStepsRunOnAnUnchangedFolder)
{
    fs::path folder = fullFixture();
    const std::string id = ingest(folder);
    // A label bound from outside that neither the lines nor speakers.json know is pruned.
    SpeakerStore::applyBindings(id, "S9", std::string("spkr_known"), "manual", std::nullopt, sessions, *db, now);
    ASSERT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE label = 'S9'"), 1);
    // The user's own person went away: the microphone label is bound to a new one.
    db->run("DELETE FROM speakers WHERE is_self = 1");
    // The foreign key empties speaker_id and keeps the participation row. ASSERT ends the test if
    // this starting point is missing, since the checks after the second ingest would then prove
    // nothing.
    ASSERT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE label = 'me' AND speaker_id IS NULL"), 1);

    ingest(folder);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE label = 'S9'"), 0);
    // The join drops participations without an existing speaker. A count of 1 therefore shows that
    // the label points at a real row with is_self set, not merely that its method says self.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations p JOIN speakers s ON s.id = p.speaker_id "
                    "WHERE p.label = 'me' AND p.method = 'self' AND s.is_self = 1"),
              1);
    // speakers.json names S1 and me, the lines too: both stay.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations"), 2);
}

// A new meta.json (times, duration, even the id) is read again, while the other unchanged files are not.
TEST_F(IngestTest, AChangedMetaIsReadAgain)
{
    fs::path folder = fullFixture();
    ingest(folder);
    // Id and start stay the same; the duration drops from 3600 to 1800 seconds and the second
    // track is gone. No other file is touched.
    SessionMeta::write(folder, "mtg_00000000000000000000000000000001", start, start + std::chrono::minutes{30}, 1800,
                       {{"mic", "mic.opus", 0}});
    CountingFileSystem counting;
    {
        FileSystem::Override use(counting);
        ingest(folder);
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings WHERE duration_seconds = 1800"), 1);
    EXPECT_GE(counting.reads["meta.json"], 1);
    // Indexing the map with a name that was never read adds an entry of 0, so the comparison holds
    // for a file the ingest left alone.
    EXPECT_EQ(counting.reads["transcript.json"], 0);
}

// An ingest is all or nothing. Summary and transcript both change before the failing run, so a
// partial commit of either would show. The snapshot includes source_files: if the stamps outlived
// the rollback, the retry would take the new files for known ones and skip them.
TEST_F(IngestTest, AFailingIngestLeavesThePreviousRowsIntact)
{
    fs::path folder = fullFixture();
    ingest(folder);
    auto before = snapshot();
    writeText(folder / "summary.json",
              json({{"model", "m"}, {"task", "t"}, {"base_model", "b"}, {"source", "original"}, {"source_segments", 1},
                    {"created_at", "2025-03-13T00:00:00Z"}, {"summary", "new"}, {"topics", {"boom"}}, {"actions", json::array()}})
                  .dump());
    writeTranscript(folder, {line("me", 0, 1000, "replaced")}, "2025-03-13T00:00:00Z");
    // A TEMP trigger belongs to this connection and is not saved in the database file. Its
    // condition lets other topics through, and RAISE(ABORT) makes the insert fail, which reaches
    // the test as SQLiteError.
    db->execute("CREATE TEMP TRIGGER fail_topic BEFORE INSERT ON summary_topics WHEN new.text = 'boom' "
                "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    EXPECT_THROW(ingest(folder), SQLiteError);
    EXPECT_EQ(snapshot(), before);
    db->execute("DROP TRIGGER fail_topic");
    // The files have not been touched since the failed run, so this ingest must still see them as
    // changed. One original segment instead of the earlier three shows that the transcript was
    // taken in along with the summary.
    ingest(folder);
    EXPECT_EQ(db->query("SELECT text FROM summary_topics").at(0).string("text"), "boom");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments WHERE variant = 'original'"), 1);
}

// The user's summary edits reach the index even when only the overlay changed.
TEST_F(IngestTest, ChangingOnlyTheSummaryEditsReingestsTheSummary)
{
    fs::path folder = fullFixture();
    ingest(folder);
    writeText(folder / "summary.edits.json", json({{"edited_from", summaryCreated}, {"summary", "Edited prose"}}).dump());
    ingest(folder);
    EXPECT_EQ(db->query("SELECT summary FROM summaries").at(0).string("summary"), "Edited prose");
    // The new overlay says nothing about topics, so topic 0 goes back from "Edited budget" to
    // "Budget". The edits are laid over summary.json afresh, not over the rows of the previous
    // ingest.
    EXPECT_EQ(db->query("SELECT text FROM summary_topics WHERE ordinal = 0").at(0).string("text"), "Budget");
    // A file that disappears counts as a change just like one that is rewritten: the prose returns
    // to that of summary.json.
    fs::remove(folder / "summary.edits.json");
    ingest(folder);
    EXPECT_EQ(db->query("SELECT summary FROM summaries").at(0).string("summary"), "We planned the Übergabe.");
}

// A copy of a session folder carries the same meeting id; it must not take the original's row.
TEST_F(IngestTest, ACopiedFolderDoesNotHijackTheOriginalsRow)
{
    fs::path folder = fullFixture();
    const std::string id = ingest(folder);
    fs::path copy = sessions / "2025.03.12-1400-2";
    fs::copy(folder, copy, fs::copy_options::recursive);
    writeText(copy / "meeting.json", json({{"title", "Copy"}}).dump());
    // The copy's own id is returned even though its content is not stored. The title "Copy" exists
    // only in the copied folder, so finding "My title" below proves that the row was left alone.
    EXPECT_EQ(ingest(copy), id);
    auto meeting = db->query("SELECT folder, title FROM meetings").at(0);
    EXPECT_EQ(meeting.string("folder"), "2025.03.12-1400");
    EXPECT_EQ(meeting.string("title"), "My title");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings"), 1);

    // When the original folder is gone, the meeting moved: the row follows it.
    fs::remove_all(folder);
    ingest(copy);
    EXPECT_EQ(db->query("SELECT folder FROM meetings").at(0).string("folder"), "2025.03.12-1400-2");
}

// The status follows from what lies in the folder. Without a transcript the meeting is pending,
// and the marker file alone turns it to failed. meta.json is listed in source_files, so that table
// has one row here and is not empty.
TEST_F(IngestTest, OnlyMetaGivesAPendingMeetingWithoutTrackedFiles)
{
    fs::path folder = makeMeeting("2025.03.12-1500", "mtg_00000000000000000000000000000002");
    EXPECT_EQ(ingest(folder), "mtg_00000000000000000000000000000002");
    EXPECT_EQ(db->query("SELECT status FROM meetings").at(0).string("status"), "pending");
    EXPECT_EQ(db->query("SELECT name FROM source_files"), (std::vector<Row>{Row{{{"name", SQLValue("meta.json")}}}}));
    // The markers are looked at on every ingest, also when meta.json is unchanged.
    writeText(folder / "transcribe.failed", "");
    ingest(folder);
    EXPECT_EQ(db->query("SELECT status FROM meetings").at(0).string("status"), "failed");
}

TEST_F(IngestTest, RemovedFilesClearTheirRowsAndTheGroupFallsBack)
{
    fs::path folder = fullFixture();
    ingest(folder);
    // Deletes what the user and the earlier steps added to the folder. speakers.json stays, which
    // matters for the participations counted at the end.
    for (const char* name : {"meeting.json", "summary.json", "bindings.json", "transcript.corrected.json", "transcript.json"})
        fs::remove(folder / name);
    writeText(folder / "summary.json", json({{"group_id", "  grp_summary\n"}}).dump()); // not a summary, but it files the meeting
    // The sessions and support folders are left out on purpose. Both labels are expected to end up
    // without a person, including the microphone label, which the first ingest had bound.
    ingest(folder, false);
    auto meeting = db->query("SELECT * FROM meetings").at(0);
    EXPECT_TRUE(meeting.value("title")->isNull());
    // With meeting.json gone, grp_user gives way to the group named in summary.json. The stored id
    // has lost the two leading spaces and the newline around it.
    EXPECT_EQ(meeting.string("group_id"), "grp_summary");
    EXPECT_EQ(meeting.string("status"), "pending");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM summaries"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE speaker_id IS NOT NULL"), 0);
    // speakers.json still names both labels, so neither participation is pruned.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations"), 2);
}

// Embeddings are kept or dropped as a set. One chunk with a wrong end time is enough: both vectors
// are missing afterwards, not just the second, the file is deleted, and no stamp for it remains in
// source_files.
TEST_F(IngestTest, StaleOrForeignEmbeddingsAreDiscarded)
{
    fs::path folder = fullFixture();
    auto manifest = json::parse(readText(folder / "embeddings.json"));
    // Moves the end of the second chunk so that the manifest no longer fits the transcript. The
    // transcript itself is unchanged.
    manifest["chunks"][1]["end_ms"] = 60001;
    writeText(folder / "embeddings.json", manifest.dump());
    ingest(folder);
    EXPECT_FALSE(fs::exists(folder / "embeddings.json"));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM source_files WHERE name = 'embeddings.json'"), 0);
}

// Voices are compared through the vectors in speakers.json. A match needs an earlier meeting in
// which a label with a vector is bound to a person, and knownVoice provides exactly that.
struct VoiceTest : IngestTest {
    // A meeting whose only other participant speaks real sentences with the given voice.
    fs::path voiceMeeting(const std::string& name, const std::string& id, const std::vector<float>& voice,
                          const char* text = "Let us go over the numbers")
    {
        fs::path folder = makeMeeting(name, id);
        // The default text has six words, and speakers.json below credits the label with 5.0
        // seconds. Together they are enough for the voice to be matched; a test that wants the
        // opposite passes a shorter text.
        writeTranscript(folder, {line("S1", 0, 5000, text)});
        writeText(folder / "speakers.json",
                  json({{"labels", {{"S1", {{"track", "system"}, {"speech_seconds", 5.0}, {"space", "emb256"}, {"vector", vectorText(voice)}}}}}}).dump());
        return folder;
    }
    // at(0) throws if the label has no row, so a missing participation fails the test at once.
    Row participation(const std::string& id)
    {
        return db->query("SELECT * FROM participations WHERE meeting_id = ? AND label = 'S1'", {id}).at(0);
    }
    void knownVoice()
    {
        // Person and binding must be in place before the ingest at the end. It stores the meeting
        // with S1 bound by hand to Greta, which gives later meetings a voice to be compared with.
        fs::path folder = voiceMeeting("2025.03.01-0900", "mtg_a", voiceAt(1.0));
        SpeakerRecord greta{"spkr_greta", "Greta", std::nullopt, false, SpeakerState::named, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"};
        SpeakerFiles::write(greta, SpeakerFiles::folder(support));
        SpeakerStore::upsertSpeaker(greta, *db, now);
        Bindings bindings;
        bindings.labels["S1"] = {"spkr_greta", "manual", std::nullopt, "2025-03-01T10:00:00Z"};
        Bindings::write(folder, bindings);
        ingest(folder);
    }
};

TEST_F(VoiceTest, AKnownVoiceAboveThresholdIsBoundAuto)
{
    knownVoice();
    // voiceAt(0.95) scores 0.95 against the known voiceAt(1.0), as the match_score check shows.
    // The score is computed from stored floats, hence the tolerance of 1e-4.
    fs::path folder = voiceMeeting("2025.03.02-0900", "mtg_b", voiceAt(0.95));
    ingest(folder);
    auto row = participation("mtg_b");
    EXPECT_EQ(row.string("speaker_id"), "spkr_greta");
    EXPECT_EQ(row.string("method"), "auto");
    EXPECT_NEAR(*row.real("match_score"), 0.95, 1e-4);
    EXPECT_EQ(Bindings::read(folder)->labels.at("S1").method, "auto");
    // The write of bindings.json was noted: the next ingest does not rebuild the bindings.
    auto before = snapshot();
    ingest(folder);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(VoiceTest, UnknownVoicesBecomeNumberedProvisionalPeople)
{
    knownVoice();
    // Goes into the database only and has no vector, so it cannot be matched but its number
    // counts: the next new person must be "Voice 4", not "Voice 1" or "Voice 2".
    SpeakerRecord voice3{"spkr_v3", "Voice 3", std::nullopt, false, SpeakerState::provisional, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"};
    SpeakerStore::upsertSpeaker(voice3, *db, now);
    fs::path folder = voiceMeeting("2025.03.02-0900", "mtg_b", voiceAt(0.5, 3));
    ingest(folder);
    auto row = participation("mtg_b");
    EXPECT_EQ(row.string("method"), "new");
    // A new person has no score, even though a comparison with Greta came before. The column is
    // set only for a match.
    EXPECT_TRUE(row.value("match_score")->isNull());
    auto person = SpeakerFiles::load(*row.string("speaker_id"), SpeakerFiles::folder(support));
    ASSERT_TRUE(person);
    EXPECT_EQ(person->name, "Voice 4");
    EXPECT_EQ(person->state, SpeakerState::provisional);

    // A lower threshold from the settings lets the same kind of voice match.
    settings.set("debugSpeakerMatchThreshold", 0.4);
    ingest(voiceMeeting("2025.03.03-0900", "mtg_c", voiceAt(0.6, 2)));
    EXPECT_EQ(participation("mtg_c").string("method"), "auto");
}

TEST_F(VoiceTest, ShortOrTerseSpeechIsNotMatched)
{
    knownVoice();
    // The speech time is still 5.0 seconds, so the two words alone keep the voice out. It is too
    // far from Greta to match, yet no provisional person is made either: she stays the only row in
    // speakers.
    ingest(voiceMeeting("2025.03.02-0900", "mtg_b", voiceAt(0.1, 2), "Yes, right"));
    EXPECT_TRUE(participation("mtg_b").value("speaker_id")->isNull());
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 1);
}

// A retry after a rolled-back ingest binds the person the failed attempt wrote, not a second one.
TEST_F(VoiceTest, ARetryReusesThePersonTheFailedAttemptMade)
{
    fs::path folder = voiceMeeting("2025.03.02-0900", "mtg_b", voiceAt(0.5, 3));
    // Fires when the participation is updated to the new person. By then the person's file has
    // been written, so the failure falls between the file and the commit.
    db->execute("CREATE TEMP TRIGGER fail_new BEFORE UPDATE ON participations WHEN new.method = 'new' "
                "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    EXPECT_THROW(ingest(folder), SQLiteError);
    // Files are not part of the transaction. The rollback removes the speakers row, while the
    // person's file stays behind and is what the retry has to find.
    auto files = SpeakerFiles::loadAll(SpeakerFiles::folder(support));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 0);
    db->execute("DROP TRIGGER fail_new");

    ingest(folder);
    EXPECT_EQ(SpeakerFiles::loadAll(SpeakerFiles::folder(support)).size(), 1u);
    // The same id as in the file left by the failed run. The name "Voice 1" below shows that the
    // leftover did not use up a number.
    EXPECT_EQ(participation("mtg_b").string("speaker_id"), files[0].id);
    EXPECT_EQ(db->query("SELECT name FROM speakers").at(0).string("name"), "Voice 1");
}

} // namespace
