/*
 * Exercises the two targets that append formatted pipeline records to files. The shared target
 * moves vellumo.log to vellumo.log.1 before a line that would pass its byte limit; the session
 * target instead ends a session's log with a note and then stays silent. The helpers build records
 * whose lines have a chosen byte length, so a test can reach a limit exactly or cross it, and then
 * compare the files with the expected lines. Two tests put a failing file system in place before
 * they create the target.
 */
#include "foundation/FileSystem.h"
#include "log/PipelineFileTarget.h"
#include "log/PipelineLogFormatter.h"
#include "log/PipelineSessionFileTarget.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::readText;
using vellumo::test::TempDir;
using vellumo::test::writeText;

namespace {

// One fixed time for all records keeps the timestamp the same, so the line a test expects can be
// formatted again from an equal record.
const SystemTime kTime = SystemTime(std::chrono::seconds(1741079107)); // 2025-03-04T09:05:07Z

PipelineLogRecord record(std::string message, std::optional<std::string> session = std::nullopt,
                         PipelinePrivacy privacy = PipelinePrivacy::safe,
                         PipelineSeverity severity = PipelineSeverity::info)
{
    return PipelineLogRecord{kTime, PipelineStage::transcription, severity, std::move(session), std::move(message), privacy};
}

// A record whose line (with its LF) is exactly `bytes` long.
PipelineLogRecord recordOfLineSize(std::size_t bytes, char fill = 'x', std::optional<std::string> session = std::nullopt)
{
    // The overhead is the line with an empty message plus its LF: 20 for the time, 1 for the
    // severity, 13 and 15 for the columns, 8 for the gaps and 1 for the LF make 58. A 60-byte line
    // thus gets a message of 2 characters. The session is passed along because a long one widens
    // the line. `bytes` must not be below the overhead, or the unsigned subtraction wraps round.
    const std::size_t overhead = PipelineLogFormatter::line(record("", session)).size() + 1;
    return record(std::string(bytes - overhead, fill), session);
}

// The formatter returns the line without its LF; the targets end each record with one, so the
// expected file content needs it added.
std::string lineOf(const PipelineLogRecord& r) { return PipelineLogFormatter::line(r) + "\n"; }

} // namespace

TEST(PipelineFileTarget, CountsUpToTheLimitAndRotatesOnlyBeyondIt)
{
    TempDir dir;
    // Has to exist before the target is made, because the count checked below starts from its
    // size.
    writeText(dir / "vellumo.log", std::string(100, 'o'));
    PipelineFileTarget target(dir.path(), false, 200);
    EXPECT_EQ(target.written(), 100u) << "the count continues from the file on disk";

    auto fits = recordOfLineSize(100, 'a');
    target.write(fits); // exactly reaches the limit: no rotation
    EXPECT_EQ(target.written(), 200u);
    EXPECT_FALSE(std::filesystem::exists(dir / "vellumo.log.1"));

    auto next = recordOfLineSize(60, 'b');
    target.write(next); // any further line rotates first
    // 200 + 60 would pass 200, so the whole file moves first, including the 100 bytes that were
    // there before the target. The new file and the count then start with the 60 bytes of this
    // line.
    EXPECT_EQ(readText(dir / "vellumo.log.1"), std::string(100, 'o') + lineOf(fits));
    EXPECT_EQ(readText(dir / "vellumo.log"), lineOf(next));
    EXPECT_EQ(target.written(), 60u);
}

TEST(PipelineFileTarget, AnOversizedLineRotatesAndIsStillWrittenWhole)
{
    TempDir dir;
    writeText(dir / "vellumo.log.1", "old predecessor\n");
    PipelineFileTarget target(dir.path(), false, 100);
    auto small = recordOfLineSize(70, 'a');
    auto huge = recordOfLineSize(250, 'z');
    target.write(small);
    // 70 + 250 passes 100, so the small line is moved away. The new line is over the limit even in
    // an empty file, but it is neither cut nor dropped, and the count may therefore exceed the
    // limit.
    target.write(huge);
    EXPECT_EQ(readText(dir / "vellumo.log.1"), lineOf(small)) << "the previous .1 is replaced";
    EXPECT_EQ(readText(dir / "vellumo.log"), lineOf(huge));
    EXPECT_EQ(target.written(), 250u);
}

TEST(PipelineFileTarget, SensitiveRecordsOnlyWhenIncluded)
{
    TempDir without, with;
    PipelineFileTarget excluding(without.path(), false);
    PipelineFileTarget including(with.path(), true);
    auto secret = record("meeting with Dana", std::nullopt, PipelinePrivacy::sensitive);
    auto plain = record("queued");
    for (auto* target : {&excluding, &including}) {
        target->write(secret);
        target->write(plain);
    }
    // The excluded record leaves no trace, not even a placeholder, and does not stop the one after
    // it.
    EXPECT_EQ(readText(without / "vellumo.log"), lineOf(plain));
    EXPECT_EQ(readText(with / "vellumo.log"), lineOf(secret) + lineOf(plain));
}

TEST(PipelineFileTarget, RecreatesADeletedLogButLosesRecordsWhenTheFolderIsGone)
{
    TempDir dir;
    auto logs = dir / "Logs";
    PipelineFileTarget target(logs, false);
    ASSERT_TRUE(std::filesystem::is_directory(logs)) << "the folder is made with the target";
    target.write(record("one"));
    // Deleted behind the target's back. The next write has to reach a file at the same path again,
    // which a handle kept open on the deleted file would not do.
    std::filesystem::remove(logs / "vellumo.log");
    target.write(record("two"));
    EXPECT_EQ(readText(logs / "vellumo.log"), lineOf(record("two")));
    // Read after the second record, so that only the lost third one could change it.
    const auto before = target.written();

    std::filesystem::remove_all(logs);
    target.write(record("three"));
    // Only constructing the target makes the folder; a write does not bring it back.
    EXPECT_FALSE(std::filesystem::exists(logs));
    EXPECT_EQ(target.written(), before) << "a lost record is not counted";
}

TEST(PipelineFileTarget, AFailedMoveKeepsWritingToTheFileInPlace)
{
    TempDir dir;
    test::FaultyFileSystem faulty;
    faulty.failOperation("rename");
    // Declared after `faulty` and before the target. Locals are destroyed in reverse order, so the
    // override ends while the file system it was given still exists.
    FileSystem::Override use(faulty);
    PipelineFileTarget target(dir.path(), false, 100);
    auto first = recordOfLineSize(80, 'a');
    auto second = recordOfLineSize(80, 'b');
    target.write(first);
    // 80 + 80 passes 100, so a move is tried and fails. The line is then appended to the old file,
    // as passing the limit is preferred to losing a record.
    target.write(second);
    EXPECT_FALSE(std::filesystem::exists(dir / "vellumo.log.1"));
    EXPECT_EQ(readText(dir / "vellumo.log"), lineOf(first) + lineOf(second));
    EXPECT_EQ(target.written(), 160u) << "after a failed move the count follows the disk";
}

TEST(PipelineFileTarget, AFailedAppendIsNotCounted)
{
    TempDir dir;
    writeText(dir / "vellumo.log", "start\n");
    test::FaultyFileSystem faulty;
    faulty.failOperation("appendToFile");
    FileSystem::Override use(faulty);
    PipelineFileTarget target(dir.path(), false);
    target.write(record("lost"));
    // The 6 bytes of "start\n" and nothing for the lost line, so the count still matches the file.
    EXPECT_EQ(target.written(), 6u);
    EXPECT_EQ(readText(dir / "vellumo.log"), "start\n");
}

TEST(PipelineSessionFileTarget, ClosesTheLogWithItsNoteAtTheLimit)
{
    TempDir root;
    std::filesystem::create_directory(root / "2025.03.04-0905");
    const std::string session = "2025.03.04-0905";
    PipelineSessionFileTarget target(root.path(), 300);
    // 150 + 100 = 250 fits into 300, but a further 100 would make 350. The third line is therefore
    // dropped and the note takes its place.
    auto a = recordOfLineSize(150, 'a', session);
    auto b = recordOfLineSize(100, 'b', session);
    auto c = recordOfLineSize(100, 'c', session);
    target.write(a);
    target.write(b);
    target.write(c); // would cross 300: replaced by the note
    // Would not fit either, and must not add a second note.
    target.write(recordOfLineSize(60, 'd', session));
    EXPECT_EQ(readText(root / session / "transcribe.log"), lineOf(a) + lineOf(b) + "log truncated; see vellumo.log\n");

    // After a restart the closed file stays closed, although the note left it short of the limit.
    PipelineSessionFileTarget restarted(root.path(), 300);
    // The note has 31 bytes, so the file stands at 281 of 300. Going by size alone, this line
    // would cross the limit again and add another note; the target has to recognise the closed
    // file by its ending.
    restarted.write(recordOfLineSize(60, 'e', session));
    restarted.write(recordOfLineSize(100, 'f', session));
    EXPECT_EQ(readText(root / session / "transcribe.log"), lineOf(a) + lineOf(b) + "log truncated; see vellumo.log\n");
}

// The quoted record's line ends in the same bytes as the note, but has time and columns before
// them. Only a line that consists of the note alone may close the log.
TEST(PipelineSessionFileTarget, AMessageEndingLikeTheNoteDoesNotCloseTheLog)
{
    TempDir root;
    const std::string session = "2025.03.04-0905";
    std::filesystem::create_directory(root / session);
    auto quoted = record("log truncated; see vellumo.log", session);
    auto after = record("next", session);
    // Each write goes through a new target, so the second one can judge only by what the file
    // holds.
    PipelineSessionFileTarget(root.path(), 1000).write(quoted);
    PipelineSessionFileTarget(root.path(), 1000).write(after);
    EXPECT_EQ(readText(root / session / "transcribe.log"), lineOf(quoted) + lineOf(after));
}

TEST(PipelineSessionFileTarget, ALineReachingTheLimitExactlyIsWrittenAndThenNothingMore)
{
    TempDir root;
    const std::string session = "2025.03.04-0905";
    std::filesystem::create_directory(root / session);
    PipelineSessionFileTarget target(root.path(), 200);
    auto a = recordOfLineSize(120, 'a', session);
    auto b = recordOfLineSize(80, 'b', session);
    target.write(a);
    // 120 + 80 is exactly 200, so the log is full without any line having been refused. The next
    // record is then dropped silently, unlike in a log that is still short of its limit.
    target.write(b);
    target.write(recordOfLineSize(60, 'c', session));
    EXPECT_EQ(readText(root / session / "transcribe.log"), lineOf(a) + lineOf(b)) << "not even the note";
}

TEST(PipelineSessionFileTarget, WritesSensitiveRecordsOnlyIntoExistingSessionFolders)
{
    TempDir root;
    std::filesystem::create_directory(root / "2025.03.04-0905");
    PipelineSessionFileTarget target(root.path());
    auto sensitive = record("said: hello", std::string("2025.03.04-0905"), PipelinePrivacy::sensitive);
    // This target has no switch for sensitive records: they are written into the session's own
    // folder.
    target.write(sensitive);
    target.write(record("no session"));
    // The folder does not exist and must not be created, or a deleted session would reappear.
    target.write(record("deleted meanwhile", std::string("2025.03.04-1000")));
    EXPECT_EQ(readText(root / "2025.03.04-0905" / "transcribe.log"), lineOf(sensitive));
    EXPECT_FALSE(std::filesystem::exists(root / "2025.03.04-1000"));
    std::vector<DirectoryEntry> entries;
    // The call returns an error value, so false means that the listing succeeded.
    ASSERT_FALSE(FileSystem::real().listDirectory(root.path(), entries));
    // Just the session folder: the record without a session left no file in the root.
    EXPECT_EQ(entries.size(), 1u);
}

TEST(PipelineSessionFileTarget, RefusesSessionNamesThatAreNotPlainFolderNames)
{
    TempDir dir;
    auto root = dir / "Sessions";
    std::filesystem::create_directories(root / "2025.03.04-0905" / "nested");
    // Really exists, so "../escape" and the absolute path would reach a folder if they were joined
    // to the root. Refusal must come from the name, not from a missing folder.
    std::filesystem::create_directory(dir / "escape");
    PipelineSessionFileTarget target(root);
    // The last name holds a NUL after 15 characters and an "x" behind it, 17 in all. The length is
    // given because a plain C string would stop at the NUL and yield the valid session name.
    const std::string names[] = {"../escape", "..", ".", "", "2025.03.04-0905/nested", (dir / "escape").string(),
                                 std::string("2025.03.04-0905\0x", 17)};
    for (const auto& name : names) target.write(record("must not land", name));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape" / "transcribe.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "transcribe.log"));
    EXPECT_FALSE(std::filesystem::exists(root / "transcribe.log"));
    EXPECT_FALSE(std::filesystem::exists(root / "2025.03.04-0905" / "transcribe.log"));
    EXPECT_FALSE(std::filesystem::exists(root / "2025.03.04-0905" / "nested" / "transcribe.log"));

    for (const auto& name : names) EXPECT_FALSE(PipelineSessionFileTarget::isPlainFolderName(name)) << name;
    // Dots and spaces are fine inside a name: "." and ".." are refused as whole names, not as
    // beginnings.
    for (const char* name : {"2025.03.04-0905", "2025.03.04-0905-2", "..hidden", "a b"})
        EXPECT_TRUE(PipelineSessionFileTarget::isPlainFolderName(name)) << name;
}

TEST(PipelineFileTarget, DefaultsLiveInTheStateFolder)
{
    // Has to be in place before the default folder is asked for, as the expected path lies under
    // its root.
    test::ScopedXdgHome home;
    EXPECT_EQ(PipelineFileTarget::defaultDirectory(), home.root() / "state" / "vellumo" / "Logs");
    EXPECT_EQ(PipelineFileTarget::defaultMaxBytes, 5u * 1024 * 1024);
    EXPECT_EQ(PipelineSessionFileTarget::defaultMaxBytes, 1u * 1024 * 1024);
}
