/*
 * Runs the SQLite wrapper against real database files and pins what callers may rely on: the
 * settings of a new connection, how values and rows map to C++ types, what errors carry, and how
 * transactions and kept statements behave. The fixture gives each of its tests a TempDir and a
 * connection of its own, so tests share no tables or cached statements. SQL reaches the database
 * through execute for scripts, run for a statement with bound values, and query or forEach for
 * rows. A second connection to the same file is opened where locks or checkpoints have to be seen
 * from outside.
 */
#include "database/Connection.h"
#include "database/SQLiteError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::TempDir;

namespace {

// Member order matters: dir is built before db, which needs its path, and is destroyed after it,
// so the database is closed before its folder goes away.
struct ConnectionTest : ::testing::Test {
    TempDir dir;
    std::unique_ptr<Connection> db = Connection::open((dir / "t.sqlite").string());
};

TEST_F(ConnectionTest, OpensInWalWithForeignKeysAndNormalSync)
{
    EXPECT_EQ(db->query("PRAGMA journal_mode").front().string("journal_mode"), "wal");
    EXPECT_EQ(db->query("PRAGMA foreign_keys").front().int64("foreign_keys"), 1);
    EXPECT_EQ(db->query("PRAGMA synchronous").front().int64("synchronous"), 1); // NORMAL
    // SQLite reads a negative cache_size as KiB and not as pages, so -65536 asks for 64 MiB
    // whatever the page size is.
    EXPECT_EQ(db->query("PRAGMA cache_size").front().int64("cache_size"), -65536);
    EXPECT_EQ(db->userVersion(), 0);
    db->setUserVersion(5);
    EXPECT_EQ(db->userVersion(), 5);
}

TEST(ConnectionOpen, MissingFolderThrowsOpenNamingThePath)
{
    TempDir dir;
    // The folder "absent" is not created. SQLite creates a missing database file but not a missing
    // folder, so the open has to fail.
    auto path = (dir / "absent" / "x.sqlite").string();
    try {
        Connection::open(path);
        FAIL() << "opened";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.kind(), SQLiteError::Kind::Open);
        // rfind from position 0 can match only at the very start, which makes this a prefix check.
        // The reason after the colon is left open.
        EXPECT_EQ(std::string(error.what()).rfind("can't open " + path + ": ", 0), 0u) << error.what();
    }
}

TEST_F(ConnectionTest, ValuesRoundTripWithTheirTypes)
{
    // The column has no declared type, so SQLite stores each value in the class it was bound with.
    // In a TEXT column 2.5 would come back as the text "2.5".
    db->execute("CREATE TABLE t (v)");
    // The length is passed because the literal alone would end at the NUL and give just "a".
    const std::string withNul("a\0b", 3);
    // The integer is -(2^53 + 1), which a double can't hold, so a detour through floating point
    // would change it. The empty blob and the null stand side by side because they must stay
    // distinct.
    const std::vector<SQLValue> values = {
        SQLValue(std::int64_t{-9007199254740993}), SQLValue(2.5), SQLValue("Café"), SQLValue(withNul),
        SQLValue(SQLValue::Blob{0, 1, 255}), SQLValue(SQLValue::Blob{}), SQLValue::null(),
    };
    for (const auto& value : values)
        db->run("INSERT INTO t (v) VALUES (?)", {value});
    // In this fresh table rowids follow the order of insertion, so row i belongs to values[i].
    auto rows = db->query("SELECT v FROM t ORDER BY rowid");
    ASSERT_EQ(rows.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(rows[i].value("v") == values[i]) << "row " << i;
    EXPECT_EQ(rows[3].string("v")->size(), 3u); // the NUL and what follows it survive
    // Row 6 is the empty blob at index 5. SQLite stores NULL when a blob is bound through a null
    // pointer, which an empty vector may have, so the stored type is asked from the database
    // itself.
    EXPECT_EQ(db->query("SELECT typeof(v) AS t FROM t WHERE rowid = 6").front().string("t"), "blob");
}

TEST_F(ConnectionTest, RowReadersFollowTheStorageClassOfEachRow)
{
    // INTEGER affinity turns a number into an integer only when nothing is lost. Thus 3 is stored
    // as INTEGER and 2.5 stays REAL, two storage classes in one column.
    db->execute("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (3); INSERT INTO t VALUES (2.5);");
    auto rows = db->query("SELECT n FROM t ORDER BY rowid");
    EXPECT_EQ(rows[0].int64("n"), 3);
    // An integer widens to a real, but 2.5 is not cut to 2 when read as an integer, nor is a
    // number turned into text. A mismatch gives an empty optional and no exception.
    EXPECT_EQ(rows[0].real("n"), 3.0);
    EXPECT_EQ(rows[1].int64("n"), std::nullopt);
    EXPECT_EQ(rows[1].real("n"), 2.5);
    EXPECT_EQ(rows[1].string("n"), std::nullopt);
    // An unknown column yields no value at all, which differs from a column that holds NULL: that
    // one yields a value whose isNull() is true.
    EXPECT_EQ(rows[1].value("missing"), std::nullopt);
}

TEST_F(ConnectionTest, ColumnsAreNamedByAliasAndTheLaterDuplicateWins)
{
    db->execute("CREATE TABLE meetings (id TEXT)");
    auto rows = db->query("SELECT COUNT(*) AS n FROM meetings");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), 1u);
    EXPECT_EQ(rows[0].int64("n"), 0);
    EXPECT_EQ(db->query("SELECT 1 AS a, 2 AS a").front().int64("a"), 2);
}

TEST(SQLValueEquality, ComparesCaseAndPayload)
{
    // Integer and real are different cases, so the two are unequal although the numbers are the
    // same.
    EXPECT_FALSE(SQLValue(1) == SQLValue(1.0));
    // The first text has three bytes and the second two, so text can't be compared byte by byte:
    // canonically equivalent Unicode counts as equal.
    EXPECT_TRUE(SQLValue("e\xCC\x81") == SQLValue("\xC3\xA9")); // decomposed and composed é
    EXPECT_FALSE(SQLValue("a") == SQLValue("b"));
    // An empty optional becomes null, and null equals null here, unlike in SQL, where NULL = NULL
    // is not true.
    EXPECT_TRUE(SQLValue::null() == SQLValue(std::optional<std::string>{}));
    EXPECT_TRUE(SQLValue(std::optional<std::int64_t>{4}) == SQLValue(4));
    EXPECT_FALSE(SQLValue(SQLValue::Blob{}) == SQLValue::null());
}

TEST_F(ConnectionTest, ErrorsCarryMessageAndWholeQuery)
{
    const std::string bad = "SELEC 1";
    try {
        db->query(bad);
        FAIL();
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.kind(), SQLiteError::Kind::Sql);
        const std::string what = error.what();
        EXPECT_TRUE(what.ends_with(" (query: " + bad + ")")) << what;
    }
    // A script stops at its first failure; the error names the whole script.
    const std::string script = "CREATE TABLE a (x); INSERT INTO nowhere VALUES (1); CREATE TABLE b (x);";
    try {
        db->execute(script);
        FAIL();
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.query(), script);
    }
    // Table a exists although the script failed: execute adds no transaction around a script, so
    // what ran before the failure stays. A caller who needs all or nothing has to use transaction.
    EXPECT_EQ(db->query("SELECT name FROM sqlite_master WHERE name = 'a'").size(), 1u);
    EXPECT_EQ(db->query("SELECT name FROM sqlite_master WHERE name = 'b'").size(), 0u);
}

TEST_F(ConnectionTest, BindingBeyondTheParametersNamesThePosition)
{
    try {
        // Positions count from 1. The statement has one parameter, so the value 1 fits and the
        // value 2 fails at position 2.
        db->run("SELECT ?", {SQLValue(1), SQLValue(2)});
        FAIL();
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.message(), "bind failed at 2");
        EXPECT_EQ(error.query(), "SELECT ?");
    }
}

TEST_F(ConnectionTest, StepFailureDiscardsRowsAndTransactionRollsBack)
{
    db->execute("CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE c (p INTEGER REFERENCES p(id));");
    EXPECT_THROW(db->run("INSERT INTO c VALUES (7)"), SQLiteError); // foreign keys are enforced
    // The second insert repeats the primary key. Its exception leaves transaction after the
    // rollback, which also undoes the first insert, so the count below is 0.
    EXPECT_THROW(db->transaction([&] {
        db->run("INSERT INTO p VALUES (1)");
        db->run("INSERT INTO p VALUES (1)");
    }),
                 SQLiteError);
    EXPECT_EQ(db->query("SELECT COUNT(*) AS n FROM p").front().int64("n"), 0);
    db->transaction([&] { db->run("INSERT INTO p VALUES (2)"); });
    EXPECT_EQ(db->query("SELECT COUNT(*) AS n FROM p").front().int64("n"), 1);
}

TEST_F(ConnectionTest, TransactionPropagatesBeginFailureWhenAnotherWriterHoldsTheLock)
{
    auto other = Connection::open((dir / "t.sqlite").string());
    // This has to come before the other connection takes the write lock, or creating the table
    // would fail.
    db->execute("CREATE TABLE t (x)");
    other->execute("BEGIN IMMEDIATE");
    bool ran = false;
    // A plain deferred BEGIN takes no lock and would succeed here, after which the body would run.
    // That the body doesn't run shows that transaction asks for the write lock when it begins.
    EXPECT_THROW(db->transaction([&] { ran = true; }), SQLiteError);
    EXPECT_FALSE(ran);
    other->execute("ROLLBACK");
}

// Statements are kept between uses; a kept one must behave like a fresh one.
TEST_F(ConnectionTest, AKeptStatementStartsEachUseWithNoValuesBound)
{
    db->execute("CREATE TABLE t (a, b)");
    db->run("INSERT INTO t VALUES (?, ?)", {SQLValue(1), SQLValue("x")});
    // Resetting a SQLite statement keeps its bound values, so they have to be cleared separately.
    // Without that, row 2 would get the "x" of row 1 where NULL is expected.
    db->run("INSERT INTO t VALUES (?, ?)", {SQLValue(2)}); // the second value of the last use must not linger
    auto rows = db->query("SELECT a, b FROM t ORDER BY a");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].string("b"), "x");
    EXPECT_TRUE(rows[1].value("b")->isNull());
    // The INSERT text was used twice but counts once, and the SELECT is the other. The script
    // given to execute adds nothing to the cache.
    EXPECT_EQ(db->cachedStatementCount(), 2u);
}

TEST_F(ConnectionTest, AKeptStatementWorksAgainAfterItFailed)
{
    db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY)");
    const std::string insert = "INSERT INTO t VALUES (?)";
    db->run(insert, {SQLValue(1)});
    EXPECT_THROW(db->run(insert, {SQLValue(1)}), SQLiteError);
    EXPECT_THROW(db->run("SELECT ?", {SQLValue(1), SQLValue(2)}), SQLiteError); // a failed bind
    // The same text whose bind just failed now works with one value. Without an alias, SQLite
    // names the column after its expression, here "?".
    EXPECT_EQ(db->query("SELECT ?", {SQLValue(3)}).front().int64("?"), 3);
    db->transaction([&] { db->run(insert, {SQLValue(2)}); });
    // This fails on the duplicate id 2 between two transactions that commit. SQLite doesn't nest
    // BEGIN, so the next one could not start if this one were still open. Ids 1, 2 and 3 remain.
    EXPECT_THROW(db->transaction([&] { db->run(insert, {SQLValue(2)}); }), SQLiteError);
    db->transaction([&] { db->run(insert, {SQLValue(3)}); });
    EXPECT_EQ(db->query("SELECT COUNT(*) AS n FROM t").front().int64("n"), 3);
}

// A statement left mid-way would keep its read transaction open and hold back
// every checkpoint of the write-ahead log.
TEST_F(ConnectionTest, StoppingEarlyLeavesNoReadOpen)
{
    db->execute("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3);");
    int seen = 0;
    // Returning false ends the loop: row 1 gives 1 < 2 and goes on, row 2 gives 2 < 2 and stops,
    // and row 3 is not delivered.
    db->forEach("SELECT x FROM t ORDER BY x", {}, [&](const Row&) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
    // An exception is the other way to leave early and must release the statement too. The return
    // type is spelled out because a body that only throws would be deduced as void.
    EXPECT_THROW(db->forEach("SELECT x FROM t", {}, [](const Row&) -> bool { throw std::runtime_error("stop"); }), std::runtime_error);
    auto other = Connection::open((dir / "t.sqlite").string());
    // In WAL mode a writer gets through even while a read is open, so this insert proves nothing
    // yet. It puts new content into the log for the checkpoint to move.
    other->run("INSERT INTO t VALUES (4)");
    // TRUNCATE has to wait for readers and reports busy = 1 when one is in its way, so a read left
    // open by either forEach above would show here.
    auto checkpoint = other->query("PRAGMA wal_checkpoint(TRUNCATE)").front();
    EXPECT_EQ(checkpoint.int64("busy"), 0);
}

TEST_F(ConnectionTest, AStatementMayRunAgainWhileItIsStepping)
{
    db->execute("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
    const std::string sql = "SELECT x FROM t WHERE x >= ? ORDER BY x";
    std::vector<std::int64_t> pairs;
    // Both loops use the same SQL text. If the inner query took the kept statement that the outer
    // loop is stepping, it would reset and rebind it. Outer 1 pairs with 1 and 2 (11, 12), outer 2
    // with 2 (22).
    db->forEach(sql, {SQLValue(1)}, [&](const Row& outer) {
        for (const Row& inner : db->query(sql, {SQLValue(*outer.int64("x"))}))
            pairs.push_back(*outer.int64("x") * 10 + *inner.int64("x"));
        return true;
    });
    EXPECT_EQ(pairs, (std::vector<std::int64_t>{11, 12, 22}));
}

TEST_F(ConnectionTest, TheCacheStaysBoundedAndFollowsSchemaChanges)
{
    // Each number makes a different SQL text and so needs a statement of its own; the last ten go
    // beyond the capacity and must push others out.
    for (std::size_t i = 0; i < Connection::statementCacheCapacity + 10; ++i)
        EXPECT_EQ(db->query("SELECT " + std::to_string(i) + " AS n").front().int64("n"), static_cast<std::int64_t>(i));
    EXPECT_EQ(db->cachedStatementCount(), Connection::statementCacheCapacity);

    db->execute("CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    EXPECT_EQ(db->query("SELECT * FROM t").front().size(), 1u);
    // The SELECT text stays the same while the table gets a second column. SQLite prepares a kept
    // statement again after a schema change, so the column list of its first use must not be
    // reused.
    db->execute("DROP TABLE t; CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 2);");
    EXPECT_EQ(db->query("SELECT * FROM t").front().size(), 2u);
    db->clearStatementCache();
    EXPECT_EQ(db->cachedStatementCount(), 0u);
    EXPECT_EQ(db->query("SELECT b FROM t").front().int64("b"), 2);
}

} // namespace
