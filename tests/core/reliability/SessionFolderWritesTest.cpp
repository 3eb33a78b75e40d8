// How the archive's writers behave when the unexpected happens under them: a session folder
// swapped for a link to somewhere else while it is open, a process killed in the middle of a
// write, and the modes files are created with.
#include "../store/StoreTestSupport.h"

#include "drafts/DraftEdits.h"
#include "drafts/FollowUpEmail.h"
#include "drafts/MeetingMinutes.h"
#include "drafts/ShareDraftKind.h"
#include "foundation/FileSystem.h"
#include "foundation/SharedFile.h"
#include "sessions/MeetingFile.h"
#include "sessions/SessionMeta.h"
#include "sessions/SessionStore.h"
#include "sessions/Transcript.h"
#include "sessions/TranscriptEdits.h"
#include "speakers/Bindings.h"
#include "speakers/SessionSpeakers.h"
#include "summaries/CorrectedTranscript.h"
#include "summaries/MeetingSummary.h"
#include "summaries/SummaryEdits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellumo::test {
namespace {

namespace fs = std::filesystem;

// Every entry of a folder, with each file's bytes: what a writer must not have changed.
std::map<std::string, std::string> contentsOf(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out[entry.path().filename().string()] = entry.is_regular_file() ? readText(entry.path()) : "(not a file)";
    return out;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Every writer of a session folder, each given the folder's path as the meeting page or a
// coordinator holds it.
struct Writer {
    const char* name;
    std::function<void(const fs::path& folder)> write;
};

const std::vector<Writer>& sessionFolderWriters()
{
    static const std::vector<Writer> writers = {
        {"meeting.json (rename)", [](const fs::path& f) { MeetingFile::update(f, [](MeetingFile& m) { m.title = "Renamed"; }); }},
        {"meeting.json (repair)", [](const fs::path& f) { MeetingFile::write(MeetingFile{}, f); }},
        {"bindings.json", [](const fs::path& f) {
             Bindings bindings;
             bindings.labels["S1"] = {"spkr_known", "manual", std::nullopt, "2025-03-12T16:00:00Z"};
             Bindings::write(f, bindings);
         }},
        {"speakers.json", [](const fs::path& f) { SessionSpeakers::write(f, std::string("pyannote"), {{"S1", {"system", 4.0, std::nullopt, std::nullopt}}}); }},
        {"transcript.corrected.json", [](const fs::path& f) { CorrectedTranscript{}.write(f); }},
        {"summary.json", [](const fs::path& f) { MeetingSummary{}.write(f); }},
        {"email.json", [](const fs::path& f) { FollowUpEmail{{"m", "t", "2025-03-12T16:00:00Z", {}}, "Subject", "Body"}.write(f); }},
        {"minutes.json", [](const fs::path& f) { MeetingMinutes{{"m", "t", "2025-03-12T16:00:00Z", {}}, {}}.write(f); }},
        {"email.edits.json (save)", [](const fs::path& f) {
             DraftEdits::save(DraftEdits{"2025-03-12T16:00:00Z", "Subject", "Body"}, ShareDraftKind::email, f);
         }},
        {"email.edits.json (clear)", [](const fs::path& f) { DraftEdits::save(std::nullopt, ShareDraftKind::email, f); }},
        {"transcript.edits.json", [](const fs::path& f) {
             TranscriptEdits edits;
             edits.editedFrom = "2025-03-12T15:05:00Z";
             edits.labels["S1"] = "Ann";
             TranscriptEdits::write(edits, f);
         }},
        {"summary.edits.json", [](const fs::path& f) {
             SummaryEdits edits;
             edits.editedFrom = "2025-03-12T15:10:00Z";
             edits.summary = "Edited";
             SummaryEdits::write(edits, f);
         }},
        {"transcript.json and transcript.md", [](const fs::path& f) {
             Transcript transcript;
             transcript.engine = "whisper-cpp";
             transcript.model = "large-v3";
             transcript.createdAt = "2025-03-12T15:05:00Z";
             transcript.write(f);
         }},
        {"meta.json", [](const fs::path& f) {
             SessionMeta::write(f, "mtg_linked", storeTestStart, storeTestStart + std::chrono::hours{1}, 3600, {{"mic", "mic.opus", 0}});
         }},
        {"meta.json (identifier added)", [](const fs::path& f) { (void)SessionMeta::ensureMeetingID(f); }},
    };
    return writers;
}

// A session folder swapped for a link to a folder outside the archive while it is open: every
// writer refuses it, and nothing outside changes, whatever files the outside folder holds.
TEST_F(StoreTest, EveryWriterRefusesASessionFolderSwappedForALink)
{
    const fs::path outside = dir / "elsewhere";
    for (const Writer& writer : sessionFolderWriters()) {
        SCOPED_TRACE(writer.name);
        const fs::path folder = makeMeeting("2025.05.01-1000", "mtg_linked");
        writeEveryMeetingFile(folder, support);
        writeText(folder / "email.edits.json", R"({"edited_from": "x", "body": "b"})");
        // The page still holds the folder's path; the folder becomes a link to another folder
        // (with a "meta.json" lacking its identifier, for the writer that would add one).
        fs::remove_all(outside);
        fs::rename(folder, outside);
        writeText(outside / "meta.json", R"({"started": "2025-03-12T14:00:00Z", "files": {}})");
        fs::create_directory_symlink(outside, folder);
        const auto before = contentsOf(outside);

        try {
            writer.write(folder);
            ADD_FAILURE() << "wrote through the link";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels) << e.what();
        }
        EXPECT_EQ(contentsOf(outside), before);
        fs::remove(folder);

        // The same writer in a real folder writes.
        fs::rename(outside, folder);
        EXPECT_NO_THROW(writer.write(folder));
        fs::remove_all(folder);
    }
}

// Runs `work` in a child process and kills it (SIGKILL) once it holds a file open in `folder`,
// that is in the middle of writing one; `settle` more passes first. False when the child
// finished before it was seen writing.
bool killWhileWriting(const fs::path& folder, const std::function<void()>& work, std::chrono::milliseconds settle)
{
    const std::string inside = fs::canonical(folder).string() + "/";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        std::_Exit(0);
    }
    const fs::path descriptors = "/proc/" + std::to_string(child) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(descriptors, error)) {
            std::error_code unreadable;
            const auto target = fs::read_symlink(entry.path(), unreadable).string();
            if (unreadable || !target.starts_with(inside)) continue;
            std::this_thread::sleep_for(settle);
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            return WIFSIGNALED(status);
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return false;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return false;
}

// A process killed while it writes the first "meta.json" of a new folder leaves a temporary file
// in a folder that is not yet a session; the next sync sweeps it (and leaves the folder, which a
// recording may still own, in place).
TEST_F(StoreTest, AKillDuringTheFirstWriteOfAFolderLeavesNothingTheSyncKeeps)
{
    const fs::path folder = SessionStore::makeFolder(sessions, storeTestStart);
    // A large member keeps the write going long enough to be caught in the middle of it.
    const nlohmann::json extra = {{"padding", std::string(std::size_t{48} << 20, 'x')}};
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        caught = killWhileWriting(folder, [&] {
            SessionMeta::write(folder, "mtg_killed", storeTestStart, storeTestStart + std::chrono::hours{1}, 3600,
                               {{"mic", "mic.opus", 0}}, extra);
        }, std::chrono::milliseconds(0));
        if (!caught) fs::remove(folder / "meta.json");
    }
    ASSERT_TRUE(caught) << "the write was never seen under way";
    ASSERT_FALSE(fs::exists(folder / "meta.json")) << "not a session";
    const auto left = namesIn(folder);
    ASSERT_EQ(left.size(), 1u) << "the write's temporary file";

    // Old enough that no write of ours can still be under way.
    clock.advance(std::chrono::system_clock::now() - clock.now() + std::chrono::hours{1});
    (void)store->sync().get();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(namesIn(folder), std::set<std::string>{}) << *left.begin() << " was left";

    // A folder outside the archive linked into it is not swept.
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    writeText(outside / ".meta.json.tmp-AbC123", "ours by name, not by place");
    fs::last_write_time(outside / ".meta.json.tmp-AbC123", fs::file_time_type::clock::now() - std::chrono::hours{2});
    fs::create_directory_symlink(outside, sessions / "2025.05.02-1000");
    (void)store->sync().get();
    EXPECT_TRUE(fs::exists(outside / ".meta.json.tmp-AbC123"));
}

// An export is written whole or not at all: a process killed while it writes one leaves nothing
// beside the user's files (no hidden file as large as the export), and a file it replaces stays
// whole.
TEST(SharedFile, AKillDuringAnExportLeavesOnlyWholeFiles)
{
    TempDir dir;
    const fs::path folder = dir / "Documents";
    fs::create_directories(folder);
    writeText(folder / "notes.txt", "the user's own");
    const std::string large(std::size_t{96} << 20, 'x');
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing an export" : "a new export");
        if (replacing) writeText(folder / "Weekly.md", "the last export");
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            caught = killWhileWriting(folder, [&] { (void)writeSharedFile(folder / "Weekly.md", large); },
                                      std::chrono::milliseconds(attempt));
            if (!caught && !replacing) fs::remove(folder / "Weekly.md");
            if (!caught && replacing) writeText(folder / "Weekly.md", "the last export");
        }
        ASSERT_TRUE(caught) << "the export was never seen under way";
        if (replacing) {
            EXPECT_EQ(namesIn(folder), (std::set<std::string>{"Weekly.md", "notes.txt"}));
            const auto size = fs::file_size(folder / "Weekly.md");
            EXPECT_TRUE(size == large.size() || readText(folder / "Weekly.md") == "the last export") << size << " bytes";
        } else {
            const auto names = namesIn(folder);
            EXPECT_TRUE(names == std::set<std::string>{"notes.txt"} ||
                        (names == std::set<std::string>{"Weekly.md", "notes.txt"} && fs::file_size(folder / "Weekly.md") == large.size()));
        }
        EXPECT_EQ(readText(folder / "notes.txt"), "the user's own");
    }
}

// Every failure of an export removes what it wrote, and leaves a file it would have replaced as
// it was.
TEST(SharedFile, AFailedExportLeavesNothingAndKeepsTheOldFile)
{
    TempDir dir;
    const fs::path folder = dir / "Documents";
    fs::create_directories(folder);
    writeText(folder / "Weekly.md", "the last export");

    // Past the largest file the process may write (a full disk fails the same way).
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool largeFailed = static_cast<bool>(writeSharedFile(folder / "Weekly.md", std::string(4 << 20, 'x')));
        const bool smallCopied = !copySharedFile(folder / "Weekly.md", folder / "Copy.md");
        std::_Exit(largeFailed && smallCopied ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail, or the small copy did";
    fs::remove(folder / "Copy.md");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"Weekly.md"});
    EXPECT_EQ(readText(folder / "Weekly.md"), "the last export");

    // A folder where the file would go, and a folder that is not there.
    fs::create_directory(folder / "Folder.md");
    EXPECT_TRUE(writeSharedFile(folder / "Folder.md", "text"));
    EXPECT_TRUE(writeSharedFile(folder / "missing" / "Weekly.md", "text"));
    EXPECT_TRUE(copySharedFile(folder / "none.opus", folder / "none.opus.copy"));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"Folder.md", "Weekly.md"}));
    EXPECT_EQ(readText(folder / "Weekly.md"), "the last export");
}

mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The data folder and all it holds are the owner's alone, whatever the umask; a file the user
// exports takes the user's umask like any file the user saves.
TEST(FileModes, TheArchiveIsTheOwnersAloneAndExportsFollowTheUmask)
{
    TempDir dir;
    const mode_t previous = ::umask(022);
    const fs::path data = dir / "share" / "vellumo";
    const fs::path sessions = data / "Sessions";
    ASSERT_FALSE(FileSystem::current().createDirectories(sessions));
    const fs::path folder = SessionStore::makeFolder(sessions, storeTestStart);
    SessionMeta::write(folder, "mtg_modes", storeTestStart, storeTestStart + std::chrono::hours{1}, 3600, {{"mic", "mic.opus", 0}});
    Transcript transcript;
    transcript.engine = "whisper-cpp";
    transcript.model = "large-v3";
    transcript.createdAt = "2025-03-12T15:05:00Z";
    transcript.write(folder);
    ASSERT_FALSE(FileSystem::current().writeFile(folder / "transcribe.failed", ""));
    ASSERT_FALSE(FileSystem::current().appendToFile(folder / "transcribe.log", "a line\n"));
    {
        ManualClock clock{storeTestStart};
        SettingsStore settings{dir / "settings.json"};
        Store store(data / "vellumo.sqlite", sessions, settings, clock);
        (void)store.sync().get();
    }
    for (const fs::path& path : {data.parent_path(), data, sessions, folder}) EXPECT_EQ(modeOf(path), 0700u) << path;
    for (const char* name : {"meta.json", "transcript.json", "transcript.md", "transcribe.failed", "transcribe.log"})
        EXPECT_EQ(modeOf(folder / name), 0600u) << name;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
        }
    }
    EXPECT_EQ(modeOf(data / "vellumo.sqlite"), 0600u);

    const fs::path exports = dir / "Documents";
    fs::create_directories(exports);
    ASSERT_FALSE(writeSharedFile(exports / "Weekly.md", "text"));
    ASSERT_FALSE(copySharedFile(folder / "meta.json", exports / "meta copy.json"));
    EXPECT_EQ(modeOf(exports / "Weekly.md"), 0644u);
    EXPECT_EQ(modeOf(exports / "meta copy.json"), 0644u) << "not the archive's mode";
    EXPECT_EQ(readText(exports / "meta copy.json"), readText(folder / "meta.json"));
    ::umask(077);
    ASSERT_FALSE(writeSharedFile(exports / "Private.md", "text"));
    EXPECT_EQ(modeOf(exports / "Private.md"), 0600u);
    ::umask(previous);
}

} // namespace
} // namespace vellumo::test
