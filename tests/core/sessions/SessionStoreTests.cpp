#include "sessions/SessionStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

using namespace vellumo;
using vellumo::test::FaultyFileSystem;
using vellumo::test::ScopedEnv;
using vellumo::test::TempDir;
using vellumo::test::writeText;

namespace {

// 2025-03-12T14:05:09Z
const SystemTime kStart{std::chrono::seconds(1741788309)};

// Fixes the local zone for folder names; POSIX zone strings need no zone database.
struct ScopedZone {
    explicit ScopedZone(const char* zone) : env("TZ", std::string(zone)) { ::tzset(); }
    ~ScopedZone() { ::tzset(); }
    ScopedEnv env;
};

void makeSession(const std::filesystem::path& folder, const std::string& meta = "{}")
{
    std::filesystem::create_directories(folder);
    writeText(folder / "meta.json", meta);
}

std::vector<std::string> idsOf(const std::vector<Session>& sessions)
{
    std::vector<std::string> ids;
    for (const auto& session : sessions) ids.push_back(session.id);
    return ids;
}

} // namespace

TEST(SessionStore, FolderNamesAreTheLocalMinuteOfTheStart)
{
    struct Case {
        const char* zone;
        SystemTime start;
        const char* name;
    } cases[] = {
        {"UTC0", kStart, "2025.03.12-1405"},
        {"IST-5:30", kStart, "2025.03.12-1935"},
        {"EST5", kStart, "2025.03.12-0905"},
        {"UTC0", kStart + std::chrono::seconds(50), "2025.03.12-1405"},
        {"UTC0", SystemTime{std::chrono::seconds(1735689599)}, "2024.12.31-2359"},
        {"XYZ-1", SystemTime{std::chrono::seconds(1735689599)}, "2025.01.01-0059"},
        {"UTC0", SystemTime{std::chrono::milliseconds(1741788359999)}, "2025.03.12-1405"},
    };
    for (const auto& c : cases) {
        ScopedZone zone(c.zone);
        EXPECT_EQ(SessionStore::folderName(c.start), c.name) << c.zone;
    }
}

TEST(SessionStore, DefaultRootIsSessionsInTheDataRoot)
{
    vellumo::test::ScopedXdgHome home;
    EXPECT_EQ(SessionStore::defaultRoot(), home.root() / "data" / "vellumo" / "Sessions")
        << "XDG_DATA_HOME layout changed?";
}

TEST(SessionStore, NamesCollisionsWithACounterFromTwo)
{
    ScopedZone zone("UTC0");
    TempDir dir;
    auto root = dir / "deep" / "Sessions"; // the root and its parents are made on demand
    EXPECT_EQ(SessionStore::makeFolder(root, kStart), root / "2025.03.12-1405");
    EXPECT_EQ(SessionStore::makeFolder(root, kStart), root / "2025.03.12-1405-2");
    EXPECT_EQ(SessionStore::makeFolder(root, kStart + std::chrono::seconds(30)), root / "2025.03.12-1405-3");
    EXPECT_EQ(SessionStore::makeFolder(root, kStart + std::chrono::seconds(60)), root / "2025.03.12-1406");
    EXPECT_TRUE(std::filesystem::is_directory(root / "2025.03.12-1405-3"));

    // A regular file holding the plain name counts as taken; the counter extends the base name.
    TempDir other;
    writeText(other / "2025.03.12-1405", "not a folder");
    EXPECT_EQ(SessionStore::makeFolder(other.path(), kStart), other / "2025.03.12-1405-2");
}

TEST(SessionStore, ConcurrentCreationsInOneMinuteNeverShareAFolder)
{
    ScopedZone zone("UTC0");
    TempDir dir;
    auto root = dir / "Sessions";
    constexpr int count = 24;
    std::mutex mutex;
    std::vector<std::filesystem::path> made;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&] {
            auto folder = SessionStore::makeFolder(root, kStart);
            std::lock_guard lock(mutex);
            made.push_back(folder);
        });
    for (auto& thread : threads) thread.join();

    std::set<std::filesystem::path> distinct(made.begin(), made.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(count));
    std::set<std::filesystem::path> expected{root / "2025.03.12-1405"};
    for (int i = 2; i <= count; ++i) expected.insert(root / ("2025.03.12-1405-" + std::to_string(i)));
    EXPECT_EQ(distinct, expected);
}

TEST(SessionStore, ANameTakenBetweenCheckAndCreateMovesOnToTheNextCounter)
{
    ScopedZone zone("UTC0");
    TempDir dir;
    // Another recording creates the plain name just before our own attempt to create it.
    FaultyFileSystem racing;
    racing.failWhen = [&](const std::string& operation, const std::filesystem::path& path) {
        if ((operation == "createDirectory" || operation == "createDirectories") &&
            path.filename() == "2025.03.12-1405" && !std::filesystem::exists(path)) {
            std::filesystem::create_directory(path);
            writeText(path / "mic.opus", "the other recording");
        }
        return false;
    };
    FileSystem::Override use(racing);
    EXPECT_EQ(SessionStore::makeFolder(dir.path(), kStart), dir / "2025.03.12-1405-2");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "2025.03.12-1405-2"));
}

TEST(SessionStore, MakeFolderThrowsThePlatformErrorAndTriesNoOtherName)
{
    ScopedZone zone("UTC0");
    TempDir dir;
    FaultyFileSystem faulty;
    faulty.error = std::make_error_code(std::errc::permission_denied);
    faulty.failOperation("createDirectory");
    {
        FileSystem::Override use(faulty);
        try {
            SessionStore::makeFolder(dir.path(), kStart);
            FAIL() << "expected an error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::permission_denied);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    FaultyFileSystem noRoot;
    noRoot.failOperation("createDirectories");
    FileSystem::Override use(noRoot);
    EXPECT_THROW(SessionStore::makeFolder(dir / "Sessions", kStart), std::system_error);
}

TEST(SessionStore, ListsSessionsNewestFirstWithCountersInNumericOrder)
{
    TempDir dir;
    std::vector<std::string> names = {"2025.03.12-1405"};
    for (int i = 2; i <= 11; ++i) names.push_back("2025.03.12-1405-" + std::to_string(i));
    names.push_back("2025.03.12-1406");
    names.push_back("2025.03.11-2359");
    names.push_back(".hidden-but-a-session");
    for (const auto& name : names) makeSession(dir / name);
    std::filesystem::create_directories(dir / "2025.03.12-1407"); // still recording: no meta.json
    writeText(dir / "stray.txt", "x");

    std::vector<std::string> expected = {"2025.03.12-1406"};
    for (int i = 11; i >= 2; --i) expected.push_back("2025.03.12-1405-" + std::to_string(i));
    expected.push_back("2025.03.12-1405");
    expected.push_back("2025.03.11-2359");
    expected.push_back(".hidden-but-a-session");
    EXPECT_EQ(idsOf(SessionStore::listSessions(dir.path())), expected);
}

TEST(SessionStore, OrderOfUnusualNamesIsTotalAndTextual)
{
    struct Case {
        const char* newer;
        const char* older;
    } cases[] = {
        {"2025.03.12-1405-10", "2025.03.12-1405-9"},
        {"2025.03.12-1405-2", "2025.03.12-1405"},
        {"2025.03.12-1406", "2025.03.12-1405-99"},
        // A leading zero is no counter: the whole name compares as text.
        {"2025.03.12-1405-02", "2025.03.12-1405-2"},
        {"2025.03.12-1405-02", "2025.03.12-1405"},
        {"zzz", "2025.03.12-1405"},
        {"b-9", "b-10"}, // not folder-shaped: plain text order
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SessionStore::isNewer(c.newer, c.older)) << c.newer << " vs " << c.older;
        EXPECT_FALSE(SessionStore::isNewer(c.older, c.newer)) << c.older << " vs " << c.newer;
        EXPECT_FALSE(SessionStore::isNewer(c.newer, c.newer));
    }
}

TEST(SessionStore, MissingOrUnreadableRootListsNothing)
{
    TempDir dir;
    EXPECT_TRUE(SessionStore::listSessions(dir / "absent").empty());
    EXPECT_EQ(SessionStore::storageUse(dir / "absent"), (SessionStore::StorageUse{0, 0}));
    EXPECT_NO_THROW(SessionStore::deleteAllSessions(dir / "absent"));

    makeSession(dir / "2025.03.12-1405");
    FaultyFileSystem faulty;
    faulty.failOperation("listDirectory");
    FileSystem::Override use(faulty);
    EXPECT_TRUE(SessionStore::listSessions(dir.path()).empty());
}

TEST(SessionStore, StorageUseCountsRegularFilesOfSessionsOnly)
{
    TempDir dir;
    makeSession(dir / "2025.03.12-1405", "{}");     // 2 bytes
    writeText(dir / "2025.03.12-1405" / "mic.opus", std::string(1000, 'a'));
    writeText(dir / "2025.03.12-1405" / ".mic.opus.tmp", std::string(500, 'b')); // hidden: skipped
    std::filesystem::create_directories(dir / "2025.03.12-1405" / "nested");
    writeText(dir / "2025.03.12-1405" / "nested" / "x", std::string(30, 'c'));
    std::filesystem::create_directories(dir / "2025.03.12-1405" / ".cache");
    writeText(dir / "2025.03.12-1405" / ".cache" / "y", std::string(70, 'd')); // in a hidden folder
    makeSession(dir / "2025.03.12-1406", "{\"a\":1}"); // 7 bytes
    std::filesystem::create_directories(dir / "in-progress");
    writeText(dir / "in-progress" / "mic.opus", std::string(4000, 'e'));

    EXPECT_EQ(SessionStore::storageUse(dir.path()), (SessionStore::StorageUse{2, 2 + 1000 + 30 + 7}));
}

TEST(SessionStore, DeleteAllLeavesRecordingsInProgressAndStopsAtTheFirstFailure)
{
    TempDir dir;
    makeSession(dir / "2025.03.12-1405");
    makeSession(dir / "2025.03.12-1406");
    std::filesystem::create_directories(dir / "2025.03.12-1407");
    writeText(dir / "2025.03.12-1407" / "mic.opus", "being written");

    SessionStore::deleteAllSessions(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "2025.03.12-1405"));
    EXPECT_FALSE(std::filesystem::exists(dir / "2025.03.12-1406"));
    EXPECT_TRUE(std::filesystem::exists(dir / "2025.03.12-1407" / "mic.opus"));

    // List order is newest first: "-1410" goes, "-1409" fails, "-1408" is never tried.
    for (const char* name : {"2025.03.12-1408", "2025.03.12-1409", "2025.03.12-1410"}) makeSession(dir / name);
    FaultyFileSystem faulty;
    faulty.failOperation("removeAll", "2025.03.12-1409");
    FileSystem::Override use(faulty);
    EXPECT_THROW(SessionStore::deleteAllSessions(dir.path()), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "2025.03.12-1410"));
    EXPECT_TRUE(std::filesystem::exists(dir / "2025.03.12-1409" / "meta.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "2025.03.12-1408" / "meta.json"));
}

// A folder that cannot be looked into is listed (the list says so), but neither counted
// in the disk use nor tried by "delete all", which would stop at it.
TEST(SessionStore, AFolderThatCannotBeLookedIntoIsListedButNeitherCountedNorDeleted)
{
    TempDir dir;
    makeSession(dir / "2025.03.12-1405", "{}");
    makeSession(dir / "2025.03.12-1406", "{}");
    FaultyFileSystem faulty;
    faulty.error = std::make_error_code(std::errc::permission_denied);
    faulty.failWhen = [&](const std::string& operation, const std::filesystem::path& path) {
        return operation != "removeAll" && path.parent_path() == dir / "2025.03.12-1406";
    };
    FileSystem::Override use(faulty);
    auto sessions = SessionStore::listSessions(dir.path());
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id, "2025.03.12-1406");
    EXPECT_EQ(sessions[0].readError, std::errc::permission_denied);
    EXPECT_FALSE(sessions[1].readError);
    EXPECT_EQ(SessionStore::storageUse(dir.path()).sessions, 1);
    SessionStore::deleteAllSessions(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "2025.03.12-1405"));
    EXPECT_TRUE(std::filesystem::exists(dir / "2025.03.12-1406" / "meta.json"));
}

TEST(SessionStore, FileNamesOfTheFolder)
{
    using File = SessionStore::File;
    EXPECT_EQ(File::mic, "mic.opus");
    EXPECT_EQ(File::system, "system.opus");
    EXPECT_EQ(TrackFiles::forKey("system")->channels, 2);
    EXPECT_EQ(TrackFiles::forKey("mic")->channels, 1);
    EXPECT_EQ(TrackFiles::forKey("mix"), nullptr);
    EXPECT_EQ(TrackFiles::keyOfSpeakerLabel("me"), "mic");
    EXPECT_EQ(TrackFiles::keyOfSpeakerLabel("S1"), "system");
    EXPECT_EQ(TrackFiles::keyOfSpeakerLabel("them"), "system");
}
