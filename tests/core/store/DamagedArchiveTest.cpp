// Damaged, hostile and unlucky archives: every sync ends, nothing crashes, a file
// that could not be read is left exactly as it was, and the good folders are indexed.
#include "StoreTestSupport.h"

#include "foundation/Base64.h"
#include "foundation/FileSystem.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/VectorCoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <map>
#include <future>
#include <sys/stat.h>

namespace vellumo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* transcriptCreated = "2025-03-12T15:05:00Z";
constexpr const char* summaryCreated = "2025-03-12T15:10:00Z";
constexpr int goodFolders = 3;

// A hang must not stall the whole run: past the limit the case fails and the program stops.
template <typename Work>
void withinLimit(const std::string& what, Work&& work, std::chrono::seconds limit = std::chrono::seconds{60})
{
    auto done = std::async(std::launch::async, std::forward<Work>(work));
    if (done.wait_for(limit) == std::future_status::timeout) {
        ADD_FAILURE() << what << ": still running after " << limit.count() << " s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    done.get();
}

// What a path is, for comparing before and after: its type, a link's target, a file's bytes.
std::string fingerprint(const fs::path& path)
{
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    if (error || status.type() == fs::file_type::not_found) return "absent";
    switch (status.type()) {
    case fs::file_type::symlink: return "link to " + fs::read_symlink(path).string();
    case fs::file_type::directory: return "folder";
    case fs::file_type::fifo: return "fifo";
    case fs::file_type::regular: return "file " + readText(path);
    default: return "other";
    }
}

// What the index holds from each file of the folder named `folder`, as one text.
const std::map<std::string, std::string, std::less<>> rowsFromFile = {
    {"meta.json", "SELECT started_at || '|' || duration_seconds AS v FROM meetings WHERE folder = ?"},
    {"transcript.json", "SELECT group_concat(s.text, '|') AS v FROM meetings m JOIN segments s ON s.meeting_id = m.id "
                        "WHERE m.folder = ? AND s.variant = 'original'"},
    {"transcript.edits.json", "SELECT group_concat(s.text, '|') AS v FROM meetings m JOIN segments s ON s.meeting_id = m.id "
                              "WHERE m.folder = ? AND s.variant = 'original'"},
    {"transcript.corrected.json", "SELECT group_concat(s.text, '|') AS v FROM meetings m JOIN segments s ON s.meeting_id = m.id "
                                  "WHERE m.folder = ? AND s.variant = 'corrected'"},
    {"summary.json", "SELECT s.summary || '|' || (SELECT COUNT(*) FROM action_items a WHERE a.meeting_id = m.id) || '|' || "
                     "(SELECT group_concat(text, '|') FROM summary_topics t WHERE t.meeting_id = m.id) || '|' || "
                     "ifnull(m.group_id, '') AS v FROM meetings m JOIN summaries s ON s.meeting_id = m.id WHERE m.folder = ?"},
    {"speakers.json", "SELECT group_concat(p.label || ':' || p.speech_seconds || ':' || ifnull(length(p.vector), 0), '|') AS v "
                      "FROM meetings m JOIN participations p ON p.meeting_id = m.id WHERE m.folder = ?"},
    {"bindings.json", "SELECT group_concat(p.label || ':' || ifnull(p.speaker_id, '') || ':' || ifnull(p.method, ''), '|') AS v "
                      "FROM meetings m JOIN participations p ON p.meeting_id = m.id WHERE m.folder = ?"},
    {"embeddings.json", "SELECT COUNT(*) AS v FROM meetings m JOIN transcript_chunks c ON c.meeting_id = m.id "
                        "JOIN chunk_vectors v ON v.chunk_id = c.id WHERE m.folder = ?"},
    {"meeting.json", "SELECT ifnull(title, '') || '|' || ifnull(group_id, '') AS v FROM meetings WHERE folder = ?"},
};

struct DamagedArchive : StoreTest {
    std::vector<fs::path> goods;

    void SetUp() override
    {
        StoreTest::SetUp();
        for (int i = 0; i < goodFolders; ++i)
            goods.push_back(makeMeeting("2025.03.1" + std::to_string(i) + "-0900", "mtg_good" + std::to_string(i),
                                        {line("me", 0, 4000, "Good morning everyone here"),
                                         line("S1", 5000, 9000, "Good morning to you all")}));
    }

    // A folder with every file the index reads, each sound.
    fs::path fullFolder(const std::string& name = "2025.03.20-1000", const std::string& id = "mtg_damaged")
    {
        fs::path folder = makeMeeting(name, id);
        writeEveryMeetingFile(folder, support);
        return folder;
    }

    static void writeTranscriptWithDate(const fs::path& folder)
    {
        auto doc = json::parse(readText(folder / "transcript.json"));
        doc["created_at"] = transcriptCreated;
        writeText(folder / "transcript.json", doc.dump(2));
    }

    void sync(const std::string& what)
    {
        withinLimit(what, [&] { store->sync().get(); });
    }

    std::string rowsFrom(const std::string& file, const std::string& folder)
    {
        auto rows = look->query(rowsFromFile.at(file), {folder});
        if (rows.empty())
            return "no row";
        const Row& row = rows.front();
        if (auto text = row.string("v"))
            return *text;
        if (auto number = row.int64("v"))
            return std::to_string(*number);
        return "null";
    }

    // Every good folder has its row and its lines.
    void expectGoodFoldersIndexed(const std::string& what)
    {
        for (int i = 0; i < goodFolders; ++i) {
            const std::string id = "mtg_good" + std::to_string(i);
            EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings WHERE id = ?", {id}), 1) << what << ": " << id;
            EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments WHERE meeting_id = ? AND variant = 'original'", {id}), 2)
                << what << ": " << id;
        }
    }
};

struct Damage {
    const char* name;
    std::function<void(const fs::path& file)> apply;
    // The file is there but cannot be read at all: a fault that passes, not new contents.
    bool unreadable = false;
};

void replaceWith(const fs::path& file, const std::function<void(const fs::path&)>& make)
{
    fs::remove(file);
    make(file);
}

const std::vector<Damage>& damages()
{
    static const std::vector<Damage> all = {
        {"empty", [](const fs::path& f) { writeText(f, ""); }},
        {"truncated", [](const fs::path& f) {
             auto text = readText(f);
             writeText(f, text.substr(0, text.size() / 2));
         }},
        {"garbage", [](const fs::path& f) { writeText(f, std::string("\x00\xff{[\"\x7f garbage ]]}", 18)); }},
        {"wrong types", [](const fs::path& f) { writeText(f, R"({"id": [1], "labels": 5, "segments": {"a": 1}, "chunks": "x",
            "lines": [], "files": 3, "title": 7, "group_id": false, "speaker_id": null, "created_at": 1e308})"); }},
        {"array", [](const fs::path& f) { writeText(f, "[1, 2, 3]"); }},
        {"invalid UTF-8", [](const fs::path& f) {
             auto text = readText(f);
             for (char& c : text)
                 if (c == 'e') c = '\xe9';
             writeText(f, text);
         }},
        {"deep nesting", [](const fs::path& f) { writeText(f, std::string(10000, '[') + std::string(10000, ']')); }},
        {"dangling link", [](const fs::path& f) { replaceWith(f, [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); }); }},
        {"fifo", [](const fs::path& f) { replaceWith(f, [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }); }, true},
        {"folder", [](const fs::path& f) { replaceWith(f, [](const fs::path& p) { fs::create_directory(p); }); }, true},
        {"link to /dev/zero", [](const fs::path& f) { replaceWith(f, [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }); }, true},
    };
    return all;
}

const std::vector<const char*> damagedFiles = {"meta.json", "transcript.json", "transcript.edits.json", "transcript.corrected.json",
                                               "summary.json", "speakers.json", "bindings.json", "embeddings.json", "meeting.json"};


// Each damage of one file of a folder, both in an archive indexed before the damage
// and in one indexed for the first time afterwards.
struct EveryDamage : DamagedArchive, ::testing::WithParamInterface<const char*> {
};

TEST_P(EveryDamage, EndsKeepsTheFileAndIndexesTheGoodFolders)
{
    const std::string file = GetParam();
    int index = 0;
    for (const Damage& damage : damages()) {
        const std::string what = file + ", " + damage.name;
        SCOPED_TRACE(what);
        const std::string name = "2025.04.10-" + std::to_string(1000 + index);
        ++index;
        fs::path folder = fullFolder(name, "mtg_d" + std::to_string(index));
        sync(what + ", before");
        ASSERT_EQ(count("SELECT COUNT(*) AS n FROM meetings WHERE folder = ?", {name}), 1);
        const std::string rowsBefore = rowsFrom(file, name);
        damage.apply(folder / file);
        const std::string before = fingerprint(folder / file);

        sync(what + ", after");
        EXPECT_EQ(fingerprint(folder / file), before);
        // A file that cannot be read takes nothing away from what the index holds.
        if (damage.unreadable) {
            EXPECT_EQ(rowsFrom(file, name), rowsBefore);
        }
        expectGoodFoldersIndexed(what);
        // Indexed before the damage: the meeting keeps its row whatever the damage.
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings WHERE folder = ?", {name}), 1);

        // A new index over the damaged archive.
        store.reset();
        look.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(fs::path(database.string() + suffix));
        store = std::make_unique<Store>(database, sessions, settings, clock);
        look = Connection::open(database.string());
        sync(what + ", first index");
        EXPECT_EQ(fingerprint(folder / file), before);
        expectGoodFoldersIndexed(what + ", first index");
        if (file != "meta.json") {
            EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings WHERE folder = ?", {name}), 1);
        }

        fs::remove_all(folder);
        sync(what + ", removed");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EveryDamage,
                         ::testing::Values("meta.json", "transcript.json", "transcript.edits.json",
                                           "transcript.corrected.json", "summary.json", "speakers.json", "bindings.json",
                                           "embeddings.json", "meeting.json"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

// The user's changes never write over bindings that could not be read.
TEST_F(DamagedArchive, ChangesRefuseBindingsThatCouldNotBeRead)
{
    fs::path folder = fullFolder();
    sync("before");
    const std::string other = store->createSpeaker("Other").get().id;
    for (const Damage& damage : damages()) {
        if (std::string(damage.name) == "dangling link") continue; // no file: nothing to lose
        SCOPED_TRACE(damage.name);
        Bindings sound;
        sound.labels["S1"] = {"spkr_known", "manual", std::nullopt, "2025-03-12T16:00:00Z"};
        fs::remove_all(folder / "bindings.json");
        Bindings::write(folder, sound);
        sync("sound");
        damage.apply(folder / "bindings.json");
        const std::string before = fingerprint(folder / "bindings.json");

        withinLimit("bind", [&] { EXPECT_ANY_THROW(store->bindLabel("mtg_damaged", "me", other, "manual", std::nullopt).get()); });
        withinLimit("merge", [&] { EXPECT_ANY_THROW(store->mergeSpeakers("spkr_known", other).get()); });
        withinLimit("delete", [&] { EXPECT_ANY_THROW(store->deleteSpeaker("spkr_known").get()); });
        sync("after");
        EXPECT_EQ(fingerprint(folder / "bindings.json"), before);
        EXPECT_TRUE(fs::exists(people / "spkr_known.json"));
        // The row keeps the binding last read from the sound file.
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE meeting_id = 'mtg_damaged' AND label = 'S1' "
                        "AND speaker_id = 'spkr_known' AND method = 'manual'"),
                  1);
    }
}

// A person file whose picture names another file never has that file deleted.
TEST_F(DamagedArchive, APictureNamingAnotherFileIsNeverDeleted)
{
    fullFolder();
    sync("before");
    auto record = [&](const std::string& id, const std::optional<std::string>& picture) {
        SpeakerRecord r{id, id, picture, false, SpeakerState::named, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"};
        writeText(people / (id + ".json"), r.encode());
    };
    writeText(people / "shared.png", "png");
    writeText(people / "own.png", "png");
    writeText(dir / "outside.txt", "keep");
    record("spkr_a", "spkr_known.json"); // another person's record
    record("spkr_b", "shared.png");
    record("spkr_c", "shared.png");      // named by two people
    record("spkr_d", "../outside.txt");
    record("spkr_e", "own.png");
    sync("people");
    for (const char* id : {"spkr_a", "spkr_b", "spkr_d", "spkr_e"})
        withinLimit(id, [&] { store->deleteSpeaker(id).get(); });
    EXPECT_TRUE(fs::exists(people / "spkr_known.json"));
    EXPECT_TRUE(fs::exists(people / "shared.png"));
    EXPECT_TRUE(fs::exists(dir / "outside.txt"));
    EXPECT_FALSE(fs::exists(people / "own.png"));
    EXPECT_FALSE(fs::exists(people / "spkr_a.json"));
    sync("after");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE meeting_id = 'mtg_damaged' AND label = 'S1' "
                    "AND speaker_id = 'spkr_known'"),
              1);
}

// A session folder that is a link out of the archive gets nothing written into it.
TEST_F(DamagedArchive, ALinkedSessionFolderIsNeitherWrittenNorIndexed)
{
    fs::path outside = dir / "elsewhere";
    fs::create_directories(outside);
    SessionMeta::write(outside, "mtg_outside", storeTestStart, storeTestStart + std::chrono::hours{1}, 3600,
                       {{"mic", "mic.opus", 0}});
    // No id: ensuring one would write "meta.json" outside the archive.
    auto meta = json::parse(readText(outside / "meta.json"));
    meta.erase("id");
    writeText(outside / "meta.json", meta.dump());
    writeTranscript(outside, {line("me", 0, 4000, "Mine and only mine here")});
    const std::string before = fingerprint(outside / "meta.json");
    fs::create_directory_symlink(outside, sessions / "2025.05.01-1000");

    sync("linked");
    EXPECT_EQ(fingerprint(outside / "meta.json"), before);
    EXPECT_FALSE(fs::exists(outside / "bindings.json"));
    expectGoodFoldersIndexed("linked");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings WHERE folder = '2025.05.01-1000'"), 0);
}

// A fault is reported and retried: rows, files and the next read are kept.
TEST_F(DamagedArchive, UnreadableFilesAndFoldersKeepTheirRowsAndAreReadAgain)
{
    fs::path folder = fullFolder();
    const std::string name = folder.filename().string();
    sync("before");
    const auto vectors = count("SELECT COUNT(*) AS n FROM chunk_vectors");
    ASSERT_GT(vectors, 0);
    const std::string embeddings = fingerprint(folder / "embeddings.json");

    auto edit = [&](const char* file, const std::function<void(json&)>& change) {
        auto doc = json::parse(readText(folder / file));
        change(doc);
        writeText(folder / file, doc.dump());
    };
    // Each file changes and then cannot be read for a while: its rows stay as they were,
    // and once it reads again the change is taken in although the file did not change again.
    struct PassingFault {
        const char* file;
        std::function<void()> change;
    };
    const std::vector<PassingFault> faults = {
        {"transcript.json", [&] {
             writeTranscript(folder, {line("me", 0, 4000, "Welcome to the planning"), line("S1", 5000, 40000, "Changed words now"),
                                      line("me", 41000, 45000, "Thanks")});
             writeTranscriptWithDate(folder);
         }},
        {"summary.json", [&] { edit("summary.json", [](json& doc) { doc["summary"] = "We planned it again."; }); }},
        {"speakers.json", [&] { edit("speakers.json", [](json& doc) { doc["labels"]["S1"]["speech_seconds"] = 36.0; }); }},
        {"meeting.json", [&] { edit("meeting.json", [](json& doc) { doc["title"] = "Another title"; }); }},
    };
    FaultyFileSystem faulty;
    for (const PassingFault& fault : faults) {
        SCOPED_TRACE(fault.file);
        const std::string before = rowsFrom(fault.file, name);
        ASSERT_NE(before, "no row");
        fault.change();
        {
            faulty.failOperation("readFile", fault.file);
            FileSystem::Override use(faulty);
            sync("unreadable");
        }
        EXPECT_EQ(rowsFrom(fault.file, name), before);
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors"), vectors);
        EXPECT_EQ(fingerprint(folder / "embeddings.json"), embeddings);
        sync("readable again");
        EXPECT_NE(rowsFrom(fault.file, name), before);
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments WHERE meeting_id = 'mtg_damaged' AND text = 'Changed words now'"), 1);

    {
        // The folder cannot be entered: it cannot even be told to be a session.
        faulty.failWhen = [&](const std::string& operation, const fs::path& path) {
            return (operation == "exists" || operation == "listDirectory" || operation == "readFile") &&
                   (path == folder || path.parent_path() == folder);
        };
        FileSystem::Override use(faulty);
        sync("unenterable folder");
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings WHERE id = 'mtg_damaged'"), 1);
    EXPECT_GT(count("SELECT COUNT(*) AS n FROM segments WHERE meeting_id = 'mtg_damaged'"), 0);
    expectGoodFoldersIndexed("unenterable folder");
}

// The folder is the key of its row: an id that changed or moved takes its row along.
TEST_F(DamagedArchive, IdsThatChangedOrSwappedAreReconciled)
{
    auto setID = [](const fs::path& folder, const std::string& id) {
        auto meta = json::parse(readText(folder / "meta.json"));
        meta["id"] = id;
        writeText(folder / "meta.json", meta.dump());
    };
    fs::path a = goods[0], b = goods[1];
    sync("before");
    setID(a, "mtg_edited");                 // edited
    sync("edited");
    setID(a, "mtg_good1");                  // swapped with b
    setID(b, "mtg_edited");
    sync("swapped");
    setID(a, "mtg_good0");                  // restored from a backup
    setID(b, "mtg_good1");
    sync("restored");
    expectGoodFoldersIndexed("restored");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings"), goodFolders);
    for (const auto& record : storeRecords())
        EXPECT_EQ(record.message.find("ingest failed"), std::string::npos) << record.message;
}

// Two indexes of one archive adding ids at once agree on one id per folder.
TEST_F(DamagedArchive, TwoStoresAddingIdsAtOnceAgree)
{
    std::vector<fs::path> folders;
    for (int i = 0; i < 20; ++i) {
        fs::path folder = makeMeeting("2025.06.01-" + std::to_string(1000 + i), "unused", {line("me", 0, 4000, "Some words here now")});
        auto meta = json::parse(readText(folder / "meta.json"));
        meta.erase("id");
        writeText(folder / "meta.json", meta.dump());
        folders.push_back(folder);
    }
    auto otherDatabase = dir / "other" / "vellumo.sqlite";
    auto other = std::make_unique<Store>(otherDatabase, sessions, settings, clock);
    withinLimit("two syncs", [&] {
        auto first = store->sync();
        auto second = other->sync();
        first.get();
        second.get();
    });
    withinLimit("again", [&] {
        store->sync().get();
        other->sync().get();
    });
    other.reset();
    auto otherLook = Connection::open(otherDatabase.string());
    for (const auto& folder : folders) {
        const std::string id = json::parse(readText(folder / "meta.json")).at("id");
        for (Connection* index : {look.get(), otherLook.get()})
            EXPECT_EQ(index->query("SELECT id FROM meetings WHERE folder = ?", {folder.filename().string()}).at(0).string("id"), id)
                << folder.filename();
    }
}

// Older code could record a row whose id differs from "meta.json" under the file's
// current stamp (two stores adding ids at once), so no sync read the file again.
TEST_F(DamagedArchive, AnIdMismatchLeftByAnOlderIndexIsRepaired)
{
    sync("before");
    const fs::path meta = goods[0] / "meta.json";
    const auto stamp = fs::last_write_time(meta);
    // As long as "mtg_good0": size and time stay those the row was made from.
    std::string text = readText(meta);
    const auto at = text.find("\"mtg_good0\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "\"mtg_gooda\"");
    writeText(meta, text);
    fs::last_write_time(meta, stamp);
    look->setUserVersion(7);

    store.reset();
    look.reset();
    store = std::make_unique<Store>(database, sessions, settings, clock);
    look = Connection::open(database.string());
    sync("after");
    EXPECT_EQ(look->query("SELECT id FROM meetings WHERE folder = ?", {goods[0].filename().string()}).at(0).string("id"),
              "mtg_gooda");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings"), goodFolders);
}

// A second person file claiming to be the user does not stop the sync.
TEST_F(DamagedArchive, ASecondSelfIsTakenInAsAnotherPerson)
{
    auto self = [&](const std::string& id, const char* created) {
        SpeakerRecord r{id, id, std::nullopt, true, SpeakerState::named, created, created};
        SpeakerFiles::write(r, people);
    };
    self("spkr_later", "2025-02-01T00:00:00Z");
    self("spkr_first", "2025-01-01T00:00:00Z");
    sync("two selves");
    expectGoodFoldersIndexed("two selves");
    EXPECT_EQ(look->query("SELECT id FROM speakers WHERE is_self = 1").at(0).string("id"), "spkr_first");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM speakers WHERE id = 'spkr_later' AND is_self = 0"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM participations WHERE label = 'me' AND speaker_id = 'spkr_first'"), goodFolders);
}

// Times no recording has, and an overlay of thousands of remaps: each sync ends.
TEST_F(DamagedArchive, ExtremeTimesAndHugeOverlaysEndWithinTheLimit)
{
    fs::path times = makeMeeting("2025.07.01-1000", "mtg_times");
    json lines = json::array();
    lines.push_back(line("me", 0, 4000, "A line in its place"));
    for (auto [startMS, endMS] : {std::pair<double, double>{0, 1e11}, {0, 1e18}, {-9.2e18, 9.2e18}, {9.2e18, -9.2e18}, {-5e17, 1000}})
        lines.push_back({{"speaker", "S1"}, {"start_ms", startMS}, {"end_ms", endMS}, {"text", "Out of place"}, {"confidence", 0.5}});
    writeText(times / "transcript.json",
              json({{"engine", "e"}, {"model", "m"}, {"created_at", transcriptCreated}, {"segments", lines}}).dump());

    // Many non-ASCII labels, each remapped by the overlay.
    constexpr int count = 20000;
    fs::path remaps = makeMeeting("2025.07.02-1000", "mtg_remaps");
    json segments = json::array(), labels = json::object();
    for (int i = 0; i < count; ++i) {
        const std::string label = "Jos\u00E9 " + std::to_string(i);
        segments.push_back(line(label, i * 1000, i * 1000 + 900, "Words"));
        labels["Jose\u0301 " + std::to_string(i)] = "P" + std::to_string(i);
    }
    writeText(remaps / "transcript.json",
              json({{"engine", "e"}, {"model", "m"}, {"created_at", transcriptCreated}, {"segments", segments}}).dump());
    writeText(remaps / "transcript.edits.json",
              json({{"edited_from", transcriptCreated}, {"segment_count", count}, {"lines", json::object()}, {"labels", labels}}).dump());

    withinLimit("sync", [&] { store->sync().get(); }, std::chrono::seconds{120});
    expectGoodFoldersIndexed("extremes");
    EXPECT_EQ(this->count("SELECT COUNT(*) AS n FROM meetings WHERE id IN ('mtg_times', 'mtg_remaps')"), 2);
    EXPECT_LT(this->count("SELECT COUNT(*) AS n FROM transcript_chunks WHERE meeting_id = 'mtg_times'"), 10);
    EXPECT_EQ(this->count("SELECT COUNT(*) AS n FROM segments WHERE meeting_id = 'mtg_remaps' AND label = 'P19999'"), 1);
}

// An index path that is no regular file is refused at once instead of blocking the open.
TEST_F(DamagedArchive, AnIndexThatIsNoRegularFileIsRefused)
{
    store.reset();
    look.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(fs::path(database.string() + suffix));
    ASSERT_EQ(::mkfifo(database.c_str(), 0644), 0);
    withinLimit("open", [&] { EXPECT_THROW(Store(database, sessions, settings, clock), SQLiteError); });
    EXPECT_EQ(fingerprint(database), "fifo");
}

// Pages zeroed behind an intact header: the index is moved aside and built again.
TEST_F(DamagedArchive, AnIndexDamagedInUseIsRebuiltFromTheFolders)
{
    sync("before");
    const auto pageSize = look->query("PRAGMA page_size").at(0).int64("page_size").value();
    std::vector<std::int64_t> roots;
    for (const Row& row : look->query("SELECT rootpage FROM sqlite_master WHERE tbl_name IN ('meetings', 'segments') AND rootpage > 1"))
        roots.push_back(row.int64("rootpage").value());
    store.reset();
    look.reset();
    {
        // The schema stays readable, so opening succeeds; the meetings' and lines' pages read as zeros.
        std::string bytes = readText(database);
        for (auto root : roots) {
            const auto at = static_cast<std::size_t>((root - 1) * pageSize);
            ASSERT_GE(bytes.size(), at + static_cast<std::size_t>(pageSize));
            std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + pageSize), '\0');
        }
        writeText(database, bytes);
    }
    store = std::make_unique<Store>(database, sessions, settings, clock);
    withinLimit("meetings", [&] { EXPECT_EQ(store->meetings(MeetingQuery{}).get().size(), static_cast<std::size_t>(goodFolders)); });
    look = Connection::open(database.string());
    expectGoodFoldersIndexed("rebuilt");
    bool aside = false;
    for (const auto& entry : fs::directory_iterator(support))
        aside = aside || entry.path().filename().string().starts_with("vellumo.sqlite.damaged-");
    EXPECT_TRUE(aside);
}

} // namespace
} // namespace vellumo::test
