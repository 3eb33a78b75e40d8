#include "sessions/SessionMeta.h"

#include "foundation/Json.h"
#include "sessions/TrackFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vellumo;
using vellumo::test::FaultyFileSystem;
using vellumo::test::TempDir;
using vellumo::test::readText;
using vellumo::test::writeText;

namespace {

const SystemTime kStarted{std::chrono::seconds(1741788309)};         // 2025-03-12T14:05:09Z
const SystemTime kEnded = kStarted + std::chrono::milliseconds(1834900); // 2025-03-12T14:35:43.9Z
const std::string kID = "mtg_0a00ff01ab0ff002030405060708097e";

std::vector<SessionMeta::WrittenTrack> bothTracks()
{
    return {{"mic", std::string(TrackFiles::mic.fileName), 0},
            {"system", std::string(TrackFiles::system.fileName), 412}};
}

std::filesystem::path metaIn(const TempDir& dir) { return dir / "meta.json"; }

bool isMeetingIdentifier(const std::string& id)
{
    return id.size() == 36 && id.rfind("mtg_", 0) == 0 &&
           std::all_of(id.begin() + 4, id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

TEST(SessionMeta, WritesTheSixKeysSortedAndReadsThemBack)
{
    TempDir dir;
    SessionMeta::write(dir.path(), kID, kStarted, kEnded, SessionMeta::wholeSecondsBetween(kStarted, kEnded),
                       bothTracks());
    EXPECT_EQ(readText(metaIn(dir)), R"({
  "duration_seconds": 1834,
  "ended": "2025-03-12T14:35:43Z",
  "files": {
    "mic": "mic.opus",
    "system": "system.opus"
  },
  "id": "mtg_0a00ff01ab0ff002030405060708097e",
  "start_offset_ms": {
    "mic": 0,
    "system": 412
  },
  "started": "2025-03-12T14:05:09Z"
})");

    SessionMeta meta = SessionMeta::read(dir.path());
    EXPECT_EQ(meta.id, kID);
    EXPECT_EQ(meta.started, kStarted);
    EXPECT_EQ(meta.ended, SystemTime{std::chrono::seconds(1741790143)});
    EXPECT_EQ(meta.durationSeconds, 1834);
    EXPECT_EQ(meta.tracks, (std::vector<SessionMeta::Track>{{"mic", "mic.opus", "me", 0},
                                                            {"system", "system.opus", "them", 412}}));
}

TEST(SessionMeta, RoundTripsByteForByte)
{
    TempDir dir;
    SessionMeta::write(dir.path(), kID, kStarted, kEnded, 1834, bothTracks());
    const std::string first = readText(metaIn(dir));
    SessionMeta meta = SessionMeta::read(dir.path());
    std::vector<SessionMeta::WrittenTrack> tracks;
    for (const auto& track : meta.tracks) tracks.push_back({track.key, track.file, track.offsetMs});
    SessionMeta::write(dir.path(), *meta.id, *meta.started, *meta.ended, meta.durationSeconds, tracks);
    EXPECT_EQ(readText(metaIn(dir)), first);
}

TEST(SessionMeta, ReadingEdgeCases)
{
    using Track = SessionMeta::Track;
    struct Case {
        const char* name;
        const char* text;
        bool readable;
        std::vector<Track> tracks = {};
        std::optional<std::string> id = std::nullopt;
        long long duration = 0;
    } cases[] = {
        {"empty object has no files", "{}", false},
        {"not JSON", "{\"files\": {", false},
        {"empty file", "", false},
        {"array", "[]", false},
        {"files not an object", R"({"files": ["mic.opus"]})", false},
        {"a file that is not text", R"({"files": {"mic": 1}})", false},
        {"no tracks", R"({"files": {}})", true},
        {"system only", R"({"files": {"system": "system.opus"}, "start_offset_ms": {"system": 250}})", true,
         {{"system", "system.opus", "them", 250}}},
        {"third key ignored", R"({"files": {"mic": "m.opus", "video": "v.mp4"}, "start_offset_ms": {"mic": 3}})",
         true, {{"mic", "m.opus", "me", 3}}},
        {"one fractional offset voids all", R"({"files": {"mic": "a", "system": "b"},
            "start_offset_ms": {"mic": 7, "system": 412.5}})", true, {{"mic", "a", "me", 0}, {"system", "b", "them", 0}}},
        {"whole-number float offset", R"({"files": {"mic": "a"}, "start_offset_ms": {"mic": 412.0}})", true,
         {{"mic", "a", "me", 412}}},
        {"offsets of another type", R"({"files": {"mic": "a"}, "start_offset_ms": [1]})", true,
         {{"mic", "a", "me", 0}}},
        {"numeric id is no id", R"({"files": {}, "id": 42, "duration_seconds": 12.0})", true, {}, std::nullopt, 12},
        {"empty id is kept as read", R"({"files": {}, "id": "", "duration_seconds": "12"})", true, {},
         std::string(""), 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeText(metaIn(dir), c.text);
        if (!c.readable) {
            try {
                SessionMeta::read(dir.path());
                ADD_FAILURE() << c.name << ": expected MetaError";
            } catch (const SessionMeta::MetaError& error) {
                EXPECT_EQ(error.location(), metaIn(dir)) << c.name;
                EXPECT_EQ(error.description(), "can't parse " + metaIn(dir).string()) << c.name;
            }
            continue;
        }
        SessionMeta meta = SessionMeta::read(dir.path());
        EXPECT_EQ(meta.tracks, c.tracks) << c.name;
        EXPECT_EQ(meta.id, c.id) << c.name;
        EXPECT_EQ(meta.durationSeconds, c.duration) << c.name;
    }

    TempDir missing;
    EXPECT_THROW(SessionMeta::read(missing.path()), SessionMeta::MetaError);
}

TEST(SessionMeta, DatesAreUtcToTheSecondAndFractionsAreRefused)
{
    TempDir dir;
    writeText(metaIn(dir), R"({"files": {}, "started": "2025-03-12T15:05:09+01:00", "ended": "2025-03-12T14:35:43.5Z"})");
    SessionMeta meta = SessionMeta::read(dir.path());
    EXPECT_EQ(meta.started, kStarted);
    EXPECT_FALSE(meta.ended);
}

TEST(SessionMeta, WholeSecondsAreTruncated)
{
    EXPECT_EQ(SessionMeta::wholeSecondsBetween(kStarted, kStarted + std::chrono::milliseconds(59900)), 59);
    EXPECT_EQ(SessionMeta::wholeSecondsBetween(kStarted, kStarted + std::chrono::milliseconds(60000)), 60);
    EXPECT_EQ(SessionMeta::wholeSecondsBetween(kStarted, kStarted - std::chrono::milliseconds(900)), 0);
}

TEST(SessionMeta, ExtraMembersNeverOverrideTheRecord)
{
    TempDir dir;
    Json extra = {{"started", "1999-01-01T00:00:00Z"}, {"app_version", "0.1.0"}};
    SessionMeta::write(dir.path(), kID, kStarted, kEnded, 1834, bothTracks(), extra);
    auto json = parseJson(readText(metaIn(dir)));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["started"], "2025-03-12T14:05:09Z");
    EXPECT_EQ((*json)["app_version"], "0.1.0");
}

TEST(SessionMeta, DuplicateTrackKeysAreRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    EXPECT_THROW(SessionMeta::write(dir.path(), kID, kStarted, kEnded, 1, {{"mic", "a", 0}, {"mic", "b", 5}}),
                 std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(metaIn(dir)));
}

TEST(SessionMeta, WriteIsAtomicSoAFailureNeverLeavesATornFile)
{
    TempDir dir;
    SessionMeta::write(dir.path(), kID, kStarted, kEnded, 1834, bothTracks());
    const std::string before = readText(metaIn(dir));

    std::vector<std::string> operations;
    FaultyFileSystem faulty;
    faulty.error = std::make_error_code(std::errc::no_space_on_device);
    faulty.failWhen = [&](const std::string& operation, const std::filesystem::path& path) {
        if (path.filename() == "meta.json") operations.push_back(operation);
        return operation == "writeFileAtomically";
    };
    {
        FileSystem::Override use(faulty);
        try {
            SessionMeta::write(dir.path(), "mtg_other", kStarted, kEnded, 1, {});
            FAIL() << "expected a write error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::no_space_on_device);
        }
    }
    EXPECT_EQ(operations, std::vector<std::string>{"writeFileAtomically"});
    EXPECT_EQ(readText(metaIn(dir)), before);

    // The real atomic write leaves no temporary file behind.
    SessionMeta::write(dir.path(), kID, kStarted, kEnded, 1834, bothTracks());
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(SessionMeta, EnsureMeetingIDKeepsAnExistingIdentifierUntouched)
{
    TempDir dir;
    const std::string text = R"({"id":"mtg_existing","files":{}})";
    writeText(metaIn(dir), text);
    FaultyFileSystem noWrites;
    noWrites.failOperation("writeFileAtomically");
    noWrites.failOperation("writeFile");
    FileSystem::Override use(noWrites);
    EXPECT_EQ(SessionMeta::ensureMeetingID(dir.path()), "mtg_existing");
    EXPECT_EQ(readText(metaIn(dir)), text);
}

TEST(SessionMeta, EnsureMeetingIDAddsAnIdentifierAndKeepsEveryOtherMember)
{
    struct Case {
        const char* text;
    } cases[] = {{"{}"},
                 {R"({"files": {"mic": "mic.opus"}, "custom": {"nested": [1, 2.5, null]}})"},
                 {"  {\n\t\"duration_seconds\": 60 }\n"}};
    for (const auto& c : cases) {
        TempDir dir;
        writeText(metaIn(dir), c.text);
        std::string id = SessionMeta::ensureMeetingID(dir.path());
        EXPECT_TRUE(isMeetingIdentifier(id)) << id;

        auto before = parseJson(c.text);
        auto after = parseJson(readText(metaIn(dir)));
        ASSERT_TRUE(after);
        EXPECT_EQ((*after)["id"], id);
        (*before)["id"] = id;
        EXPECT_EQ(*after, *before) << c.text;
        EXPECT_EQ(SessionMeta::ensureMeetingID(dir.path()), id);
    }
    TempDir onlyId;
    writeText(metaIn(onlyId), "{}");
    std::string id = SessionMeta::ensureMeetingID(onlyId.path());
    EXPECT_EQ(readText(metaIn(onlyId)), "{\n  \"id\": \"" + id + "\"}");

    // The key is added to the text as read: a number beyond double precision, a
    // duplicate key and the writer's layout all stay byte for byte.
    TempDir exact;
    const std::string text = "{\"big\": 123456789012345678901234567890, \"k\": 1, \"k\": 2}";
    writeText(metaIn(exact), text);
    id = SessionMeta::ensureMeetingID(exact.path());
    EXPECT_EQ(readText(metaIn(exact)), "{\n  \"id\": \"" + id + "\"," + text.substr(1));
}

TEST(SessionMeta, EnsureMeetingIDNeverReplacesAnIdThatIsThere)
{
    // An id that is there but unusable is damage to report; the file stays as it is.
    for (const char* text : {R"({"id": 42, "files": {}})", R"({"id": "", "files": {}})", R"({"id": null})",
                             R"({"id": 12345678901234567890123})", R"({"id": ["mtg_x"]})"}) {
        TempDir dir;
        writeText(metaIn(dir), text);
        EXPECT_THROW(SessionMeta::ensureMeetingID(dir.path()), SessionMeta::MetaError) << text;
        EXPECT_EQ(readText(metaIn(dir)), text);
    }
}

TEST(SessionMeta, EnsureMeetingIDNeverWritesOverATornOrUnreadableFile)
{
    TempDir dir;
    const std::string torn = R"({"duration_seconds": 1834, "files": {"mic": "mic.op)";
    writeText(metaIn(dir), torn);
    EXPECT_THROW(SessionMeta::ensureMeetingID(dir.path()), SessionMeta::MetaError);
    EXPECT_EQ(readText(metaIn(dir)), torn);

    const std::string good = R"({"files": {}})";
    writeText(metaIn(dir), good);
    {
        FaultyFileSystem faulty;
        faulty.failOperation("readFile", "meta.json");
        FileSystem::Override use(faulty);
        EXPECT_THROW(SessionMeta::ensureMeetingID(dir.path()), SessionMeta::MetaError);
    }
    {
        FaultyFileSystem faulty;
        faulty.failOperation("writeFileAtomically", "meta.json");
        FileSystem::Override use(faulty);
        EXPECT_THROW(SessionMeta::ensureMeetingID(dir.path()), std::system_error);
    }
    EXPECT_EQ(readText(metaIn(dir)), good);
}
