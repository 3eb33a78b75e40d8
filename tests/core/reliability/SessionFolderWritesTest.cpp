// How the archive's writers behave when the unexpected happens under them.
#include "../store/StoreTestSupport.h"

#include "drafts/DraftEdits.h"
#include "drafts/FollowUpEmail.h"
#include "drafts/MeetingMinutes.h"
#include "drafts/ShareDraftKind.h"
#include "foundation/FileSystem.h"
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
#include <functional>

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

} // namespace
} // namespace vellumo::test
