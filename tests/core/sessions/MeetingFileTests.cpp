/*
 * Checks how a meeting's two optional choices, title and group_id, are kept in the meeting.json of
 * its folder. A read ends in one of four outcomes (file, absent, malformed or unreadable), and the
 * other calls turn on the difference: update refuses a malformed or unreadable file, and repair
 * replaces only a malformed one. Most tests compare the raw text of the file, so the two-space
 * indent, the sorted keys and the missing final newline are fixed here too. Failures of the disk
 * are played by a faulty file system put in place for a scope.
 */
#include "sessions/MeetingFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using Kind = MeetingFile::ReadOutcome::Kind;
using vellumo::test::FaultyFileSystem;
using vellumo::test::TempDir;
using vellumo::test::readText;
using vellumo::test::writeText;

namespace {

std::filesystem::path fileIn(const TempDir& dir) { return dir / "meeting.json"; }

void setTitle(MeetingFile& file) { file.title = "Board review"; }

} // namespace

TEST(MeetingFile, ReadsEveryShapeOfFile)
{
    // Null and missing both mean no value, and unknown members are ignored. A known member of the
    // wrong type, a top level that is not an object, cut-off text and an empty file are all
    // malformed.
    struct Case {
        const char* text;
        MeetingFile::ReadOutcome outcome;
    } cases[] = {
        {R"({"title": "Q3 plan", "group_id": "grp_1"})", MeetingFile::ReadOutcome::file({"Q3 plan", "grp_1"})},
        {R"({"title": null})", MeetingFile::ReadOutcome::file({})},
        {R"({"title": "T", "notes": [1, 2]})", MeetingFile::ReadOutcome::file({"T", std::nullopt})},
        {R"({})", MeetingFile::ReadOutcome::file({})},
        {R"({"group_id": 7})", MeetingFile::ReadOutcome::malformed()},
        {R"({"title": ["x"]})", MeetingFile::ReadOutcome::malformed()},
        {R"(["title"])", MeetingFile::ReadOutcome::malformed()},
        {R"({"title": "cut sho)", MeetingFile::ReadOutcome::malformed()},
        {"", MeetingFile::ReadOutcome::malformed()},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeText(fileIn(dir), c.text);
        // The three ways to read must agree on the same folder. load() drops the reason, so it can
        // only be compared on whether there is a value.
        EXPECT_EQ(MeetingFile::read(dir.path()), c.outcome) << c.text;
        EXPECT_EQ(MeetingFile::readAtPath(dir.path().string()), c.outcome) << c.text;
        EXPECT_EQ(MeetingFile::load(dir.path()).has_value(), c.outcome.kind == Kind::file) << c.text;
    }
    TempDir empty;
    // A folder without the file is absent, whereas the empty file in the table above is malformed.
    EXPECT_EQ(MeetingFile::read(empty.path()), MeetingFile::ReadOutcome::absent());
}

TEST(MeetingFile, UpdatesWriteOnlyTheChoicesThatHaveValues)
{
    TempDir dir;
    // There is no file yet, so the update starts from empty choices and creates it.
    MeetingFile::update(dir.path(), setTitle);
    EXPECT_EQ(readText(fileIn(dir)), "{\n  \"title\": \"Board review\"\n}");

    MeetingFile::update(dir.path(), [](MeetingFile& file) { file.group_id = "grp_ops"; });
    EXPECT_EQ(readText(fileIn(dir)), "{\n  \"group_id\": \"grp_ops\",\n  \"title\": \"Board review\"\n}");

    // A choice that is reset loses its key and is not written as null.
    MeetingFile::update(dir.path(), [](MeetingFile& file) { file.title.reset(); });
    EXPECT_EQ(readText(fileIn(dir)), "{\n  \"group_id\": \"grp_ops\"\n}");

    // Extra members do not survive an update, even one that changes nothing.
    writeText(fileIn(dir), R"({"notes": "x", "title": "Kept"})");
    MeetingFile::update(dir.path(), [](MeetingFile&) {});
    EXPECT_EQ(readText(fileIn(dir)), "{\n  \"title\": \"Kept\"\n}");
}

TEST(MeetingFile, RoundTripsByteForByte)
{
    TempDir dir;
    // The title holds a two-byte UTF-8 character, and quotes and a newline that JSON must escape.
    // Any of them handled differently in writing and reading would break the comparison.
    MeetingFile value{"Caf\xC3\xA9 \"sync\"\n", "grp_0a00ff01ab0ff002030405060708097e"};
    value.write(dir.path());
    std::string first = readText(fileIn(dir));
    auto loaded = MeetingFile::load(dir.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, value);
    loaded->write(dir.path());
    EXPECT_EQ(readText(fileIn(dir)), first);
    // Keys are sorted in the file, although title comes first in the struct.
    EXPECT_LT(first.find("group_id"), first.find("title"));
}

TEST(MeetingFile, AMalformedFileBlocksUpdatesUntilRepaired)
{
    TempDir dir;
    // Only group_id has the wrong type. An update that went ahead would drop it without notice, so
    // it is refused and the bytes stay as they were.
    const std::string malformed = R"({"group_id": 42, "title": "Mine"})";
    writeText(fileIn(dir), malformed);
    try {
        MeetingFile::update(dir.path(), setTitle);
        FAIL() << "expected MeetingFileError";
    } catch (const MeetingFileError& error) {
        EXPECT_EQ(error.kind(), MeetingFileError::Kind::malformed);
        EXPECT_EQ(error, MeetingFileError::malformed(fileIn(dir)));
    }
    EXPECT_EQ(readText(fileIn(dir)), malformed);

    MeetingFile::repair(dir.path());
    // Repair salvages nothing: the title, which was well formed, goes as well.
    EXPECT_EQ(readText(fileIn(dir)), "{}");
    MeetingFile::update(dir.path(), [](MeetingFile& file) { file.group_id = "grp_x"; });
    EXPECT_EQ(readText(fileIn(dir)), "{\n  \"group_id\": \"grp_x\"\n}");
}

TEST(MeetingFile, RepairLeavesReadableAndMissingFilesAlone)
{
    TempDir dir;
    // Repair does not create a file where there was none.
    MeetingFile::repair(dir.path());
    EXPECT_FALSE(std::filesystem::exists(fileIn(dir)));

    // Written without the indent and the space that an update would produce, so even a harmless
    // rewrite would show.
    const std::string readable = R"({"title":"as typed by hand"})";
    writeText(fileIn(dir), readable);
    MeetingFile::repair(dir.path());
    EXPECT_EQ(readText(fileIn(dir)), readable);
}

TEST(MeetingFile, AnUnreadableFileIsNotAbsentAndIsNeverReplaced)
{
    TempDir dir;
    const std::string choices = R"({"title": "The user's own title"})";
    writeText(fileIn(dir), choices);

    FaultyFileSystem faulty;
    faulty.error = std::make_error_code(std::errc::permission_denied);
    faulty.failOperation("readFile", "meeting.json");
    {
        // In force to the end of this block only, so the file is compared afterwards without the
        // fault.
        FileSystem::Override use(faulty);
        auto outcome = MeetingFile::read(dir.path());
        EXPECT_EQ(outcome.kind, Kind::unreadable);
        EXPECT_EQ(outcome.error, std::errc::permission_denied);
        // An empty result here does not mean there is no file; only read() tells the cases apart.
        EXPECT_FALSE(MeetingFile::load(dir.path()));
        try {
            MeetingFile::update(dir.path(), setTitle);
            FAIL() << "expected MeetingFileError";
        } catch (const MeetingFileError& error) {
            EXPECT_EQ(error.kind(), MeetingFileError::Kind::unreadable);
            EXPECT_EQ(error.location(), fileIn(dir));
            EXPECT_EQ(error.error(), std::errc::permission_denied);
        }
        // Repair neither throws nor writes here, since a file that cannot be read may hold
        // perfectly good choices.
        MeetingFile::repair(dir.path());
    }
    EXPECT_EQ(readText(fileIn(dir)), choices);

    // A folder in the file's place is not "no such file" either.
    TempDir other;
    // The subfolder gives the folder some content whose survival can be checked after the refused
    // update.
    std::filesystem::create_directories(fileIn(other) / "inside");
    EXPECT_EQ(MeetingFile::read(other.path()).kind, Kind::unreadable);
    EXPECT_THROW(MeetingFile::update(other.path(), setTitle), MeetingFileError);
    EXPECT_TRUE(std::filesystem::is_directory(fileIn(other) / "inside"));
}

TEST(MeetingFile, AFailedWriteKeepsThePreviousFile)
{
    TempDir dir;
    const std::string before = "{\n  \"title\": \"Before\"\n}";
    writeText(fileIn(dir), before);
    FaultyFileSystem faulty;
    faulty.error = std::make_error_code(std::errc::no_space_on_device);
    // Only the write fails. The read before it succeeds, so the update gets as far as replacing
    // the file.
    faulty.failOperation("writeFileAtomically", "meeting.json");
    FileSystem::Override use(faulty);
    try {
        MeetingFile::update(dir.path(), setTitle);
        FAIL() << "expected a write error";
    } catch (const std::system_error& error) {
        // The cause of a failed write reaches the caller as the code of a std::system_error.
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    EXPECT_EQ(readText(fileIn(dir)), before);
}
