/*
 * Drives a Store end to end over meeting folders, JSON files and an SQLite index, then checks the
 * result from outside: files through SpeakerFiles, Bindings or their raw text, rows through SQL
 * run on `look`. Store operations hand back futures, so a test waits with get(), which also
 * rethrows whatever the operation threw. A meeting folder has to be ingested before its labels can
 * be bound, because binding works on meetings the index knows. Failures are provoked with SQL
 * triggers or a FileSystem override, to show which of file and row changes first and what is left
 * afterwards. The closing tests issue calls from many threads, or without waiting, to check that
 * operations keep their turn.
 */
#include "StoreTestSupport.h"

#include "audio/OpusTrackFile.h"
#include "audio/ResampledReader.h"
#include "foundation/FileSystem.h"
#include "sessions/MeetingGroupStore.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "database/SourceFiles.h"
#include "database/SQLiteError.h"

#include <fmt/format.h>

#include <atomic>
#include <set>
#include <thread>

using namespace vellumo;
using namespace vellumo::test;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The two ids differ only in their last character, so a query that mixed up the meetings would
// show in tests that use both.
constexpr const char* meetingA = "mtg_0000000000000000000000000000000a";
constexpr const char* meetingB = "mtg_0000000000000000000000000000000b";

// The rows hold times as whole seconds since the epoch, while person records hold them as ISO 8601
// text. This gives the row's form of a clock time, dropping any fraction of a second.
std::int64_t secondsOf(SystemTime time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

TEST_F(StoreTest, CreateSpeakerWritesTheFileAndTheRow)
{
    // The blanks around the name are deliberate: the record, the file and the row must all carry
    // it untrimmed.
    SpeakerRecord made = store->createSpeaker("  Ann Lee ").get();
    EXPECT_TRUE(made.id.starts_with("spkr_"));
    EXPECT_EQ(made.name, "  Ann Lee ");
    EXPECT_FALSE(made.isSelf);
    EXPECT_EQ(made.state, SpeakerState::named);
    // The loaded value is an optional, and an empty one never equals a record, so this fails for
    // an absent file as well as for a differing one.
    EXPECT_EQ(SpeakerFiles::load(made.id, people), made);

    auto row = look->query("SELECT * FROM speakers WHERE id = ?", {made.id}).at(0);
    EXPECT_EQ(row.string("name"), "  Ann Lee ");
    EXPECT_EQ(row.int64("is_self"), 0);
    EXPECT_EQ(row.int64("created_at"), secondsOf(clock.now()));
    EXPECT_EQ(row.int64("updated_at"), row.int64("created_at"));
}

// The three field edits share one shape: the file changes first, then the row;
// created_at stays, updated_at moves.
TEST_F(StoreTest, FieldEditsChangeOneFieldInFileAndRow)
{
    // One edit as a pair of steps: `apply` starts the store call and returns its future unwaited,
    // and `check` looks at the single field that should have changed, in both the file's record
    // and the row.
    struct Edit {
        const char* name;
        std::function<std::future<void>(Store&, const std::string&)> apply;
        std::function<void(const SpeakerRecord&, const Row&)> check;
    };
    const std::vector<Edit> edits = {
        {"rename", [](Store& s, const std::string& id) { return s.renameSpeaker(id, "Bea"); },
         [](const SpeakerRecord& r, const Row& row) {
             EXPECT_EQ(r.name, "Bea");
             EXPECT_EQ(row.string("name"), "Bea");
         }},
        {"state", [](Store& s, const std::string& id) { return s.setSpeakerState(id, SpeakerState::ignored); },
         [](const SpeakerRecord& r, const Row& row) {
             EXPECT_EQ(r.state, SpeakerState::ignored);
             EXPECT_EQ(row.string("state"), "ignored");
         }},
        {"picture", [](Store& s, const std::string& id) { return s.setSpeakerPicture(id, std::string("face.png")); },
         [](const SpeakerRecord& r, const Row& row) {
             EXPECT_EQ(r.picture, "face.png");
             EXPECT_EQ(row.string("picture_path"), "face.png");
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // A fresh person for each edit, so that one edit's result can't hide or cause another's.
        SpeakerRecord made = store->createSpeaker("Ann").get();
        // Without this step created and updated times would be equal, and the checks below would
        // pass even if updated_at never moved.
        clock.advance(std::chrono::minutes{5});
        edit.apply(*store, made.id).get();

        auto record = SpeakerFiles::load(made.id, people).value();
        auto row = look->query("SELECT * FROM speakers WHERE id = ?", {made.id}).at(0);
        edit.check(record, row);
        EXPECT_EQ(record.createdAt, made.createdAt);
        EXPECT_EQ(record.updatedAt, Iso8601::format(clock.now()));
        // The person was made five minutes before the clock's present time, in each pass: the
        // second one, for example, is made at start + 5 min and edited at start + 10 min.
        EXPECT_EQ(row.int64("created_at"), secondsOf(clock.now() - std::chrono::minutes{5}));
        EXPECT_EQ(row.int64("updated_at"), secondsOf(clock.now()));
    }
}

TEST_F(StoreTest, FieldEditsIgnoreUnknownAndInvalidPeople)
{
    SpeakerRecord made = store->createSpeaker("Ann").get();
    // Takes the file away but leaves the row, which is how a person who is gone looks to the
    // store.
    fs::remove(people / (made.id + ".json"));

    // Four ids that lead to no person file: one with only a row, one never made, one holding path
    // parts, and an empty one. Each edit must finish quietly rather than throw.
    for (const std::string& id : {made.id, std::string("spkr_nobody"), std::string("../escape"), std::string()}) {
        SCOPED_TRACE(id);
        EXPECT_NO_THROW(store->renameSpeaker(id, "New").get());
        EXPECT_NO_THROW(store->setSpeakerState(id, SpeakerState::ignored).get());
    }
    // The row still says Ann, so an edit that finds no file doesn't fall back to changing the row
    // alone.
    EXPECT_EQ(look->query("SELECT name FROM speakers WHERE id = ?", {made.id}).at(0).string("name"), "Ann");
    EXPECT_FALSE(fs::exists(people / (made.id + ".json")));
    // Used as a path, "../escape" with ".json" added would name a file one level above the folder
    // it is joined to. No such file may appear.
    EXPECT_FALSE(fs::exists(support / "escape.json"));
}

// A person file that is there but cannot be read or decoded is no person that is gone: the
// edit fails, so a caller never reports an edit that did not happen, and file and row stay.
TEST_F(StoreTest, FieldEditsOfADamagedOrUnreadablePersonFileFailAndChangeNothing)
{
    struct Edit {
        const char* name;
        std::function<std::future<void>(Store&, const std::string&)> apply;
    };
    const std::vector<Edit> edits = {
        {"rename", [](Store& s, const std::string& id) { return s.renameSpeaker(id, "New"); }},
        {"state", [](Store& s, const std::string& id) { return s.setSpeakerState(id, SpeakerState::ignored); }},
        {"picture", [](Store& s, const std::string& id) { return s.setSpeakerPicture(id, std::string("face.png")); }},
    };
    // The damaged person is set up by hand, file and row separately, since createSpeaker would
    // write a readable file.
    writeText(people / "spkr_broken.json", "{not json");
    look->run("INSERT INTO speakers (id, name, is_self, state, created_at, updated_at) VALUES ('spkr_broken', 'Old', 0, 'named', 1, 1)");
    SpeakerRecord locked = store->createSpeaker("Ann").get();
    // Keeps the exact text, so the comparison at the end also catches a rewrite that changed
    // nothing but the updated time.
    const std::string lockedFile = readText(people / (locked.id + ".json"));

    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Any exception will do here; what counts is that undecodable content isn't treated like
        // an absent file, for which the same edit succeeds without doing anything.
        EXPECT_THROW(edit.apply(*store, "spkr_broken").get(), std::exception);
        {
            // The block limits the fault to this one call. `faulty` is declared before the
            // override that uses it, so it is destroyed after it.
            FaultyFileSystem faulty;
            faulty.error = std::make_error_code(std::errc::permission_denied);
            // Fails reads of this one person's file and no other operation, so the exception below
            // can only come from being unable to read it.
            faulty.failWhen = [&](const std::string& operation, const fs::path& path) {
                return operation == "readFile" && path.filename() == locked.id + ".json";
            };
            FileSystem::Override use(faulty);
            EXPECT_THROW(edit.apply(*store, locked.id).get(), std::system_error);
        }
    }
    EXPECT_EQ(readText(people / "spkr_broken.json"), "{not json");
    const auto broken = look->query("SELECT name, state, picture_path FROM speakers WHERE id = 'spkr_broken'").at(0);
    EXPECT_EQ(broken.string("name"), "Old");
    EXPECT_EQ(broken.string("state"), "named");
    EXPECT_EQ(readText(people / (locked.id + ".json")), lockedFile);
    const auto row = look->query("SELECT name, state FROM speakers WHERE id = ?", {locked.id}).at(0);
    EXPECT_EQ(row.string("name"), "Ann");
    EXPECT_EQ(row.string("state"), "named");
}

// The person file is the truth: a file that can't be written leaves no row,
// and a row that can't be written is caught up by the next sync.
TEST_F(StoreTest, PersonFilesAreWrittenBeforeRows)
{
    {
        // Only atomic writes directly into a folder named Speakers fail; other file operations go
        // through as usual.
        FaultyFileSystem faulty;
        faulty.failWhen = [](const std::string& operation, const fs::path& path) {
            return operation == "writeFileAtomically" && path.parent_path().filename() == "Speakers";
        };
        FileSystem::Override use(faulty);
        EXPECT_THROW(store->createSpeaker("Ann").get(), std::system_error);
    }
    // The file failed first, so the insert was never reached or didn't last: no row may name a
    // person without a file.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 0);

    // Now the other half fails: the file can be written, but the trigger aborts the insert, which
    // reaches the caller as an SQLiteError.
    look->execute("CREATE TRIGGER refuse_people BEFORE INSERT ON speakers BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store->createSpeaker("Bea").get(), SQLiteError);
    // createSpeaker threw and so returned no id; the file it left behind is the only place to
    // learn it.
    auto files = SpeakerFiles::loadAll(people);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "Bea");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 0);

    look->execute("DROP TRIGGER refuse_people");
    // With the trigger gone, sync finds the person file that has no row and adds the row under the
    // id in the file.
    store->sync().get();
    EXPECT_EQ(look->query("SELECT name FROM speakers WHERE id = ?", {files[0].id}).at(0).string("name"), "Bea");
}

TEST_F(StoreTest, EnsureSelfMakesTheUserOnceAndKeepsTheirName)
{
    SpeakerRecord self = store->ensureSelf("Robin").get();
    EXPECT_TRUE(self.isSelf);
    EXPECT_EQ(self.state, SpeakerState::named);
    EXPECT_EQ(SpeakerFiles::load(self.id, people), self);

    // The name passed in counts only when the user is first made. A later call returns the
    // existing record unchanged, whatever name it is given.
    EXPECT_EQ(store->ensureSelf("Someone Else").get(), self);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers WHERE is_self = 1"), 1);
}

// When the user's file is lost but the row stays, the user is written again
// under the same id; a second self would break the one-self index and fail
// every later ingest of a microphone label.
TEST_F(StoreTest, EnsureSelfRewritesALostFileUnderTheSameId)
{
    SpeakerRecord self = store->ensureSelf("Robin").get();
    // Gives the row a name that is neither the first one nor the one passed to the later call, so
    // "Robin Q" can only have come back from the row.
    store->renameSpeaker(self.id, "Robin Q").get();
    fs::remove(people / (self.id + ".json"));
    // Moves the clock so that a created time taken from the present would differ from the original
    // one, which the rewritten record must keep.
    clock.advance(std::chrono::hours{1});

    SpeakerRecord again = store->ensureSelf("Other").get();
    EXPECT_EQ(again.id, self.id);
    EXPECT_EQ(again.name, "Robin Q");
    EXPECT_TRUE(again.isSelf);
    EXPECT_EQ(again.createdAt, self.createdAt);
    EXPECT_EQ(SpeakerFiles::load(self.id, people), again);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 1);

    // The ingest binds microphone labels through the same path.
    fs::remove(people / (self.id + ".json"));
    fs::path folder = makeMeeting("2025.03.12-1400", meetingA, {line("me", 0, 2000, "Hello")});
    EXPECT_EQ(store->ingest(folder).get(), meetingA);
    EXPECT_EQ(look->query("SELECT speaker_id FROM participations WHERE label = 'me'").at(0).string("speaker_id"), self.id);
    EXPECT_TRUE(SpeakerFiles::load(self.id, people));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 1);
}

TEST_F(StoreTest, BindLabelOfAnUnindexedMeetingChangesNothing)
{
    // The folder exists on disk but is never ingested, so the index has no meeting with this id.
    fs::path folder = makeMeeting("2025.03.12-1400", meetingA);
    SpeakerRecord ann = store->createSpeaker("Ann").get();
    // The call succeeds and does nothing. That bindings.json is absent as well shows the lookup in
    // the index settles the matter before any file is written.
    EXPECT_NO_THROW(store->bindLabel(meetingA, "S1", ann.id, "manual", 0.9).get());
    EXPECT_FALSE(fs::exists(folder / "bindings.json"));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations"), 0);
}

TEST_F(StoreTest, BindLabelWritesTheFileThenTheRowsAndTheStamp)
{
    fs::path folder = makeMeeting("2025.03.12-1400", meetingA, {line("S1", 0, 2000, "Hi"), line("S2", 2000, 4000, "Yo")});
    store->ingest(folder).get();
    SpeakerRecord ann = store->createSpeaker("Ann").get();

    store->bindLabel(meetingA, "S1", ann.id, "manual", 0.75).get();
    auto bindings = Bindings::read(folder).value();
    ASSERT_TRUE(bindings.labels.contains("S1"));
    EXPECT_EQ(bindings.labels["S1"].speakerID, ann.id);
    // 0.75 has an exact binary form, so it can be compared with plain equality after a trip
    // through JSON and through a REAL column.
    EXPECT_EQ(bindings.labels["S1"].score, 0.75);
    EXPECT_EQ(bindings.labels["S1"].boundAt, Iso8601::format(clock.now()));
    auto row = look->query("SELECT * FROM participations WHERE label = 'S1'").at(0);
    EXPECT_EQ(row.string("speaker_id"), ann.id);
    EXPECT_EQ(row.string("method"), "manual");
    EXPECT_EQ(row.real("match_score"), 0.75);

    // Binding also records the size and modification time of the bindings.json it just wrote.
    // Matching stamps tell the index that this content is already applied; a differing stamp is
    // what makes a later ingest read the file again.
    auto stamp = SourceFiles::fileStamp(folder / "bindings.json").value();
    auto source = look->query("SELECT size, mtime FROM source_files WHERE meeting_id = ? AND name = 'bindings.json'", {meetingA}).at(0);
    EXPECT_EQ(source.int64("size"), stamp.size);
    EXPECT_EQ(source.real("mtime"), stamp.mtime);

    // Unbinding a label that had no row makes a system-track row with no person.
    store->bindLabel(meetingA, "S9", std::nullopt, "manual", std::nullopt).get();
    auto unbound = look->query("SELECT * FROM participations WHERE label = 'S9'").at(0);
    EXPECT_EQ(unbound.string("track"), "system");
    // "manual" was passed as the method, yet the row holds null: method and score describe a
    // binding to a person and are dropped when there is none.
    EXPECT_TRUE(unbound.value("speaker_id")->isNull());
    EXPECT_TRUE(unbound.value("method")->isNull());
    EXPECT_TRUE(unbound.value("match_score")->isNull());

    // Unbinding a bound label takes its entry out of the file but keeps the participation row, now
    // without a person.
    store->bindLabel(meetingA, "S1", std::nullopt, "manual", std::nullopt).get();
    EXPECT_FALSE(Bindings::read(folder).value().labels.contains("S1"));
    EXPECT_TRUE(look->query("SELECT speaker_id FROM participations WHERE label = 'S1'").at(0).value("speaker_id")->isNull());

    // The track follows from the label: "me" gets the microphone track, where S9 above got the
    // system track.
    store->bindLabel(meetingA, "me", ann.id, "self", std::nullopt).get();
    EXPECT_EQ(look->query("SELECT track FROM participations WHERE label = 'me'").at(0).string("track"), "mic");
}

// The rows roll back with their stamp, so the file written first is applied
// by the next ingest of the folder.
TEST_F(StoreTest, AFailedBindingIsAppliedFromTheFileAtTheNextIngest)
{
    fs::path folder = makeMeeting("2025.03.12-1400", meetingA, {line("S1", 0, 2000, "Hi")});
    store->ingest(folder).get();
    SpeakerRecord ann = store->createSpeaker("Ann").get();

    // Refuses only updates that set a person, so clearing one or touching other columns still
    // works. It fires because ingest already made the row for S1, which makes the binding an
    // update and not an insert.
    look->execute("CREATE TRIGGER refuse_binding BEFORE UPDATE OF speaker_id ON participations "
                  "WHEN NEW.speaker_id IS NOT NULL BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store->bindLabel(meetingA, "S1", ann.id, "manual", std::nullopt).get(), SQLiteError);
    // File and row disagree at this point: the file already names Ann while the row was rolled
    // back.
    EXPECT_EQ(Bindings::read(folder).value().labels.at("S1").speakerID, ann.id);
    EXPECT_TRUE(look->query("SELECT speaker_id FROM participations WHERE label = 'S1'").at(0).value("speaker_id")->isNull());

    look->execute("DROP TRIGGER refuse_binding");
    // Nothing in the folder has changed since the failure. The ingest picks the binding up because
    // the recorded stamp was rolled back together with the row and no longer matches
    // bindings.json.
    store->ingest(folder).get();
    EXPECT_EQ(look->query("SELECT speaker_id FROM participations WHERE label = 'S1'").at(0).string("speaker_id"), ann.id);
}

TEST_F(StoreTest, DeleteSpeakerUnbindsEveryMeetingThenRemovesFileAndRow)
{
    fs::path a = makeMeeting("2025.03.12-1400", meetingA, {line("S1", 0, 2000, "Hi")});
    fs::path b = makeMeeting("2025.03.13-0900", meetingB, {line("S2", 0, 2000, "Hi")});
    store->ingest(a).get();
    store->ingest(b).get();
    SpeakerRecord ann = store->createSpeaker("Ann").get();
    SpeakerRecord bea = store->createSpeaker("Bea").get();
    store->bindLabel(meetingA, "S1", ann.id, "manual", std::nullopt).get();
    store->bindLabel(meetingB, "S2", ann.id, "manual", std::nullopt).get();
    // Bea's label shares a bindings file with one of Ann's, to show that a delete removes entries
    // by person and doesn't clear the whole file.
    store->bindLabel(meetingB, "S3", bea.id, "manual", std::nullopt).get();

    store->deleteSpeaker(ann.id).get();
    EXPECT_TRUE(Bindings::read(a).value().labels.empty());
    // S2 was Ann's and is gone, S3 is Bea's and stays: two entries become one.
    EXPECT_EQ(Bindings::read(b).value().labels.size(), 1u);
    EXPECT_EQ(Bindings::read(b).value().labels.at("S3").speakerID, bea.id);
    EXPECT_FALSE(fs::exists(people / (ann.id + ".json")));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers WHERE id = ?", {ann.id}), 0);
    // The participations outlive the person: both labels still took part in their meetings, only
    // without a known speaker.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE label IN ('S1', 'S2') AND speaker_id IS NULL"), 2);
}

TEST_F(StoreTest, ADeleteWhoseRowCannotGoKeepsThePersonsFilesAndBindings)
{
    fs::path a = makeMeeting("2025.03.12-1400", meetingA, {line("S1", 0, 2000, "Hi")});
    fs::path b = makeMeeting("2025.03.13-0900", meetingB, {line("S2", 0, 2000, "Hi")});
    store->ingest(a).get();
    store->ingest(b).get();
    SpeakerRecord ann = store->createSpeaker("Ann").get();
    store->bindLabel(meetingA, "S1", ann.id, "manual", std::nullopt).get();
    store->bindLabel(meetingB, "S2", ann.id, "manual", std::nullopt).get();
    // Raw text is kept instead of parsed records, so the files must come out of a refused delete
    // exactly as they went in.
    const std::string bindingsA = readText(a / Bindings::fileName), bindingsB = readText(b / Bindings::fileName);
    const std::string record = readText(people / (ann.id + ".json"));

    // Blocks just the removal of the speaker row, so the failure comes from the database and not
    // from the files.
    look->execute("CREATE TRIGGER keep_people BEFORE DELETE ON speakers BEGIN SELECT RAISE(ABORT, 'kept'); END");
    EXPECT_THROW(store->deleteSpeaker(ann.id).get(), SQLiteError);
    // Row, file and bindings still agree: nobody is named who is gone.
    EXPECT_EQ(readText(people / (ann.id + ".json")), record);
    EXPECT_EQ(readText(a / Bindings::fileName), bindingsA);
    EXPECT_EQ(readText(b / Bindings::fileName), bindingsB);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE speaker_id = ?", {ann.id}), 2);

    // A damaged bindings file refuses the delete before anything changes.
    writeText(b / Bindings::fileName, "{ not json");
    look->execute("DROP TRIGGER keep_people");
    // Ann is bound in both meetings and only the second one's file is damaged. The first one's
    // must stay untouched too, so all of her bindings files have to be readable before one of them
    // is rewritten.
    EXPECT_THROW(store->deleteSpeaker(ann.id).get(), Bindings::DamagedError);
    EXPECT_EQ(readText(a / Bindings::fileName), bindingsA);
    EXPECT_EQ(readText(people / (ann.id + ".json")), record);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers WHERE id = ?", {ann.id}), 1);

    // Puts the good text back. The delete then goes through, which shows that the two refused
    // attempts left nothing behind that blocks a later one.
    writeText(b / Bindings::fileName, bindingsB);
    store->deleteSpeaker(ann.id).get();
    EXPECT_FALSE(fs::exists(people / (ann.id + ".json")));
    EXPECT_TRUE(Bindings::read(a).value().labels.empty());
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers WHERE id = ?", {ann.id}), 0);
}

TEST_F(StoreTest, VoiceSamplesAndParticipantsAreReadThroughTheStore)
{
    fs::path a = makeMeeting("2025.03.12-1400", meetingA, {line("S1", 1000, 5000, "Hello there everyone"), line("me", 6000, 7000, "Hi")});
    // A meeting without lines: indexed, but with no participants, which differs from a folder the
    // index doesn't know.
    fs::path b = makeMeeting("2025.03.13-0900", meetingB);
    fs::path c = makeMeeting("2025.03.14-0900", "mtg_0000000000000000000000000000000c", {line("S2", 0, 3000, "Good morning")});
    for (const fs::path& folder : {a, b, c})
        store->ingest(folder).get();
    SpeakerRecord ann = store->createSpeaker("Ann").get();
    store->bindLabel(meetingA, "S1", ann.id, "manual", std::nullopt).get();

    VoiceSamples samples = store->voiceSamples(ann.id).get();
    // Only S1 is bound to Ann, so her samples hold that one line; "me" and the unbound S2 in the
    // third meeting don't count.
    ASSERT_EQ(samples.clips.size(), 1u);
    EXPECT_EQ(samples.clips[0].sessionFolder, "2025.03.12-1400");
    EXPECT_EQ(samples.clips[0].audioFile, "system.opus");
    EXPECT_EQ(samples.clips[0].startMs, 1000);
    EXPECT_EQ(samples.clips[0].endMs, 5000);
    // An unknown person gives a result that states why there are no clips, not an exception.
    EXPECT_EQ(store->voiceSamples("spkr_nobody").get().absence, ClipAbsence::noLines);

    // The indexed folders spread over three runs of names, the rest not indexed.
    std::vector<std::string> names;
    for (int i = 0; i < 450; ++i)
        names.push_back(fmt::format("2024.01.01-{:04}", i));
    // The indexed names sit at the start, in the middle and at the end of the 450, so a lookup
    // done in runs must query each run and join the results. The 447 other names must be absent
    // from the map rather than present and empty.
    names[0] = "2025.03.12-1400";
    names[250] = "2025.03.13-0900";
    names[449] = "2025.03.14-0900";
    auto byFolder = store->participantsByFolder(names).get();
    ASSERT_EQ(byFolder.size(), 3u);
    ASSERT_EQ(byFolder.at("2025.03.12-1400").size(), 2u);
    EXPECT_EQ(byFolder.at("2025.03.12-1400")[0].label, "S1");
    EXPECT_EQ(byFolder.at("2025.03.12-1400")[0].speakerName, "Ann");
    EXPECT_EQ(byFolder.at("2025.03.12-1400")[1].label, "me");
    EXPECT_TRUE(byFolder.at("2025.03.13-0900").empty()); // indexed, nobody spoke
    ASSERT_EQ(byFolder.at("2025.03.14-0900").size(), 1u);
    // S2 was never bound, so the participant is listed with its label but without a person.
    EXPECT_EQ(byFolder.at("2025.03.14-0900")[0].speakerID, std::nullopt);
    EXPECT_TRUE(store->participantsByFolder({}).get().empty());

    // Makes the query itself fail, to show that a database error reaches the caller and isn't
    // returned as an empty map.
    look->execute("DROP TABLE participations");
    EXPECT_THROW(store->participantsByFolder({"2025.03.12-1400"}).get(), SQLiteError);
}

// The system track started a second after the meeting: a tone fills 3-7 s of the file,
// silence the rest, and the person's line lies on the tone in meeting time (4-8 s).
TEST_F(StoreTest, AVoiceClipPlaysItsLineFromTheTrackFile)
{
    fs::path folder = sessions / "2025.03.12-1400";
    fs::create_directories(folder);
    // The last number of each track is its start in milliseconds after the meeting's start: 0 for
    // the microphone, 1000 for the system track. Turning meeting time into file time means
    // subtracting it.
    SessionMeta::write(folder, meetingA, storeTestStart, storeTestStart + std::chrono::seconds{10}, 10,
                       {{"mic", "mic.opus", 0}, {"system", "system.opus", 1000}});
    writeTranscript(folder, {line("S1", 4000, 8000, "this is my voice"), line("me", 8500, 9000, "ok")});
    auto track = OpusTrackFile::create(folder / "system.opus", OpusTrackFile::Settings::systemAudio());
    const int channels = track->format().channelCount;
    std::vector<float> frames;
    // Ten seconds at 48000 frames a second, 480000 frames in all. The sample at each moment is
    // repeated for every channel, as the track expects interleaved frames.
    for (int i = 0; i < 10 * 48000; ++i) {
        double t = i / 48000.0;
        // A 440 Hz sine with a peak of 0.5 has a root mean square of about 0.5 / 1.414 = 0.35,
        // well above the 0.2 asked for below.
        float value = t >= 3 && t < 7 ? static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t)) : 0.0f;
        frames.insert(frames.end(), static_cast<std::size_t>(channels), value);
    }
    // The count passed is in frames, not samples, hence the division by the channel count.
    track->append(frames.data(), frames.size() / static_cast<std::size_t>(channels));
    // The track has to be closed before it is read back, so that the audio still held by the
    // encoder is in the file.
    track->close();
    store->ingest(folder).get();
    SpeakerRecord ann = store->createSpeaker("Ann").get();
    store->bindLabel(meetingA, "S1", ann.id, "manual", std::nullopt).get();

    VoiceSamples samples = store->voiceSamples(ann.id).get();
    ASSERT_EQ(samples.clips.size(), 1u);
    const VoiceClip& clip = samples.clips[0];
    // The line runs from 4000 to 8000 ms in meeting time; less the track's start of 1000 ms that
    // is 3000 to 7000 ms in the file.
    EXPECT_EQ(clip.startMs, 3000);
    EXPECT_EQ(clip.endMs, 7000);

    // Loudness of each 100 ms of the clip as played from the file, and of the second before it.
    auto blocks = [&](double from, double to) {
        // Reads a span given in seconds from the file the clip points to, so the folder and file
        // name in the clip are tested along with its times.
        ResampledReader reader(sessions / clip.sessionFolder / clip.audioFile, ResampledReader::Span{from, to});
        std::vector<float> all;
        while (auto piece = reader.read(4096))
            all.insert(all.end(), piece->begin(), piece->end());
        std::vector<double> rms;
        // A block of 1600 samples is 100 ms at 16000 samples a second. The loop stops at the last
        // full block, so a shorter rest is left out.
        for (std::size_t at = 0; at + 1600 <= all.size(); at += 1600) {
            double sum = 0;
            for (std::size_t i = at; i < at + 1600; ++i)
                sum += all[i] * all[i];
            rms.push_back(std::sqrt(sum / 1600));
        }
        return rms;
    };
    auto played = blocks(clip.startMs / 1000.0, clip.endMs / 1000.0);
    // Four seconds of clip in blocks of 100 ms make 40.
    ASSERT_EQ(played.size(), 40u);
    // The first and last blocks are skipped, since coding and resampling blur the tone's edges.
    // Had the track's start been ignored, the clip would cover 4 to 8 s of the file and its last
    // ten blocks would be silent, which fails here.
    for (std::size_t i = 1; i + 1 < played.size(); ++i)
        EXPECT_GT(played[i], 0.2) << "block " << i;
    // Lies wholly before the tone, ending 0.2 s short of its start at 3 s, so that blur at the
    // edge doesn't reach it.
    for (double rms : blocks(1.5, 2.8))
        EXPECT_LT(rms, 0.01);
}

TEST_F(StoreTest, MergeSpeakersFoldsOnePersonIntoAnother)
{
    fs::path a = makeMeeting("2025.03.12-1400", meetingA, {line("S1", 0, 2000, "Hi")});
    store->ingest(a).get();
    SpeakerRecord named = store->createSpeaker("Ann").get();
    SpeakerRecord other = store->createSpeaker("Voice 2").get();
    // The person who stays is an unconfirmed voice and the one folded in has the real name, so the
    // name must move across with the bindings.
    store->setSpeakerState(other.id, SpeakerState::provisional).get();
    store->bindLabel(meetingA, "S1", named.id, "manual", std::nullopt).get();

    // The first id is folded into the second: the first person's file and row disappear, and the
    // second keeps its id.
    store->mergeSpeakers(named.id, other.id).get();
    EXPECT_EQ(Bindings::read(a).value().labels.at("S1").speakerID, other.id);
    // The survivor was called "Voice 2" and now carries the name of the person merged into it.
    EXPECT_EQ(SpeakerFiles::load(other.id, people).value().name, "Ann");
    EXPECT_FALSE(fs::exists(people / (named.id + ".json")));
    EXPECT_EQ(look->query("SELECT speaker_id FROM participations WHERE label = 'S1'").at(0).string("speaker_id"), other.id);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 1);
}

TEST_F(StoreTest, PeopleAndTheirMeetingsAreReadThroughTheStore)
{
    fs::path a = makeMeeting("2025.03.12-1400", meetingA, {line("S1", 0, 4000, "we should ship on friday")});
    store->ingest(a).get();
    SpeakerRecord ann = store->createSpeaker("Ann").get();
    store->bindLabel(meetingA, "S1", ann.id, "manual", std::nullopt).get();

    auto everyone = store->people().get();
    ASSERT_EQ(everyone.size(), 1u);
    EXPECT_EQ(everyone[0].id, ann.id);
    EXPECT_EQ(everyone[0].meetingCount, 1);
    auto meetings = store->personMeetings(ann.id).get();
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0].id, meetingA);
    // The meeting is listed together with the labels under which the person spoke in it.
    EXPECT_EQ(meetings[0].labels, std::vector<std::string>{"S1"});
}

TEST_F(StoreTest, MeetingsAndLinesAreReadThroughTheStore)
{
    fs::path a = makeMeeting("2025.03.12-1400", meetingA, {line("S1", 0, 4000, "we ship on friday"), line("S2", 4000, 8000, "fine")});
    // The group membership lies in the meeting's own folder and is read by the ingest, so it must
    // be written first.
    writeText(a / "meeting.json", json({{"group_id", "grp_a"}}).dump());
    store->ingest(a).get();
    store->ingest(makeMeeting("2025.03.13-0900", meetingB, {line("S1", 0, 4000, "nothing to ship")})).get();

    TranscriptQuery lines;
    // Only one of the three lines holds "friday", though both meetings mention "ship".
    lines.text = {"friday"};
    auto found = store->utterances(lines).get();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].meetingID, meetingA);
    // A query with no conditions matches all lines: two in the first meeting and one in the
    // second.
    EXPECT_EQ(store->countUtterances(TranscriptQuery{}).get(), 3);

    MeetingQuery filed;
    filed.groupIDs = {"grp_a"};
    auto meetings = store->meetings(filed).get();
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0].folder, "2025.03.12-1400");
    EXPECT_EQ(store->meeting(meetingB).get().value().folder, "2025.03.13-0900");
    EXPECT_FALSE(store->meeting("mtg_unknown").get());
    // The second meeting belongs to no group and adds no entry of its own.
    EXPECT_EQ(store->groupCounts().get(), (std::map<std::string, std::int64_t>{{"grp_a", 1}}));

    auto matches = store->segmentMatches("ship").get();
    // One entry per folder, not per line: "ship" occurs in both meetings, and in the first in just
    // one of its two lines.
    EXPECT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches.at("2025.03.12-1400").lineCount, 1);
    // A search of blanks finds nothing, rather than matching all lines.
    EXPECT_TRUE(store->segmentMatches("  ").get().empty());

    // The same search within a budget; one stopped (the user typed on) says so instead of failing.
    const SegmentSearch bounded = store->segmentMatches("ship", QueryBudget{SegmentSearch::defaultTime, {}, {}}).get();
    EXPECT_FALSE(bounded.interrupted);
    EXPECT_EQ(bounded.byFolder, matches);
    std::stop_source typedOn;
    // Stopped before the search is even asked for, so the outcome doesn't depend on timing.
    typedOn.request_stop();
    const SegmentSearch dropped = store->segmentMatches("ship", QueryBudget{{}, typedOn.get_token(), {}}).get();
    EXPECT_TRUE(dropped.interrupted);
    EXPECT_TRUE(dropped.byFolder.empty());
    EXPECT_EQ(store->segmentMatches("  ", QueryBudget{}).get(), SegmentSearch{});
}

TEST_F(StoreTest, SpeakerRecordsListEveryReadableFileById)
{
    SpeakerRecord b = store->createSpeaker("B").get();
    SpeakerRecord a = store->createSpeaker("A").get();
    // Valid JSON but not a person object. The listing leaves it out instead of failing as a whole.
    writeText(people / "zz.json", "[]");
    auto records = store->speakerRecords().get();
    ASSERT_EQ(records.size(), 2u);
    // The order is by id, and ids needn't sort in the order of creation, so the expected places
    // are worked out from the ids themselves.
    EXPECT_EQ(records[0].id, std::min(a.id, b.id));
    EXPECT_EQ(records[1].id, std::max(a.id, b.id));
}

TEST_F(StoreTest, RemoveMeetingDeletesItsRowsAndASecondCallChangesNothing)
{
    fs::path a = makeMeeting("2025.03.12-1400", meetingA, {line("S1", 0, 2000, "budget talk")});
    // The summary repeats the word "budget", so the removal is checked for summary rows as well as
    // for lines and their full-text entries.
    writeText(a / "summary.json",
              json({{"model", "m"}, {"task", "t"}, {"base_model", "b"}, {"source", "original"}, {"source_segments", 1},
                    {"created_at", "2025-03-12T15:10:00Z"}, {"summary", "We spoke of the budget."}, {"actions", json::array()}})
                  .dump());
    store->ingest(a).get();
    store->ingest(makeMeeting("2025.03.13-0900", meetingB, {line("S1", 0, 2000, "other")})).get();
    ASSERT_EQ(count("SELECT COUNT(*) AS n FROM summaries"), 1);
    EXPECT_EQ(store->meetingCount().get(), 2);

    store->removeMeeting("2025.03.12-1400").get();
    EXPECT_EQ(store->meetingCount().get(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM summaries"), 0);
    // The full-text table is checked on its own, because a word left in it would go on matching a
    // search after its line is gone.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments_fts WHERE segments_fts MATCH 'budget'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments WHERE meeting_id = ?", {meetingA}), 0);
    // Only the index forgets the meeting; its folder stays on disk.
    EXPECT_TRUE(fs::exists(a / "meta.json"));

    store->removeMeeting("2025.03.12-1400").get();
    EXPECT_EQ(store->meetingCount().get(), 1);
}

TEST_F(StoreTest, MeetingGroupsMirrorTheGroupsFile)
{
    EXPECT_TRUE(store->meetingGroups().get().empty());
    // Beta is written first but has position 1, and Alpha has position 0, so the result can't just
    // follow the order in the file.
    MeetingGroupStore::writeFile(support, {{"grp_b", "Beta", 1, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"},
                                           {"grp_a", "Alpha", 0, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"}});
    // The file was written without the store's knowledge, so the rows have to be reloaded by an
    // explicit call.
    store->reloadGroups().get();
    auto groups = store->meetingGroups().get();
    ASSERT_EQ(groups.size(), 2u);
    // The created and updated times come back empty although the file holds them: the rows carry
    // only id, name and position.
    EXPECT_EQ(groups[0], (MeetingGroup{"grp_a", "Alpha", 0, "", ""}));
    EXPECT_EQ(groups[1], (MeetingGroup{"grp_b", "Beta", 1, "", ""}));
}

// One owner: the database is held by the store that opened it.
TEST_F(StoreTest, ASecondStoreCannotOpenTheSameIndex)
{
    // The fixture's store is already open on this database, so the constructor must throw. The
    // count after it shows that the first store still works.
    EXPECT_THROW(Store(database, sessions, settings, clock), SQLiteError);
    EXPECT_EQ(store->meetingCount().get(), 0);
}

// Counts callers inside a file write at once, holding each a moment so that
// overlapping operations would show.
class OverlapProbe : public RealFileSystem {
public:
    // `inside` is the number of callers in a write now, `most` the highest number seen, and
    // `writes` the number finished. They are atomic because overlapping callers, the very thing
    // looked for, would change them at once.
    std::atomic<int> inside{0}, most{0}, writes{0};
    std::error_code writeFileAtomically(const fs::path& path, std::string_view contents) override
    {
        int now = ++inside;
        int seen = most.load();
        // Raises `most` to `now` without a lock. A failed exchange loads the current value into
        // `seen`, and the loop ends once that is high enough: with now = 2 and seen = 1, another
        // thread storing 3 makes seen = 3, and 2 is not written over it.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Sleeps while counted as inside, which widens the window in which a second caller would
        // be noticed.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        auto result = RealFileSystem::writeFileAtomically(path, contents);
        ++writes;
        --inside;
        return result;
    }
    // Sends writes made through an open folder to the counted function above; otherwise they would
    // pass the probe unseen.
    std::error_code writeFileAtomicallyIn(const FolderDescriptor& folder, std::string_view name, std::string_view contents) override
    {
        return writeFileAtomically(folder.path() / name, contents);
    }
};

TEST_F(StoreTest, CallersOnManyThreadsAreServedOneAtATime)
{
    constexpr int threads = 6, perThread = 8;
    // The folders are made before the probe is in place, so its counts belong to the store's work.
    for (int t = 0; t < threads; ++t)
        makeMeeting(fmt::format("2025.03.{:02}-1000", t + 1), fmt::format("mtg_{:032}", t + 1),
                    {line("S1", 0, 2000, "thread " + std::to_string(t))});

    OverlapProbe probe;
    FileSystem::Override use(probe);
    std::vector<std::thread> workers;
    // Sized before the threads start, and each worker touches only its own entry, so no lock is
    // needed.
    std::vector<std::vector<std::string>> made(threads);
    std::atomic<int> failures{0};
    // `t` is captured by value, as the loop changes it while the workers run.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            try {
                store->ingest(sessions / fmt::format("2025.03.{:02}-1000", t + 1)).get();
                for (int i = 0; i < perThread; ++i) {
                    SpeakerRecord record = store->createSpeaker(fmt::format("P{}-{}", t, i)).get();
                    store->renameSpeaker(record.id, fmt::format("Q{}-{}", t, i)).get();
                    // Each pass binds the same label to a newer person, so the last one made is
                    // the one that must remain.
                    store->bindLabel(fmt::format("mtg_{:032}", t + 1), "S1", record.id, "manual", std::nullopt).get();
                    made[t].push_back(record.id);
                    (void)store->meetingCount().get();
                }
            } catch (...) {
                // An exception that left a thread's function would end the whole process, so it is
                // counted here and checked after the join.
                ++failures;
            }
        });
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ(failures, 0);
    // Six threads were asking at once, yet no two file writes overlapped.
    EXPECT_EQ(probe.most, 1);
    // Each pass writes at least three times, for the new person, the rename and the binding: 6 * 8
    // * 3 = 144. Further writes by the store are allowed, hence "at least".
    EXPECT_GE(probe.writes, threads * perThread * 3);
    EXPECT_EQ(store->meetingCount().get(), threads);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers WHERE name LIKE 'Q%'"), threads * perThread);
    // The join has ended the workers, so `made` can be read here. Each meeting must show its own
    // thread's last person, which fails if calls of one thread were reordered or mixed with
    // another's.
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(look->query("SELECT speaker_id FROM participations WHERE meeting_id = ? AND label = 'S1'",
                              {fmt::format("mtg_{:032}", t + 1)})
                      .at(0)
                      .string("speaker_id"),
                  made[t].back());
}

// Reads may run beside each other, but never out of turn with the store's own operations:
// a read asked for after a write (without waiting for it) sees it, and a write asked for
// after a read does not change what that read sees.
TEST_F(StoreTest, ReadsKeepTheirTurnWithWrites)
{
    constexpr int meetings = 12;
    for (int m = 0; m < meetings; ++m)
        makeMeeting(fmt::format("2025.04.{:02}-0900", m + 1), fmt::format("mtg_{:032}", m + 100),
                    {line("S1", 0, 2000, "turn " + std::to_string(m))});
    for (int m = 0; m < meetings; ++m) {
        // Three calls are queued without waiting in between. If they keep their turn, pass m sees
        // m meetings before its ingest and m + 1 after it; in the first pass that is 0 and 1.
        auto before = store->meetingCount();
        auto ingested = store->ingest(sessions / fmt::format("2025.04.{:02}-0900", m + 1));
        auto after = store->meetingCount();
        TranscriptQuery query;
        query.text = {"turn"};
        // Asks for a second kind of read after the write. Each meeting has one line holding
        // "turn", so the total must also be m + 1.
        auto lines = store->utterancePage(query);
        EXPECT_EQ(before.get(), m) << "a write overtook the read asked for before it";
        // Waited for even though it returns nothing of interest here, so that a failed ingest
        // shows as its own error.
        ingested.get();
        EXPECT_EQ(after.get(), m + 1) << "a read missed the write asked for before it";
        EXPECT_EQ(lines.get().total, m + 1);
    }
    // Many readers at once, with nothing queued for the executor.
    std::vector<std::future<std::int64_t>> counts;
    // The ingests have all been waited for, so no write is pending and the 64 reads may run side
    // by side; each must still see the full count of 12.
    for (int i = 0; i < 64; ++i)
        counts.push_back(store->meetingCount());
    for (auto& count : counts)
        EXPECT_EQ(count.get(), meetings);
}

} // namespace
