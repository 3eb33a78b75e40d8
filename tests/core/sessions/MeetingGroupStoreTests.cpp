/*
 * Checks the list of meeting groups that the store keeps in MeetingGroups.json under the support
 * folder, and its copy in a SQLite table. A missing file is seeded with six groups, a damaged one
 * is first moved aside, and a damaged one that cannot be moved stops the call. Changes go through
 * the store and are read back from the file, which the tests also write directly to set up a
 * state. Store calls return futures, so a test has to call get() to wait for the result and to
 * receive any exception.
 */
#include "foundation/Clock.h"
#include "sessions/MeetingGroupStore.h"
#include "store/Schema.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vellumo;
using vellumo::test::FaultyFileSystem;
using vellumo::test::TempDir;
using vellumo::test::readText;
using vellumo::test::writeText;
namespace fs = std::filesystem;

namespace {

// The order of the members matters: support is built from dir, and store from support and clock.
struct GroupStoreTest : ::testing::Test {
    TempDir dir;
    fs::path support = dir / "support";
    // Stands at 2025-03-04 09:00 UTC until a test advances it, so timestamps can be compared as
    // exact text.
    ManualClock clock{std::chrono::sys_days{std::chrono::year{2025} / 3 / 4} + std::chrono::hours{9}};
    MeetingGroupStore store{support, clock};

    // Waits for the store and passes its exceptions on, which is what the EXPECT_THROW checks on
    // groups() rely on.
    std::vector<MeetingGroup> groups() { return store.groups().get(); }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const auto& g : groups())
            out.push_back(g.name);
        return out;
    }
    // Writes the file without going through a store call, so it can plant ids that the store would
    // not hand out. Ordinals follow the order of the ids from 0, and the timestamps are older than
    // the clock, which lets a test tell an untouched time from a new one.
    void writeGroups(const std::vector<std::string>& ids)
    {
        std::vector<MeetingGroup> list;
        for (const auto& id : ids)
            list.push_back({id, "name " + id, static_cast<std::int64_t>(list.size()), "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"});
        MeetingGroupStore::writeFile(support, list);
    }
    // Returns the GroupError that f throws, or nothing if it returns normally. Exceptions of other
    // types pass through and fail the test.
    template <typename F>
    std::optional<MeetingGroupStore::GroupError> groupError(F&& f)
    {
        try {
            f();
        } catch (const MeetingGroupStore::GroupError& error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(GroupStoreTest, FirstUseSeedsTheSixDefaults)
{
    auto seeded = groups();
    ASSERT_EQ(seeded.size(), 6u);
    for (std::size_t i = 0; i < seeded.size(); ++i) {
        EXPECT_EQ(seeded[i].ordinal, static_cast<std::int64_t>(i));
        EXPECT_EQ(seeded[i].createdAt, "2025-03-04T09:00:00Z");
        EXPECT_EQ(seeded[i].updatedAt, seeded[i].createdAt);
        // With a start position of 0, rfind can match only at the beginning, so this tests the
        // prefix.
        EXPECT_EQ(seeded[i].id.rfind("grp_", 0), 0u);
        EXPECT_EQ(seeded[i].name, MeetingGroupStore::seedGroups()[i]);
    }
    EXPECT_EQ(groups(), seeded); // written once, read back after
}

TEST_F(GroupStoreTest, FileFormatAndDecodingRules)
{
    // An empty list is a valid state and not a missing file, so no defaults are added.
    writeText(support / "MeetingGroups.json", R"({"groups": []})");
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(readText(support / "MeetingGroups.json"), R"({"groups": []})"); // left alone

    writeGroups({"grp_a"});
    const std::string text = readText(support / "MeetingGroups.json");
    auto at = [&](const char* key) { return text.find(key); };
    EXPECT_LT(at("created_at"), at("\"id\""));
    EXPECT_LT(at("\"id\""), at("\"name\""));
    EXPECT_LT(at("\"name\""), at("ordinal"));
    EXPECT_LT(at("ordinal"), at("updated_at"));

    // The first group lacks updated_at and the second has its ordinal as text. Either one fails
    // the whole decode; the group is not skipped or given a default.
    EXPECT_FALSE(MeetingGroupFile::decode(R"({"groups": [{"id": "g", "name": "n", "ordinal": 0, "created_at": "c"}]})"));
    EXPECT_FALSE(MeetingGroupFile::decode(R"({"groups": [{"id": "g", "name": "n", "ordinal": "0", "created_at": "c", "updated_at": "u"}]})"));
}

// The id is filtered out when the file is read, but stays on disk until some change writes the
// filtered list back.
TEST_F(GroupStoreTest, UnfiledIsNeverAGroupAndVanishesAtTheNextWrite)
{
    writeGroups({"grp_unfiled", "grp_a"});
    auto list = groups();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "grp_a");
    store.create("New").get();
    EXPECT_EQ(readText(support / "MeetingGroups.json").find("grp_unfiled"), std::string::npos);
}

TEST_F(GroupStoreTest, DamagedFilesAreMovedAsideAndLoggedThenReseeded)
{
    writeText(support / "MeetingGroups.json", "{not json");
    EXPECT_EQ(groups().size(), 6u);
    EXPECT_EQ(readText(support / "MeetingGroups.json.corrupt"), "{not json");
    // Valid JSON, but without the object that holds the groups, so it counts as damaged too. The
    // plain .corrupt name is taken by now, and this copy gets the number 2.
    writeText(support / "MeetingGroups.json", "[]");
    EXPECT_EQ(groups().size(), 6u);
    EXPECT_EQ(readText(support / "MeetingGroups.json.2.corrupt"), "[]");
}

// A damaged file that cannot be moved aside is the user's only copy: keep it.
TEST_F(GroupStoreTest, ADamagedFileThatCannotBeMovedIsKeptAndReported)
{
    writeText(support / "MeetingGroups.json", "{damaged");
    {
        FaultyFileSystem faulty;
        faulty.failOperation("rename");
        FileSystem::Override use(faulty);
        // Both calls would otherwise go on to write a new list over the damaged file.
        EXPECT_THROW(groups(), MeetingGroupStore::DamagedFileError);
        EXPECT_THROW(store.create("X").get(), MeetingGroupStore::DamagedFileError);
    }
    EXPECT_EQ(readText(support / "MeetingGroups.json"), "{damaged");

    writeText(support / "MeetingGroups.json.corrupt", "");
    // Together with the plain name this takes ten names. The store then gives up instead of
    // overwriting an older copy.
    for (int n = 2; n <= 10; ++n)
        writeText(support / ("MeetingGroups.json." + std::to_string(n) + ".corrupt"), "");
    EXPECT_THROW(groups(), MeetingGroupStore::DamagedFileError);
    EXPECT_EQ(readText(support / "MeetingGroups.json"), "{damaged");
}

TEST_F(GroupStoreTest, FailedSeedWriteIsThrown)
{
    FaultyFileSystem faulty;
    faulty.failOperation("writeFileAtomically");
    FileSystem::Override use(faulty);
    // A seeded list that could not be saved is not handed out as if it had been.
    EXPECT_THROW(groups(), std::system_error);
}

TEST_F(GroupStoreTest, CreateAppliesTheNameRules)
{
    // An empty list on disk keeps the defaults away, so the first group created gets ordinal 0.
    writeGroups({});
    auto team = store.create("  Team  ").get();
    EXPECT_EQ(team.name, "Team");
    EXPECT_EQ(team.ordinal, 0);
    // Names are compared without regard to case, and the error carries the name that was asked
    // for.
    EXPECT_EQ(groupError([&] { store.create("team").get(); }),
              MeetingGroupStore::GroupError(MeetingGroupStore::GroupError::Kind::duplicateName, "team"));
    // The name is trimmed before it is checked, so one made of white space counts as empty.
    EXPECT_EQ(groupError([&] { store.create(" \n\t ").get(); }),
              MeetingGroupStore::GroupError(MeetingGroupStore::GroupError::Kind::emptyName));
    auto longGroup = store.create(std::string(70, 'x')).get();
    EXPECT_EQ(longGroup.name, std::string(60, 'x'));
    EXPECT_EQ(longGroup.ordinal, 1);
    // Characters, not bytes: 61 accented letters keep 60 of them.
    std::string accented;
    for (int i = 0; i < 61; ++i)
        accented += "é";
    // Each letter takes two bytes in UTF-8: 61 letters are 122 bytes, and the 60 that are kept are
    // 120.
    EXPECT_EQ(store.create(accented).get().name.size(), 120u);
    EXPECT_EQ(names(), (std::vector<std::string>{"Team", std::string(60, 'x'), accented.substr(0, 120)}));
}

TEST_F(GroupStoreTest, RenameChecksTheGroupFirstAndAllowsACaseChange)
{
    writeGroups({"grp_a", "grp_b"});
    // The empty name is wrong as well, so this error shows that the id is looked up before the
    // name is checked.
    EXPECT_EQ(groupError([&] { store.rename("grp_x", "").get(); })->kind, MeetingGroupStore::GroupError::Kind::noSuchGroup);
    store.rename("grp_a", "Team").get();
    clock.advance(std::chrono::minutes(5));
    // A group does not clash with its own name, so a change of case alone is accepted.
    store.rename("grp_a", "TEAM").get();
    auto list = groups();
    EXPECT_EQ(list[0].name, "TEAM");
    // Five minutes after the clock's start. createdAt keeps the value from the file.
    EXPECT_EQ(list[0].updatedAt, "2025-03-04T09:05:00Z");
    EXPECT_EQ(list[0].createdAt, "2025-01-01T00:00:00Z");
    EXPECT_EQ(groupError([&] { store.rename("grp_b", "team").get(); })->kind, MeetingGroupStore::GroupError::Kind::duplicateName);
}

TEST_F(GroupStoreTest, ReorderAndDeleteRenumber)
{
    writeGroups({"a", "b", "c"});
    // The repeated b and the unknown x are passed over, and c, which is not mentioned, follows the
    // ones that are. The result is b, a, c, numbered from 0.
    store.reorder({"b", "b", "x", "a"}).get();
    auto list = groups();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "b");
    EXPECT_EQ(list[1].id, "a");
    EXPECT_EQ(list[2].id, "c");
    EXPECT_EQ(list[2].ordinal, 2);

    store.remove("a").get();
    // Removing an unknown id is not an error and changes nothing.
    store.remove("nothing").get();
    list = groups();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "b");
    EXPECT_EQ(list[1].ordinal, 1);
}

TEST_F(GroupStoreTest, MirrorReplacesTheTableWithTheFile)
{
    auto db = Schema::open(dir / "vellumo.sqlite");
    // A row that is in no file, to show that the mirror replaces the table and does not add to it.
    db->run("INSERT INTO meeting_groups VALUES ('grp_old', 'Old', 0)");
    MeetingGroupStore::mirrorGroups(support, *db); // no file: table emptied
    EXPECT_TRUE(db->query("SELECT id FROM meeting_groups").empty());

    writeGroups({"grp_unfiled", "grp_a", "grp_b"});
    store.rename("grp_b", "Second").get();
    MeetingGroupStore::mirrorGroups(support, *db);
    auto rows = db->query("SELECT id, name, ordinal FROM meeting_groups ORDER BY ordinal");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].string("id"), "grp_a");
    EXPECT_EQ(rows[1].string("name"), "Second");
    // The file gave grp_unfiled, grp_a and grp_b the ordinals 0, 1 and 2. The rename drops the
    // first without renumbering the rest, so the gap carries over into the table.
    EXPECT_EQ(rows[1].int64("ordinal"), 2);
}

} // namespace
