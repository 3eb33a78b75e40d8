/*
 * Checks the store that keeps people and their label bindings twice, as files in the support
 * folder and as rows in an SQLite database. The fixture sets up a folder tree, an open database
 * and a fixed clock, and its helpers known and bound put matching data on both sides. A test then
 * runs a SpeakerStore operation and compares files with rows, because the two can drift apart when
 * one of them is damaged or a change fails halfway. A meeting needs its row before labels can be
 * applied to it, since its folder is found through that row. Merging is covered most closely, as
 * it changes records, bindings and rows together.
 */
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerStore.h"
#include "database/SourceFiles.h"
#include "database/SQLiteError.h"
#include "store/Schema.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::TempDir;
using vellumo::test::writeText;
namespace fs = std::filesystem;

namespace {

constexpr const char* jan1 = "2025-01-01T00:00:00Z";
// The same instant as jan1 in Unix seconds: 20089 days after 1970-01-01, times 86400. Files hold
// the text form and rows hold the number, so both are needed for comparisons.
constexpr std::int64_t jan1Seconds = 1735689600;

// Creation and update time are both jan1, well before the fixture's now, so a test can tell a time
// taken from the record from one taken from the clock.
SpeakerRecord person(std::string id, std::string name, SpeakerState state = SpeakerState::named, bool isSelf = false)
{
    return {std::move(id), std::move(name), std::nullopt, isSelf, state, jan1, jan1};
}

// Members are initialised in the order they are declared, so support must come before sessions,
// people and db, which are built from it. They are destroyed in reverse, which closes the database
// before the temporary folder goes. GoogleTest makes a new fixture for each test, but the cases
// looped over inside one test share it.
struct SpeakerStoreTest : ::testing::Test {
    TempDir dir;
    fs::path support = dir / "support";
    fs::path sessions = support / "Sessions";
    fs::path people = SpeakerFiles::folder(support);
    std::unique_ptr<Connection> db = Schema::open(support / "vellumo.sqlite");
    SystemTime now = std::chrono::sys_days{std::chrono::year{2025} / 6 / 1} + std::chrono::hours{9};
    std::int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();

    // A meeting row and its folder.
    fs::path meeting(const std::string& id, const std::string& folder)
    {
        fs::create_directories(sessions / folder);
        // The row holds only the folder's name; the store joins it to the sessions folder it is
        // given.
        db->run("INSERT INTO meetings (id, folder, started_at, status) VALUES (?, ?, 0, 'done')", {id, folder});
        return sessions / folder;
    }
    // A person with both file and row.
    void known(const SpeakerRecord& record)
    {
        SpeakerFiles::write(record, people);
        SpeakerStore::upsertSpeaker(record, *db, now);
    }
    // A label bound in the folder's file and in the index, as an ingest leaves it.
    void bound(const std::string& meetingID, const fs::path& folder, const std::string& label, const std::string& speaker)
    {
        // The existing file is read first so that a second label for the same meeting is added to
        // the earlier ones instead of replacing them. The first label starts from empty bindings.
        Bindings bindings = Bindings::read(folder).value_or(Bindings{});
        bindings.labels[label] = {speaker, "manual", std::nullopt, jan1};
        Bindings::write(folder, bindings);
        // The row goes in directly, with the track always 'system' and no match score. The meeting
        // and label must not have been bound before in the same test.
        db->run("INSERT INTO participations (meeting_id, label, track, speaker_id, method) VALUES (?, ?, 'system', ?, 'manual')",
                {meetingID, label, speaker});
    }
    // "Greta", named, with her picture file, known by file and row.
    SpeakerRecord namedWithPicture()
    {
        SpeakerRecord greta = person("spkr_greta", "Greta");
        greta.picture = "spkr_greta.png";
        // The record only names its picture, so the image file has to be made separately.
        writeText(people / "spkr_greta.png", "png");
        known(greta);
        return greta;
    }
    Row speakerRow(const std::string& id) { return db->query("SELECT * FROM speakers WHERE id = ?", {id}).at(0); }
    std::int64_t count(const std::string& sql, const std::vector<SQLValue>& values = {})
    {
        // The query must call its number n, as in COUNT(*) AS n, since the value is fetched by
        // that column name.
        return *db->query(sql, values).front().int64("n");
    }
    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        if (fs::exists(people))
            for (const auto& entry : fs::directory_iterator(people))
                names.push_back(entry.path().filename().string());
        // A directory iterator gives no particular order, so the names are sorted before they are
        // compared. A people folder that does not exist yet counts as empty.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SpeakerStoreTest, UpsertWritesEveryColumnAndKeepsTheFirstCreationTime)
{
    struct Case {
        const char* label;
        SpeakerRecord record;
        std::optional<std::string> picture;
        std::int64_t isSelf;
        const char* state;
        std::int64_t created, updated;
    };
    SpeakerRecord withPicture = person("spkr_a", "Ann");
    withPicture.picture = "spkr_a.png";
    SpeakerRecord badTimes = person("spkr_b", "Bo", SpeakerState::ignored);
    // Both an unreadable time and an empty one fall back to the now that was passed in, which is
    // why this case expects nowSeconds twice.
    badTimes.createdAt = "yesterday";
    badTimes.updatedAt = "";
    const Case cases[] = {
        {"named with a picture", withPicture, "spkr_a.png", 0, "named", jan1Seconds, jan1Seconds},
        {"times that do not parse become now", badTimes, std::nullopt, 0, "ignored", nowSeconds, nowSeconds},
        {"provisional", person("spkr_c", "Voice 2", SpeakerState::provisional), std::nullopt, 0, "provisional", jan1Seconds, jan1Seconds},
        {"the user", person("spkr_d", "Me", SpeakerState::named, true), std::nullopt, 1, "named", jan1Seconds, jan1Seconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SpeakerStore::upsertSpeaker(c.record, *db, now);
        Row row = speakerRow(c.record.id);
        EXPECT_EQ(row.string("name"), c.record.name);
        EXPECT_EQ(row.string("picture_path"), c.picture);
        EXPECT_EQ(row.int64("is_self"), c.isSelf);
        EXPECT_EQ(row.string("state"), c.state);
        EXPECT_EQ(row.int64("created_at"), c.created);
        EXPECT_EQ(row.int64("updated_at"), c.updated);
    }

    // A second upsert changes everything but the creation time.
    SpeakerRecord renamed = person("spkr_a", "Anna", SpeakerState::ignored);
    // This later creation time must be ignored, because the row for spkr_a already has one from
    // the first upsert.
    renamed.createdAt = "2030-01-01T00:00:00Z";
    renamed.updatedAt = "2025-02-01T00:00:00Z";
    SpeakerStore::upsertSpeaker(renamed, *db, now);
    Row row = speakerRow("spkr_a");
    EXPECT_EQ(row.string("name"), "Anna");
    // The renamed record has no picture, and the upsert clears the column instead of keeping
    // "spkr_a.png".
    EXPECT_TRUE(row.value("picture_path")->isNull());
    EXPECT_EQ(row.string("state"), "ignored");
    EXPECT_EQ(row.int64("created_at"), jan1Seconds);
    // From 1 January to 1 February are 31 days of 86400 seconds, so the row holds 1735689600 +
    // 2678400 = 1738368000.
    EXPECT_EQ(row.int64("updated_at"), jan1Seconds + 31 * 86400);
    // Five upserts were made for four identifiers, so spkr_a was changed in place and not added
    // again.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 4);
}

TEST_F(SpeakerStoreTest, ThereIsAtMostOneSelf)
{
    SpeakerStore::upsertSpeaker(person("spkr_me", "Me", SpeakerState::named, true), *db, now);
    // A different identifier with the self flag set is refused by the database, and the error
    // reaches the caller as SQLiteError.
    EXPECT_THROW(SpeakerStore::upsertSpeaker(person("spkr_me2", "Me too", SpeakerState::named, true), *db, now), SQLiteError);
    // The same person upserted again is not a second one.
    SpeakerStore::upsertSpeaker(person("spkr_me", "Me again", SpeakerState::named, true), *db, now);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers WHERE is_self = 1"), 1);
}

TEST_F(SpeakerStoreTest, EnsureSelfMakesTheUserOnceAndThenReturnsIt)
{
    SpeakerRecord first = SpeakerStore::ensureSelfSpeaker(support, *db, "Kim Doe", now);
    EXPECT_TRUE(first.id.starts_with("spkr_"));
    EXPECT_EQ(first.name, "Kim Doe");
    EXPECT_TRUE(first.isSelf);
    EXPECT_EQ(first.state, SpeakerState::named);
    EXPECT_EQ(first.createdAt, Iso8601::format(now));
    // The new self must exist on both sides, with the file holding exactly the record that was
    // returned.
    EXPECT_EQ(SpeakerFiles::load(first.id, people), first);
    EXPECT_EQ(speakerRow(first.id).int64("is_self"), 1);

    // Later calls return the record as its file has it, whatever name they bring.
    SpeakerRecord renamed = first;
    renamed.name = "Kim";
    // Only the file is changed here; the row still says "Kim Doe". The next call returns "Kim", so
    // a readable file wins over the row.
    SpeakerFiles::write(renamed, people);
    EXPECT_EQ(SpeakerStore::ensureSelfSpeaker(support, *db, "Someone else", now + std::chrono::hours{1}), renamed);
    // The later call brought another name and time, yet no second file appeared.
    EXPECT_EQ(files(), std::vector<std::string>{first.id + ".json"});
}

// The user's row without a usable file: a new self could never get a row, so
// it used to leave one more orphan file behind and fail at every ingest.
TEST_F(SpeakerStoreTest, EnsureSelfWritesALostFileBackFromTheRow)
{
    for (const char* damage : {"missing", "undecodable"}) {
        SCOPED_TRACE(damage);
        // In the second round this call finds the self from the first one, so the person stays the
        // same and the row count below is still one.
        SpeakerRecord self = SpeakerStore::ensureSelfSpeaker(support, *db, "Kim", now);
        if (std::string(damage) == "missing")
            fs::remove(people / (self.id + ".json"));
        else
            writeText(people / (self.id + ".json"), "{not json");

        SpeakerRecord again = SpeakerStore::ensureSelfSpeaker(support, *db, "Other", now + std::chrono::hours{1});
        EXPECT_EQ(again.id, self.id);
        // The name comes back from the row, not from the "Other" passed in, which serves only when
        // a new self has to be made.
        EXPECT_EQ(again.name, "Kim");
        EXPECT_TRUE(again.isSelf);
        EXPECT_EQ(again.state, SpeakerState::named);
        // The row keeps the creation time as a number, so writing it back as text must give the
        // same string as the first time.
        EXPECT_EQ(again.createdAt, self.createdAt);
        EXPECT_EQ(SpeakerFiles::load(self.id, people), again);
        // The file is restored under the old identifier. A new identifier would show up here as
        // another file name.
        EXPECT_EQ(files(), std::vector<std::string>{self.id + ".json"});
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 1);
    }
}

TEST_F(SpeakerStoreTest, ImportTakesEveryReadableFileAndLeavesOtherRows)
{
    // This person has a row but no file. The import must not treat the missing file as a deletion.
    SpeakerStore::upsertSpeaker(person("spkr_rowonly", "Row only"), *db, now);
    SpeakerFiles::write(person("spkr_a", "Ann"), people);
    SpeakerFiles::write(person("spkr_b", "Bo", SpeakerState::provisional), people);
    writeText(people / "spkr_broken.json", "{");
    SpeakerStore::importSpeakerFiles(support, *db);
    auto rows = db->query("SELECT id, state FROM speakers ORDER BY id");
    // Two rows come from the readable files and one was there before; the broken file adds nothing
    // and does not stop the import.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].string("id"), "spkr_a");
    EXPECT_EQ(rows[1].string("state"), "provisional");
    EXPECT_EQ(rows[2].string("id"), "spkr_rowonly");
}

TEST_F(SpeakerStoreTest, MeetingFoldersFollowTheRows)
{
    fs::path a = meeting("mtg_a", "2025.01.01-0900");
    fs::path b = meeting("mtg_b", "2025.01.02-0900");
    // This meeting has no label bound to spkr_x, so its folder must not turn up in the result.
    meeting("mtg_c", "2025.01.03-0900");
    known(person("spkr_x", "X"));
    bound("mtg_a", a, "S1", "spkr_x");
    // A second label for the same person in the same meeting: the folder must still be listed
    // once, which the comparison with {a, b} checks.
    bound("mtg_a", a, "S2", "spkr_x");
    bound("mtg_b", b, "S1", "spkr_x");

    EXPECT_EQ(SpeakerStore::meetingFolder("mtg_a", sessions, *db), a);
    EXPECT_EQ(SpeakerStore::meetingFolder("mtg_none", sessions, *db), std::nullopt);
    auto folders = SpeakerStore::meetingFolders("spkr_x", sessions, *db);
    // Sorting first means the test does not depend on the order in which the store returns the
    // folders.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<fs::path>{a, b}));
    EXPECT_TRUE(SpeakerStore::meetingFolders("spkr_none", sessions, *db).empty());
}

TEST_F(SpeakerStoreTest, UnbindRemovesOnlyThatPersonsEntriesAndTouchesNoRow)
{
    fs::path a = meeting("mtg_a", "2025.01.01-0900");
    known(person("spkr_x", "X"));
    known(person("spkr_y", "Y"));
    bound("mtg_a", a, "S1", "spkr_x");
    bound("mtg_a", a, "S2", "spkr_y");
    SpeakerStore::unbindSpeaker("spkr_x", a);
    auto labels = Bindings::read(a)->labels;
    EXPECT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels.at("S2").speakerID, "spkr_y");
    // The row still names spkr_x after the file has let go of it. Unbinding changes the file
    // alone, so whoever calls it has to bring the rows into line separately.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE speaker_id = 'spkr_x'"), 1);

    fs::path empty = meeting("mtg_b", "2025.01.02-0900");
    SpeakerStore::unbindSpeaker("spkr_x", empty);
    EXPECT_FALSE(fs::exists(empty / Bindings::fileName)); // no file is made where there was none
}

TEST_F(SpeakerStoreTest, ApplyBindingsWritesTheFileTheRowAndTheStamp)
{
    fs::path a = meeting("mtg_a", "2025.01.01-0900");
    known(person("spkr_x", "X"));
    struct Case {
        const char* label;
        std::optional<std::string> speaker;
        const char* method;
        std::optional<double> score;
        const char* track;
    };
    // The cases build on each other: the last one unbinds the S1 that the first one bound, so
    // their order matters. The track is not passed in but follows from the label, with "me" giving
    // mic and "S1" giving system.
    const Case cases[] = {
        {"S1", "spkr_x", "auto", 0.83, "system"},
        {"me", "spkr_x", "manual", std::nullopt, "mic"},
        {"S1", std::nullopt, "manual", std::nullopt, "system"}, // unbinding
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.speaker ? " bound" : " unbound"));
        SpeakerStore::applyBindings("mtg_a", c.label, c.speaker, c.method, c.score, sessions, *db, now);
        auto entry = Bindings::read(a).value_or(Bindings{}).labels;
        Row row = db->query("SELECT * FROM participations WHERE meeting_id = 'mtg_a' AND label = ?", {c.label}).at(0);
        EXPECT_EQ(row.string("track"), c.track);
        // Unbinding does not delete the row. It stays with an empty speaker and an empty score,
        // while the entry in the file disappears.
        EXPECT_EQ(row.string("speaker_id"), c.speaker);
        EXPECT_EQ(row.real("match_score"), c.score);
        if (c.speaker) {
            ASSERT_TRUE(entry.contains(c.label));
            // The time in the entry is the now passed to the call, in the same text form that
            // Iso8601 gives.
            EXPECT_EQ(entry.at(c.label), (Bindings::Entry{*c.speaker, c.method, c.score, Iso8601::format(now)}));
            EXPECT_EQ(row.string("method"), c.method);
        } else {
            EXPECT_FALSE(entry.contains(c.label));
        }
        // The write was recorded, so the next ingest does not take the file for a change.
        EXPECT_TRUE(SourceFiles::isUnchanged(Bindings::fileName, a, "mtg_a", *db));
    }

    // A meeting without a row: nothing is written anywhere.
    SpeakerStore::applyBindings("mtg_none", "S1", std::string("spkr_x"), "manual", std::nullopt, sessions, *db, now);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE meeting_id = 'mtg_none'"), 0);
}

TEST_F(SpeakerStoreTest, MergeFoldsOnePersonIntoAnother)
{
    fs::path a = meeting("mtg_a", "2025.01.01-0900");
    fs::path b = meeting("mtg_b", "2025.01.02-0900");
    const SpeakerRecord greta = namedWithPicture();
    // The provisional person has no labels at first, so the participations counted for spkr_voice
    // further down all come from merges.
    known(person("spkr_voice", "Voice 3", SpeakerState::provisional));
    known(person("spkr_other", "Other"));
    bound("mtg_a", a, "S1", "spkr_greta");
    bound("mtg_a", a, "S2", "spkr_other");
    bound("mtg_b", b, "S1", "spkr_greta");

    // The named person folds into the provisional one, which takes her name and picture.
    SpeakerStore::mergeSpeaker("spkr_greta", "spkr_voice", support, sessions, *db, now);
    auto kept = SpeakerFiles::load("spkr_voice", people);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, "Greta");
    // The picture keeps its old file name although its owner is now spkr_voice, so a picture's
    // name need not match the identifier of the person who has it.
    EXPECT_EQ(kept->picture, "spkr_greta.png");
    EXPECT_EQ(kept->state, SpeakerState::named);
    EXPECT_EQ(kept->updatedAt, Iso8601::format(now));
    EXPECT_EQ(speakerRow("spkr_voice").string("name"), "Greta");
    EXPECT_TRUE(fs::exists(people / "spkr_greta.png")); // now the kept person's picture
    EXPECT_FALSE(fs::exists(people / "spkr_greta.json"));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers WHERE id = 'spkr_greta'"), 0);
    // Greta was bound once in each of the two meetings, and both rows must now point to the kept
    // person.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE speaker_id = 'spkr_voice'"), 2);
    EXPECT_EQ(Bindings::read(a)->labels.at("S1").speakerID, "spkr_voice");
    // S2 sits in the same file as the moved S1, so rewriting that file must leave the labels of
    // other people alone.
    EXPECT_EQ(Bindings::read(a)->labels.at("S2").speakerID, "spkr_other");
    EXPECT_EQ(Bindings::read(b)->labels.at("S1").speakerID, "spkr_voice");

    // A named person folded into another named one leaves the kept one as it was.
    SpeakerStore::mergeSpeaker("spkr_other", "spkr_voice", support, sessions, *db, now + std::chrono::hours{1});
    // Comparing the whole record also covers updatedAt: it stays at the time of the first merge
    // although this one ran an hour later.
    EXPECT_EQ(SpeakerFiles::load("spkr_voice", people), kept);
    // Two participations came from Greta and one from spkr_other, the S2 of the first meeting.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE speaker_id = 'spkr_voice'"), 3);
}

TEST_F(SpeakerStoreTest, AMergeWhoseRowsCannotChangeLeavesEveryFileAsItWas)
{
    fs::path a = meeting("mtg_a", "2025.01.01-0900");
    fs::path b = meeting("mtg_b", "2025.01.02-0900");
    const SpeakerRecord greta = namedWithPicture();
    const SpeakerRecord voice = person("spkr_voice", "Voice 3", SpeakerState::provisional);
    known(voice);
    bound("mtg_a", a, "S1", "spkr_greta");
    bound("mtg_b", b, "S1", "spkr_greta");
    // The text of both files is kept so that the later comparison is exact, down to spacing and
    // times, not just equal after decoding.
    const std::string bindingsA = test::readText(a / Bindings::fileName), bindingsB = test::readText(b / Bindings::fileName);

    // The person delete fails inside the transaction, after the files were rewritten.
    db->run("CREATE TRIGGER keep_greta BEFORE DELETE ON speakers WHEN old.id = 'spkr_greta'\n"
            "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The trigger aborts the delete, and the merge passes the error on to its caller after putting
    // things back.
    EXPECT_THROW(SpeakerStore::mergeSpeaker("spkr_greta", "spkr_voice", support, sessions, *db, now), SQLiteError);

    EXPECT_EQ(SpeakerFiles::load("spkr_greta", people), greta);
    EXPECT_TRUE(fs::exists(people / "spkr_greta.png"));
    EXPECT_EQ(SpeakerFiles::load("spkr_voice", people), voice);
    // A database rollback does not reach files, so the merge itself has to restore the bindings it
    // had already rewritten, in both meetings.
    EXPECT_EQ(test::readText(a / Bindings::fileName), bindingsA);
    EXPECT_EQ(test::readText(b / Bindings::fileName), bindingsB);
    // Both participations are back with Greta, which shows that the row changes were undone
    // together and not only the failed delete.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE speaker_id = 'spkr_greta'"), 2);
    EXPECT_EQ(speakerRow("spkr_voice").string("name"), "Voice 3");

    // Once the rows can change, the same merge goes through.
    db->run("DROP TRIGGER keep_greta");
    // Repeating the merge on the same connection also shows that the failed attempt left nothing
    // behind that would block a new one.
    SpeakerStore::mergeSpeaker("spkr_greta", "spkr_voice", support, sessions, *db, now);
    EXPECT_FALSE(fs::exists(people / "spkr_greta.json"));
    EXPECT_TRUE(fs::exists(people / "spkr_greta.png")); // taken over by the kept person
    EXPECT_EQ(Bindings::read(b)->labels.at("S1").speakerID, "spkr_voice");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE speaker_id = 'spkr_voice'"), 2);
}

TEST_F(SpeakerStoreTest, MergeRefusesWhatWouldLoseSomeone)
{
    fs::path a = meeting("mtg_a", "2025.01.01-0900");
    known(person("spkr_me", "Me", SpeakerState::named, true));
    known(person("spkr_x", "X"));
    SpeakerFiles::write(person("spkr_fileonly", "File only"), people); // a file, no row
    bound("mtg_a", a, "S1", "spkr_x");
    struct Case {
        const char* label;
        const char* removed;
        const char* kept;
    };
    // Merging someone into themselves would remove the very person to be kept, a kept person
    // without a row has nothing in the index to take the labels, and removing the user's own
    // person would leave no self.
    const Case cases[] = {
        {"the same person", "spkr_x", "spkr_x"},
        {"a kept person without a row", "spkr_x", "spkr_fileonly"},
        {"the user's own person as the removed one", "spkr_me", "spkr_x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A refused merge returns quietly without throwing, so the checks below are the only sign
        // of it. The cases share one set of data, which works because none of them may change it.
        SpeakerStore::mergeSpeaker(c.removed, c.kept, support, sessions, *db, now);
        // The two rows are spkr_me and spkr_x. The person known only by a file must not gain a row
        // through the refused merge.
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers"), 2);
        EXPECT_TRUE(fs::exists(people / "spkr_x.json"));
        EXPECT_TRUE(fs::exists(people / "spkr_me.json"));
        EXPECT_EQ(Bindings::read(a)->labels.at("S1").speakerID, "spkr_x");
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE speaker_id = 'spkr_x'"), 1);
    }
}

} // namespace
