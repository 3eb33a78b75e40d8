/*
 * Tests how the database is opened, when it is thrown away and rebuilt, and which rules its tables
 * keep by themselves. Each test opens a file of its own in a temporary directory. The opening
 * tests set another version, put junk in place of the file or hold a lock, then open again and
 * look at the version and the surviving rows. The table tests insert one meeting with its
 * dependent rows and check foreign keys, uniqueness and the full-text index through plain SQL.
 */
#include "store/Schema.h"
#include "database/SQLiteError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vellumo;
using vellumo::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Expects the statement to name its result n. A COUNT without GROUP BY returns one row even when
// nothing matches, so front() is valid.
std::int64_t count(Connection& db, const std::string& sql, const std::vector<SQLValue>& values = {})
{
    return *db.query(sql, values).front().int64("n");
}

// The other tables refer to a meeting by its id, so this row must exist before theirs are
// inserted.
void insertMeeting(Connection& db, const std::string& id = "mtg_1", const std::string& folder = "2025.01.01-0900")
{
    db.run("INSERT INTO meetings (id, folder, started_at, status) VALUES (?, ?, 0, 'done')", {id, folder});
}

TEST(Schema, FreshDatabaseIsBuiltAtTheCurrentVersionInANewFolderChain)
{
    TempDir dir;
    auto path = dir / "a" / "b" / "vellumo.sqlite";
    // A file that does not exist counts as needing a rebuild, and open creates the missing folders
    // a and b on the way.
    EXPECT_TRUE(Schema::needsRebuild(path));
    auto db = Schema::open(path);
    EXPECT_EQ(db->userVersion(), 9);
    // The pattern is anchored at the end, so the helper tables SQLite creates for each index,
    // whose names go on after _fts, are not counted. Six indexes with three triggers each make the
    // 18 triggers below.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name LIKE '%_fts'"), 6);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger'"), 18);
    // Closed first, so that the check looks at a finished file that no connection holds.
    db.reset();
    EXPECT_FALSE(Schema::needsRebuild(path));
}

TEST(Schema, ReopeningACurrentDatabaseKeepsItsRows)
{
    TempDir dir;
    auto path = dir / "vellumo.sqlite";
    // The temporary connection is closed at the end of this statement. That is required, because a
    // second open fails while the first is alive.
    insertMeeting(*Schema::open(path));
    auto db = Schema::open(path);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) AS n FROM meetings"), 1);
}

// The parameter is the version written into an otherwise good database.
class SchemaOtherVersion : public ::testing::TestWithParam<int> {};

TEST_P(SchemaOtherVersion, IsDeletedWithItsCompanionsAndRebuiltEmpty)
{
    TempDir dir;
    auto path = dir / "vellumo.sqlite";
    {
        auto db = Schema::open(path);
        insertMeeting(*db);
        // The end of this block closes the connection, so the file can be opened again and the
        // stale companions can be put beside it.
        db->setUserVersion(GetParam());
    }
    vellumo::test::writeText(dir / "vellumo.sqlite-wal", "stale");
    vellumo::test::writeText(dir / "vellumo.sqlite-shm", "stale");
    EXPECT_TRUE(Schema::needsRebuild(path));
    auto db = Schema::open(path);
    EXPECT_EQ(db->userVersion(), 9);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) AS n FROM meetings"), 0);
}

// 0 is what SQLite reports for a file whose version was never set; 8 and 10 are the neighbours of
// the current 9. A newer database is thrown away just like an older one.
INSTANTIATE_TEST_SUITE_P(Versions, SchemaOtherVersion, ::testing::Values(0, 8, 10));

TEST(Schema, AFileThatIsNotADatabaseIsRebuilt)
{
    TempDir dir;
    auto path = dir / "vellumo.sqlite";
    // 8192 bytes without the SQLite header. The test expects a fresh database in its place, not an
    // error.
    vellumo::test::writeText(path, std::string(8192, 'x'));
    auto db = Schema::open(path);
    EXPECT_EQ(db->userVersion(), 9);
}

TEST(Schema, ASecondInstanceNeverDeletesTheDatabaseInUse)
{
    TempDir dir;
    auto path = dir / "vellumo.sqlite";
    auto first = Schema::open(path);
    insertMeeting(*first);
    // Version 6 would normally lead to a rebuild. The second open has to fail on the lock before
    // it acts on the version, or it would delete the rows the first connection is using.
    first->setUserVersion(6); // even a version that differs is not the second instance's to rebuild
    try {
        Schema::open(path);
        FAIL() << "second open succeeded";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.kind(), SQLiteError::Kind::Open);
    }
    EXPECT_EQ(count(*first, "SELECT COUNT(*) AS n FROM meetings"), 1);
    // The lock goes with the connection. The next open also meets version 6, so this time it may
    // rebuild.
    first.reset();
    // Once the first has gone, the lock is free again.
    EXPECT_NO_THROW(Schema::open(path));
}

TEST(Schema, ABusyDatabaseIsReportedNotDeleted)
{
    TempDir dir;
    auto path = dir / "vellumo.sqlite";
    {
        auto db = Schema::open(path);
        insertMeeting(*db);
        db->setUserVersion(6);
        // In WAL mode a writer does not keep readers out. With the rollback journal an exclusive
        // transaction does, and the test depends on that.
        db->execute("PRAGMA journal_mode = DELETE");
    }
    // Another process's connection (no advisory lock) holds the file exclusively.
    auto holder = Connection::open(path.string());
    holder->execute("PRAGMA journal_mode = DELETE; PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;");
    holder->run("INSERT INTO meeting_groups VALUES ('grp_1', 'x', 0)");
    EXPECT_THROW(Schema::open(path), SQLiteError);
    // On POSIX systems the holder could go on using a deleted file, so its query at the end would
    // not notice the loss. This check does.
    EXPECT_TRUE(fs::exists(path));
    holder->execute("COMMIT");
    EXPECT_EQ(count(*holder, "SELECT COUNT(*) AS n FROM meetings"), 1);
}

TEST(Schema, FailedVersionWriteIsAnError)
{
    TempDir dir;
    auto path = dir / "vellumo.sqlite";
    auto db = Schema::open(path);
    auto other = Connection::open(path.string());
    // Takes the write lock without changing anything, so the version write on the other connection
    // has to fail. The error must reach the caller, and the version must still be 9 after the
    // rollback.
    other->execute("BEGIN IMMEDIATE");
    EXPECT_THROW(db->setUserVersion(6), SQLiteError);
    other->execute("ROLLBACK");
    EXPECT_EQ(db->userVersion(), 9);
}

// Builds one meeting with a row in each dependent table, then deletes the group, the speaker and
// the meeting in turn. The three deletions behave differently, and the order lets each be seen
// before the meeting takes the rest with it.
TEST(Schema, CascadesAndNullingFollowTheForeignKeys)
{
    TempDir dir;
    auto db = Schema::open(dir / "vellumo.sqlite");
    insertMeeting(*db);
    db->run("INSERT INTO speakers (id, name, created_at, updated_at) VALUES ('spkr_1', 'Ann', 0, 0)");
    db->run("INSERT INTO participations (meeting_id, label, track, speaker_id) VALUES ('mtg_1', 'them', 'system', 'spkr_1')");
    db->run("INSERT INTO segments (meeting_id, variant, ordinal, label, start_ms, end_ms, text) "
            "VALUES ('mtg_1', 'original', 0, 'them', 0, 1000, 'budget review')");
    db->run("INSERT INTO transcript_chunks (meeting_id, variant, start_ms, end_ms, first_segment, last_segment, text) "
            "VALUES ('mtg_1', 'original', 0, 30000, 0, 0, 'them: budget review')");
    // Vectors hang on the chunk, not on the meeting, so removing them takes a cascade over two
    // steps. The blob has four bytes, one float, to agree with a dim of 1.
    db->run("INSERT INTO chunk_vectors SELECT id, 'm', 1, x'00000000' FROM transcript_chunks");
    db->run("INSERT INTO summaries (meeting_id, model, task, base_model, source, source_segments, created_at, summary) "
            "VALUES ('mtg_1', 'm', 't', 'b', 'original', 1, 0, 'budget')");
    for (const char* table : {"action_items", "summary_topics", "summary_questions", "summary_decisions"})
        db->run(std::string("INSERT INTO ") + table + " (meeting_id, ordinal, text) VALUES ('mtg_1', 0, 'budget')");
    db->run("INSERT INTO meeting_groups VALUES ('grp_1', 'Team', 0)");
    db->run("UPDATE meetings SET group_id = 'grp_1'");

    EXPECT_EQ(count(*db, "SELECT COUNT(*) AS n FROM segments_fts WHERE segments_fts MATCH 'budget'"), 1);

    db->run("DELETE FROM meeting_groups");
    // group_id is no foreign key: a meeting keeps the id of a group that is gone.
    EXPECT_EQ(db->query("SELECT group_id FROM meetings").front().string("group_id"), "grp_1");

    db->run("DELETE FROM speakers");
    auto participation = db->query("SELECT speaker_id FROM participations").front();
    EXPECT_TRUE(participation.value("speaker_id")->isNull());
    // Gives the last check something to find, since deleting a meeting must leave people alone.
    db->run("INSERT INTO speakers (id, name, created_at, updated_at) VALUES ('spkr_2', 'Bo', 0, 0)");

    db->run("DELETE FROM meetings");
    for (const char* table : {"segments", "participations", "transcript_chunks", "chunk_vectors", "summaries",
                              "action_items", "summary_topics", "summary_questions", "summary_decisions"})
        EXPECT_EQ(count(*db, std::string("SELECT COUNT(*) AS n FROM ") + table), 0) << table;
    // MATCH asks the index itself, so this shows that rows removed by a cascade leave the
    // full-text tables too.
    for (const char* fts : {"segments_fts", "summaries_fts", "topics_fts", "questions_fts", "decisions_fts", "actions_fts"})
        EXPECT_EQ(count(*db, std::string("SELECT COUNT(*) AS n FROM ") + fts + " WHERE " + fts + " MATCH 'budget'"), 0) << fts;
    EXPECT_EQ(count(*db, "SELECT COUNT(*) AS n FROM speakers"), 1);
}

TEST(Schema, OnlyOneSelfSpeaker)
{
    TempDir dir;
    auto db = Schema::open(dir / "vellumo.sqlite");
    db->run("INSERT INTO speakers (id, name, is_self, created_at, updated_at) VALUES ('spkr_1', 'Me', 1, 0, 0)");
    // The ids differ, so the primary key is not what refuses the second row. Rows with is_self 0
    // are not limited in this way.
    EXPECT_THROW(db->run("INSERT INTO speakers (id, name, is_self, created_at, updated_at) VALUES ('spkr_2', 'Me', 1, 0, 0)"),
                 SQLiteError);
}

// Every full-text table ignores case and accents, and keeps in step through updates.
TEST(Schema, FullTextIgnoresCaseAndAccentsInEveryTable)
{
    TempDir dir;
    auto db = Schema::open(dir / "vellumo.sqlite");
    insertMeeting(*db);
    const std::string text = "Café Übergabe im Büro";
    db->run("INSERT INTO segments (meeting_id, variant, ordinal, label, start_ms, end_ms, text) "
            "VALUES ('mtg_1', 'original', 0, 'me', 0, 1, ?)", {text});
    db->run("INSERT INTO summaries (meeting_id, model, task, base_model, source, source_segments, created_at, summary) "
            "VALUES ('mtg_1', 'm', 't', 'b', 'original', 1, 0, ?)", {text});
    for (const char* table : {"action_items", "summary_topics", "summary_questions", "summary_decisions"})
        db->run(std::string("INSERT INTO ") + table + " (meeting_id, ordinal, text) VALUES ('mtg_1', 0, ?)", {text});

    const std::vector<std::string> tables = {"segments_fts", "summaries_fts", "topics_fts", "questions_fts", "decisions_fts", "actions_fts"};
    for (const auto& fts : tables) {
        const std::string sql = "SELECT COUNT(*) AS n FROM " + fts + " WHERE " + fts + " MATCH ?";
        // The quoted entry is a phrase, so its three words must follow one another in that order.
        // The others are single words, with and without accents, in both cases.
        for (const char* query : {"cafe", "CAFÉ", "ubergabe", "\"UBERGABE im buro\"", "übergabe"})
            EXPECT_EQ(count(*db, sql, {query}), 1) << fts << " / " << query;
        // A word that is in none of the texts, to show that the matches above are not given for
        // just anything.
        EXPECT_EQ(count(*db, sql, {"tea"}), 0) << fts;
    }

    // An update has to remove the old words from the index as well as add the new ones, which is
    // why both are queried.
    db->run("UPDATE segments SET text = 'tea time'");
    EXPECT_EQ(count(*db, "SELECT COUNT(*) AS n FROM segments_fts WHERE segments_fts MATCH 'cafe'"), 0);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) AS n FROM segments_fts WHERE segments_fts MATCH 'tea'"), 1);
}

} // namespace
