/*
 * Checks how the settings store keeps typed values in a JSON file and what it does when that file
 * is damaged, unreadable or cannot be written. A typical case prepares settings.json in a
 * temporary folder, builds a store on it, changes values and then inspects the file, the folder
 * listing or a second store on the same path. Fault injection, log capture and a manual clock are
 * set up before the store, because loading already reads the file, logs and names the kept copy.
 */
#include "LogCapture.h"
#include "TestSupport.h"
#include "foundation/Json.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <cmath>
#include <limits>
#include <thread>

using namespace vellumo;
using namespace std::chrono_literals;
using vellumo::test::TempDir;

namespace {

// Directory iteration has no specified order, so the names are sorted before they are compared
// with a fixed list.
std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The severity must match exactly but the text just has to contain the part, so details such as
// paths or counts around it do not matter.
bool hasRecord(const std::vector<PipelineLogRecord>& records, PipelineSeverity severity, const std::string& part)
{
    for (const auto& r : records)
        if (r.severity == severity && r.message.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(SettingsStore, TypedValuesRoundTripThroughTheFile)
{
    TempDir dir;
    // The last six digits are microseconds, .123456 after 14:05:09, so a date saved with coarser
    // precision would not compare equal after reloading.
    const auto when = SystemTime(std::chrono::microseconds(1741788309123456LL));
    const auto beforeEpoch = SystemTime(-std::chrono::microseconds(1500000)); // 1969-12-31T23:59:58.500000Z
    // Holds a zero byte, a byte that is not valid UTF-8 and JSON punctuation, which would be cut
    // off or garbled if the data were written as plain text.
    const SettingsData bytes{0x00, 0xff, 0x10, '{', '"'};
    {
        SettingsStore store(dir / "settings.json");
        store.set("flag", true);
        store.set("count", -42LL);
        // The largest long long, 2^63 - 1, has no exact double, so it comes back unchanged only if
        // it is not passed through one.
        store.set("big", std::numeric_limits<long long>::max());
        store.set("ratio", 0.25);
        store.set("whole", 3.0);
        // JSON has no number literal for NaN or the infinities, so these two need another form in
        // the file and must still read back as numbers.
        store.set("nan", std::numeric_limits<double>::quiet_NaN());
        store.set("minusInfinity", -std::numeric_limits<double>::infinity());
        store.set("text", std::string("Grüße / \"quoted\""));
        // This text looks like the tagged object that stands for a date in the file. It has to
        // come back as a string, not as a date.
        store.set("lookalike", std::string("{\"$date\": \"2025-01-01T00:00:00Z\"}"));
        store.set("bytes", bytes);
        store.set("empty", SettingsData{});
        store.set("when", when);
        store.set("beforeEpoch", beforeEpoch);
    }
    // The first store is gone by now, so what this one returns comes from the file.
    SettingsStore store(dir / "settings.json");
    EXPECT_EQ(store.userValue("flag"), SettingsValue(true));
    EXPECT_EQ(store.userValue("count"), SettingsValue(-42LL));
    EXPECT_EQ(store.userValue("big"), SettingsValue(std::numeric_limits<long long>::max()));
    EXPECT_EQ(store.userValue("ratio"), SettingsValue(0.25));
    EXPECT_EQ(store.userValue("whole"), SettingsValue(3.0)); // stays a number, not an integer
    // NaN is not equal to itself, so its presence is asserted first and then isnan is used in
    // place of EXPECT_EQ.
    ASSERT_TRUE(store.number("nan"));
    EXPECT_TRUE(std::isnan(*store.number("nan")));
    EXPECT_EQ(store.number("minusInfinity"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(store.string("text"), "Grüße / \"quoted\"");
    EXPECT_EQ(store.string("lookalike"), "{\"$date\": \"2025-01-01T00:00:00Z\"}");
    EXPECT_EQ(store.data("bytes"), bytes);
    EXPECT_EQ(store.data("empty"), SettingsData{});
    EXPECT_EQ(store.date("when"), when);
    EXPECT_EQ(store.date("beforeEpoch"), beforeEpoch);
    // The typed readers convert between numbers only where nothing is lost: 3.0 reads as the
    // integer 3, 0.25 has no integer reading, and -42 reads as -42.0. Numbers are not turned into
    // text, nor text into dates.
    EXPECT_EQ(store.integer("whole"), 3);
    EXPECT_EQ(store.integer("ratio"), std::nullopt);
    EXPECT_EQ(store.number("count"), -42.0);
    EXPECT_EQ(store.string("count"), std::nullopt);
    EXPECT_EQ(store.date("text"), std::nullopt);
}

TEST(SettingsStore, RegisteredValuesShowUntilTheUserSetsOneAndAreNeverSaved)
{
    TempDir dir;
    SettingsStore store(dir / "settings.json");
    store.registerDefaults({{"a", true}, {"b", std::string("registered")}});
    EXPECT_EQ(store.boolean("a"), true);
    store.set("a", false);
    EXPECT_EQ(store.boolean("a"), false);
    EXPECT_EQ(store.registeredValue("a"), SettingsValue(true));
    store.remove("a");
    EXPECT_EQ(store.boolean("a"), true);

    // Saving "c" shows what reaches the file: neither the registered "a" and "b" nor the user
    // value of "a" that was removed just before.
    store.set("c", 1LL);
    auto saved = parseJson(test::readText(dir / "settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, Json::parse(R"({"c": 1})"));
}

TEST(SettingsStore, CorruptFileGivesDefaultsALogRecordAndIsKeptAside)
{
    // Among the inputs are an object cut short, valid JSON whose top level is an array instead of
    // an object, and bytes that are not UTF-8. They take the same path.
    for (const char* damaged : {"{ \"transcriptionEnabled\": fal", "[1, 2]", "", "\xff\xfe"}) {
        TempDir dir;
        test::writeText(dir / "settings.json", damaged);
        ManualClock clock(SystemTime(std::chrono::seconds(1741788309))); // 2025-03-12T14:05:09Z
        test::LogCapture log;
        SettingsStore store(dir / "settings.json", clock);
        store.registerDefaults({{"transcriptionEnabled", true}});

        EXPECT_EQ(store.boolean("transcriptionEnabled"), true) << damaged;
        EXPECT_TRUE(hasRecord(log.records(), PipelineSeverity::error, "settings file is damaged")) << damaged;
        // The listing holds one name, so the damaged file was moved, not copied, and no new
        // settings.json exists until something is set.
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"settings.json.corrupt-20250312T140509Z"}) << damaged;
        EXPECT_EQ(test::readText(dir / "settings.json.corrupt-20250312T140509Z"), damaged);
        // Kept for whoever tells the user and logs it once the log has its targets.
        const auto damage = store.damage();
        ASSERT_TRUE(damage) << damaged;
        EXPECT_EQ(damage->keptAs, dir / "settings.json.corrupt-20250312T140509Z");
        EXPECT_NE(damage->logLine.find("kept as settings.json.corrupt-20250312T140509Z"), std::string::npos);

        // Changes are saved again in a fresh file; the damaged copy stays.
        store.set("transcriptionEnabled", false);
        // The fresh settings.json and the kept copy.
        EXPECT_EQ(filesIn(dir.path()).size(), 2u);
        EXPECT_EQ(SettingsStore(dir / "settings.json").boolean("transcriptionEnabled"), false);
    }
}

TEST(SettingsStore, SecondCorruptionTheSameSecondKeepsBothCopies)
{
    TempDir dir;
    // The clock stands still, so both kept copies would get the same time in their names. The
    // second one takes the suffix -2 instead of replacing the first.
    ManualClock clock(SystemTime(std::chrono::seconds(1741788309)));
    test::writeText(dir / "settings.json", "first damage");
    { SettingsStore store(dir / "settings.json", clock); }
    test::writeText(dir / "settings.json", "second damage");
    { SettingsStore store(dir / "settings.json", clock); }
    EXPECT_EQ(test::readText(dir / "settings.json.corrupt-20250312T140509Z"), "first damage");
    EXPECT_EQ(test::readText(dir / "settings.json.corrupt-20250312T140509Z-2"), "second damage");
}

TEST(SettingsStore, UnreadableFileIsNeitherReplacedNorOverwritten)
{
    TempDir dir;
    test::writeText(dir / "settings.json", R"({"a": true})");
    test::FaultyFileSystem faulty;
    // When reading fails the content is unknown and may be good, so unlike a damaged file it must
    // be neither moved aside nor saved over.
    faulty.failOperation("readFile", "settings.json");
    // Declared after the faulty file system, so the override ends before the object it refers to
    // is destroyed.
    FileSystem::Override use(faulty);
    test::LogCapture log;

    SettingsStore store(dir / "settings.json");
    EXPECT_EQ(store.boolean("a"), std::nullopt);
    EXPECT_FALSE(store.persists());
    store.set("a", false);
    EXPECT_EQ(store.boolean("a"), false); // held in memory for this run
    EXPECT_EQ(test::readText(dir / "settings.json"), R"({"a": true})");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"settings.json"});
    EXPECT_TRUE(hasRecord(log.records(), PipelineSeverity::error, "settings file could not be read"));
    ASSERT_TRUE(store.damage());
    // No name here, because nothing was moved. This tells an unreadable file from a damaged one,
    // which does report its kept copy.
    EXPECT_EQ(store.damage()->keptAs, std::nullopt);
    EXPECT_NE(store.damage()->logLine.find("settings file could not be read"), std::string::npos);
    EXPECT_FALSE(SettingsStore(dir / "missing.json").damage()) << "a missing file is no damage";
}

TEST(SettingsStore, FailedSaveKeepsTheValueAndIsLogged)
{
    TempDir dir;
    test::FaultyFileSystem faulty;
    // Just the write fails. Loading finds no file and starts empty, so the store still tries to
    // save, and set returns normally with the value held in memory.
    faulty.failOperation("writeFileAtomically", "settings.json");
    FileSystem::Override use(faulty);
    test::LogCapture log;

    SettingsStore store(dir / "settings.json");
    store.set("a", 7LL);
    EXPECT_EQ(store.integer("a"), 7);
    EXPECT_TRUE(hasRecord(log.records(), PipelineSeverity::error, "settings could not be saved"));
}

TEST(SettingsStore, UnreadableValuesReadAsAbsentWhileTheRestLoads)
{
    TempDir dir;
    test::writeText(dir / "settings.json", R"({
        "good": "yes", "list": [1, 2], "nothing": null, "badDate": {"$date": "yesterday"},
        "badData": {"$data": "not base64!"}, "unknownTag": {"$color": "red"}, "flag": false })");
    test::LogCapture log;
    SettingsStore store(dir / "settings.json");
    EXPECT_EQ(store.string("good"), "yes");
    EXPECT_EQ(store.boolean("flag"), false);
    for (const char* key : {"list", "nothing", "badDate", "badData", "unknownTag"})
        EXPECT_EQ(store.value(key), std::nullopt) << key;
    // The five are list, nothing, badDate, badData and unknownTag. They are counted in one
    // warning, and the two good values still load.
    EXPECT_TRUE(hasRecord(log.records(), PipelineSeverity::warn, "5 unreadable values"));
}

TEST(SettingsStore, ValuesItCannotDecodeAreKeptWhenOthersAreSaved)
{
    TempDir dir;
    // Covers three fates of values the store cannot decode: left alone they are written back as
    // they were, set replaces them, and remove drops them. Without the first, saving one flag
    // would erase settings it does not understand.
    test::writeText(dir / "settings.json", R"({
        "list": [1, {"deep": 2}], "nothing": null, "unknownTag": {"$color": "red"}, "replaced": [3], "dropped": [4] })");
    SettingsStore store(dir / "settings.json");
    store.set("flag", true);
    store.set("replaced", 5LL);
    store.remove("dropped");

    auto saved = parseJson(test::readText(dir / "settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(compactJson(*saved), R"({"flag":true,"list":[1,{"deep":2}],"nothing":null,)"
                                   R"("replaced":5,"unknownTag":{"$color":"red"}})");
}

TEST(SettingsStore, AFileThatIsNoRegularFileOrTooLargeIsKept)
{
    TempDir dir;
    // Opening a fifo for reading can block until a writer comes, and /dev/zero has no end, so the
    // store has to look at the kind of file and limit the size before it reads.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"two megabytes", [](const std::filesystem::path& p) {
             // 2 << 20 is 2,097,152 characters inside well-formed JSON, so it is the size and not
             // the syntax that gets this file refused.
             test::writeText(p, "{\"a\": \"" + std::string(2 << 20, 'x') + "\"}");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = dir / "settings.json";
        // Clears what the previous case left. For a symbolic link this deletes the link and not
        // its target, and on the first pass there is nothing to delete.
        std::filesystem::remove(file);
        c.make(file);
        // symlink_status does not follow links, so a link that had been replaced by a regular file
        // would show up as a changed type below.
        auto before = std::filesystem::symlink_status(file).type();
        SettingsStore store(file);
        EXPECT_FALSE(store.persists());
        store.set("a", 1LL);
        EXPECT_EQ(store.integer("a"), 1);
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"settings.json"});
    }
}

TEST(SettingsStore, ObserversHearTheirKeyAfterTheValueIsStored)
{
    TempDir dir;
    SettingsStore store(dir / "settings.json");
    std::vector<std::pair<std::string, std::optional<long long>>> heard;
    // The handler reads the store it is called from, so the new value must already be in place and
    // the store must allow reads during the call.
    auto token = store.observe("volume", [&](const std::string& key) { heard.emplace_back(key, store.integer(key)); });
    store.set("volume", 3LL);
    store.set("other", 9LL);
    store.set("volume", 3LL);
    store.remove("volume");
    token.cancel();
    store.set("volume", 4LL);
    // Three calls: the first set, the second set with the same value, and the removal. The other
    // key and the set after cancel add none.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], (std::pair<std::string, std::optional<long long>>{"volume", 3}));
    EXPECT_EQ(heard[1].second, 3);
    EXPECT_EQ(heard[2].second, std::nullopt);
}

TEST(SettingsStore, ConcurrentWritersLoseNothing)
{
    TempDir dir;
    {
        SettingsStore store(dir / "settings.json");
        std::vector<std::thread> writers;
        // Each writer has its own key and also reads its neighbour's, so reads and saves overlap.
        // t is captured by value because the loop goes on changing it while threads run.
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&store, t] {
                for (long long i = 0; i < 25; ++i) {
                    store.set("writer" + std::to_string(t), i);
                    (void)store.integer("writer" + std::to_string((t + 1) % 4));
                }
            });
        for (auto& w : writers) w.join();
    }
    SettingsStore reloaded(dir / "settings.json");
    // The inner loop ends at i = 24. If a save with older content landed last, some key would
    // reload with a smaller number or be absent.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reloaded.integer("writer" + std::to_string(t)), 24) << t;
}
