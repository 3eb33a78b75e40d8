/*
 * Checks the list of recorded sessions that is built from the folders under a root. A folder
 * counts once it has a meta.json, and the newest comes first. The index looks at the disk when it
 * is built and at each reload, and only a difference raises the revision and calls the observers.
 */
#include "sessions/SessionIndex.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::TempDir;
using vellumo::test::writeText;

namespace {

std::filesystem::path session(const std::filesystem::path& root, const std::string& name, bool withMeta = true)
{
    std::filesystem::create_directories(root / name);
    if (withMeta) writeText(root / name / "meta.json", R"({"duration_seconds": 61, "started": "2025-03-04T09:15:00Z"})");
    return root / name;
}

// The observer keeps a pointer to this object, so it must stay in place while the index can still
// call it.
struct Heard {
    std::vector<SessionIndex::Change> changes;
    void attach(SessionIndex& index)
    {
        index.observe([this](SessionIndex::Change c) { changes.push_back(c); });
    }
};

} // namespace

TEST(SessionIndex, StartsFromTheFoldersPresentAndCountsChanges)
{
    TempDir dir;
    auto root = dir / "Sessions";
    SessionIndex empty(root);  // the root does not exist yet
    EXPECT_TRUE(empty.sessions().empty());
    EXPECT_EQ(empty.revision(), 0);

    session(root, "2025.03.04-0915");
    session(root, "2025.03.05-1000");
    session(root, "2025.03.05-1100", /*withMeta=*/false);  // a recording still in progress
    SessionIndex index(root);
    ASSERT_EQ(index.sessions().size(), 2u);
    EXPECT_EQ(index.sessions()[0].id, "2025.03.05-1000");  // newest first
    // Finding sessions at construction counts as the first change; the index without a root stayed
    // at 0.
    EXPECT_EQ(index.revision(), 1);

    Heard heard;
    heard.attach(index);
    index.reload();
    index.reload();
    EXPECT_TRUE(heard.changes.empty());
    EXPECT_EQ(index.revision(), 1);

    // The recording finishes: listed from the next reload.
    writeText(root / "2025.03.05-1100" / "meta.json", "{}");
    index.reload();
    EXPECT_EQ(index.sessions().size(), 3u);
    EXPECT_EQ(index.revision(), 2);
    // One change makes two calls, the list first and then the revision.
    EXPECT_EQ(heard.changes, (std::vector<SessionIndex::Change>{SessionIndex::Change::sessions, SessionIndex::Change::revision}));
}

TEST(SessionIndex, ReflectsStatusChangesAndAVanishedRoot)
{
    TempDir dir;
    auto root = dir / "Sessions";
    auto folder = session(root, "2025.03.04-0915");
    SessionIndex index(root);
    ASSERT_EQ(index.sessions().size(), 1u);
    EXPECT_EQ(index.sessions()[0].status, SessionStatus::pending);

    writeText(folder / "transcript.json", "{}");
    index.reload();
    EXPECT_EQ(index.sessions()[0].status, SessionStatus::done);
    // The same folder with a new status is a change too.
    EXPECT_EQ(index.revision(), 2);

    std::filesystem::remove_all(root);
    // A root that has vanished gives an empty list, not an error.
    index.reload();
    EXPECT_TRUE(index.sessions().empty());
    EXPECT_EQ(index.revision(), 3);
    index.reload();
    EXPECT_EQ(index.revision(), 3);
}

TEST(SessionIndex, ObserversCanLeave)
{
    TempDir dir;
    auto root = dir / "Sessions";
    SessionIndex index(root);
    int told = 0;
    auto token = index.observe([&](SessionIndex::Change) { ++told; });
    session(root, "2025.03.04-0915");
    index.reload();
    // Two calls from a single reload, one for the list and one for the revision.
    EXPECT_EQ(told, 2);
    index.removeObserver(token);
    session(root, "2025.03.04-0916");
    index.reload();
    EXPECT_EQ(told, 2);
    // The index goes on counting after its observer has left.
    EXPECT_EQ(index.revision(), 2);
}
