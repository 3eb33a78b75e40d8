#include "store/MeetingIngestSteps.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "foundation/SessionFiles.h"
#include "foundation/Text.h"
#include "log/PipelineLog.h"
#include "sessions/MeetingFile.h"
#include "sessions/SessionMeta.h"
#include "speakers/Bindings.h"
#include "database/Connection.h"

#include <algorithm>
#include <map>

namespace vellumo::MeetingIngest {

namespace {

using SourceFiles::sameStamp;
using SourceFiles::StoredStamps;
using SourceFiles::storedStamps;

constexpr const char* transcriptFile = SessionFiles::transcript.data();
constexpr const char* correctedFile = SessionFiles::transcriptCorrected.data();
constexpr const char* transcriptEditsFile = SessionFiles::transcriptEdits.data();
constexpr const char* embeddingsFile = SessionFiles::embeddings.data();
constexpr const char* summaryFile = SessionFiles::summary.data();
// Tracked as well, so an edit of the summary reaches search, Ask and the MCP tools.
constexpr const char* summaryEditsFile = SessionFiles::summaryEdits.data();
constexpr const char* speakersFile = SessionFiles::speakers.data();
constexpr const char* bindingsFile = SessionFiles::bindings.data();
constexpr const char* meetingFile = SessionFiles::meeting.data();

std::optional<std::int64_t> wholeSeconds(const std::optional<SystemTime>& time)
{
    if (!time)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count();
}

const char* statusOf(const std::filesystem::path& folder, bool hasTranscript)
{
    auto& fs = FileSystem::current();
    return hasTranscript                                 ? "done"
        : fs.exists(folder / SessionFiles::transcribeFailed)    ? "failed"
        : fs.exists(folder / SessionFiles::transcribeCancelled) ? "cancelled"
                                                     : "pending";
}

// An upsert that leaves an identical row alone, so a pass in which nothing
// changed writes no page.
void upsertMeeting(const std::string& id, const std::filesystem::path& folder, const SessionMeta& meta,
                   const char* status, Connection& connection)
{
    connection.run("INSERT INTO meetings (id, folder, title, started_at, ended_at, duration_seconds, status) "
                   "VALUES (?, ?, NULL, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET folder = excluded.folder, "
                   "started_at = excluded.started_at, ended_at = excluded.ended_at, "
                   "duration_seconds = excluded.duration_seconds, status = excluded.status "
                   "WHERE folder IS NOT excluded.folder OR started_at IS NOT excluded.started_at "
                   "OR ended_at IS NOT excluded.ended_at OR duration_seconds IS NOT excluded.duration_seconds "
                   "OR status IS NOT excluded.status",
                   {id, folder.filename().string(), wholeSeconds(meta.started).value_or(0),
                    SQLValue(wholeSeconds(meta.ended)), static_cast<std::int64_t>(meta.durationSeconds), status});
}

// The meeting id of a folder whose "meta.json" is the one its row was last
// made from (same row, same stamp); then the file need not be read.
struct KnownMeeting {
    std::string id;
    StoredStamps stamps;
};

std::optional<KnownMeeting> unchangedMeeting(const std::filesystem::path& folder, Connection& connection) noexcept
{
    auto stamp = fileStamp(folder / SessionMeta::fileName);
    if (!stamp)
        return std::nullopt;
    std::optional<KnownMeeting> known;
    try {
        // The row of this folder with every stamp of its meeting, in one look.
        connection.forEach("SELECT m.id AS id, f.name AS name, f.size AS size, f.mtime AS mtime FROM meetings m\n"
                           "LEFT JOIN source_files f ON f.meeting_id = m.id WHERE m.folder = ?",
                           {folder.filename().string()}, [&](const Row& row) {
                               auto id = row.string("id");
                               if (!id)
                                   return false;
                               if (!known)
                                   known = KnownMeeting{*id, {}};
                               if (auto name = row.string("name")) {
                                   auto size = row.int64("size");
                                   auto mtime = row.real("mtime");
                                   known->stamps.emplace(*name, size && mtime ? std::optional(FileStamp{*size, *mtime})
                                                                              : std::nullopt);
                               }
                               return true;
                           });
    } catch (...) {
        return std::nullopt;
    }
    if (known && sameStamp(known->stamps, SessionMeta::fileName, stamp))
        return known;
    return std::nullopt;
}

// The folder that already holds this meeting's row, when it is another
// folder that still is that meeting: then `folder` is a copy.
std::optional<std::string> originalFolder(const std::string& id, const std::filesystem::path& folder,
                                          Connection& connection)
{
    auto rows = connection.query("SELECT folder FROM meetings WHERE id = ?", {id});
    if (rows.empty())
        return std::nullopt;
    auto existing = rows.front().string("folder");
    if (!existing || *existing == folder.filename().string())
        return std::nullopt;
    try {
        if (SessionMeta::read(folder.parent_path() / *existing).id == id)
            return existing;
    } catch (const std::exception&) {
    }
    return std::nullopt; // the original went away: the row follows the meeting to its new folder
}

// The folder is the key of its row. A row of this folder under another id (the id
// was edited, restored from a backup or swapped with another folder's) gives way to
// the meeting the file names now; a row of this id elsewhere moves here on upsert.
void reconcileFolder(const std::string& id, const std::filesystem::path& folder, Connection& connection)
{
    const std::string name = folder.filename().string();
    auto rows = connection.query("SELECT id FROM meetings WHERE folder = ? AND id <> ?", {name, id});
    if (rows.empty())
        return;
    PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, name, PipelinePrivacy::safe,
                     "meeting id of this folder changed from " + rows.front().string("id").value_or("") + " to " + id +
                         "; its row is made again");
    connection.run("DELETE FROM meetings WHERE folder = ? AND id <> ?", {name, id});
}

// False, leaving the title as it is, when "meeting.json" exists but could not be read.
bool applyTitle(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    auto outcome = MeetingFile::readAtPath(folder.string());
    if (outcome.kind == MeetingFile::ReadOutcome::Kind::unreadable)
        return false;
    std::optional<std::string> title;
    if (outcome.kind == MeetingFile::ReadOutcome::Kind::file)
        title = outcome.value.title;
    connection.run("UPDATE meetings SET title = ? WHERE id = ?", {SQLValue(title), id});
    return true;
}

} // namespace

void applyGroup(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    std::optional<std::string> group;
    auto outcome = MeetingFile::readAtPath(folder.string());
    // A file that could not be read says nothing about the group: it stands until the file reads again.
    if (outcome.kind == MeetingFile::ReadOutcome::Kind::unreadable)
        return;
    if (outcome.kind == MeetingFile::ReadOutcome::Kind::file && outcome.value.group_id) {
        std::string value = trimmedWhitespace(*outcome.value.group_id);
        if (!value.empty())
            group = value;
    }
    if (!group) {
        FileRead read = readFile(folder / summaryFile);
        if (!read.ok() && !read.missing())
            return;
        auto json = read.ok() ? parseJson(read.contents) : std::nullopt;
        if (json && json->is_object())
            if (auto member = json->find("group_id"); member != json->end() && member->is_string()) {
                std::string value = trimmedWhitespace(member->get<std::string>());
                if (!value.empty())
                    group = value;
            }
    }
    connection.run("UPDATE meetings SET group_id = ? WHERE id = ?", {SQLValue(group), id});
}

std::string ingest(const std::filesystem::path& folder, Connection& connection,
                   const std::optional<std::filesystem::path>& sessionsRoot,
                   const std::optional<std::filesystem::path>& supportFolder, const SettingsStore& defaults,
                   SystemTime now)
{
    std::string id;
    connection.transaction([&] {
        // A folder whose row was made from this very "meta.json" need not have
        // it read again; any other has its id made sure of and the file read.
        std::optional<KnownMeeting> known = unchangedMeeting(folder, connection);
        std::optional<SessionMeta> meta;
        std::optional<FileStamp> metaStamp;
        if (known) {
            id = known->id;
        } else {
            id = SessionMeta::ensureMeetingID(folder);
            // Stamped before it is read: a change made after the read (another process
            // adding the id) then differs from the recorded stamp and is read next time.
            metaStamp = fileStamp(folder / SessionMeta::fileName);
            meta = SessionMeta::read(folder);
            if (meta->id && !meta->id->empty())
                id = *meta->id;
            if (auto original = originalFolder(id, folder, connection)) {
                PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, folder.filename().string(),
                                 PipelinePrivacy::safe,
                                 "meeting id already indexed for folder " + *original + "; this copy is skipped");
                return;
            }
            reconcileFolder(id, folder, connection);
        }
        // Every tracked file is stamped once, up front, and compared with what
        // the last ingest recorded; a step whose files all match reads nothing.
        const StoredStamps stored = known ? std::move(known->stamps) : storedStamps(id, connection);
        std::map<std::string, std::optional<FileStamp>, std::less<>> current;
        for (const char* name : {transcriptFile, correctedFile, transcriptEditsFile, embeddingsFile, summaryFile,
                                 summaryEditsFile, speakersFile, bindingsFile, meetingFile})
            current.emplace(name, fileStamp(folder / name));
        auto changed = [&](const char* name) { return !sameStamp(stored, name, current.at(name)); };

        const char* status = statusOf(folder, current.at(transcriptFile).has_value());
        if (meta) {
            upsertMeeting(id, folder, *meta, status, connection);
            noteStamp(SessionMeta::fileName, metaStamp, id, connection);
        } else {
            connection.run("UPDATE meetings SET status = ? WHERE id = ? AND status IS NOT ?", {status, id, status});
        }

        bool originalRebuilt = false;
        // A file that exists but could not be read keeps its rows and its old stamp.
        bool transcriptRead = true;
        if (changed(transcriptFile)) {
            transcriptRead = ingestOriginal(folder, id, connection);
            if (transcriptRead) {
                noteStamp(transcriptFile, current.at(transcriptFile), id, connection);
                originalRebuilt = true;
            }
        }
        if (changed(correctedFile) && ingestCorrected(folder, id, connection))
            noteStamp(correctedFile, current.at(correctedFile), id, connection);
        if (changed(transcriptEditsFile) && transcriptRead) {
            if (ingestOriginal(folder, id, connection) && ingestCorrected(folder, id, connection)) {
                noteStamp(transcriptEditsFile, current.at(transcriptEditsFile), id, connection);
                originalRebuilt = true;
            }
        }
        // Stamped after the step, which deletes a manifest that no longer fits.
        if ((originalRebuilt || changed(embeddingsFile)) && transcriptRead && ingestEmbeddings(folder, id, connection))
            noteSourceFile(embeddingsFile, folder, id, connection);
        // Either file changes what the summary rows hold.
        const bool summaryChanged = changed(summaryFile) || changed(summaryEditsFile);
        if (summaryChanged && ingestSummary(folder, id, connection)) {
            noteStamp(summaryFile, current.at(summaryFile), id, connection);
            noteStamp(summaryEditsFile, current.at(summaryEditsFile), id, connection);
        }
        // Every original label already has its participation unless the
        // original lines were just rebuilt: only the pruning below removes
        // participations, and it keeps those labels.
        if (meta || originalRebuilt)
            addSegmentParticipations(id, connection);
        if (changed(speakersFile) && ingestSpeakers(folder, id, connection))
            noteStamp(speakersFile, current.at(speakersFile), id, connection);
        // Bindings that could not be read are never written over: no binding step runs.
        bool bindingsReadable = true;
        if (changed(bindingsFile)) {
            bindingsReadable = applyBindings(folder, id, connection, supportFolder, now);
            if (bindingsReadable)
                noteStamp(bindingsFile, current.at(bindingsFile), id, connection);
        }
        const bool meetingChanged = changed(meetingFile);
        if (meetingChanged && applyTitle(folder, id, connection))
            noteStamp(meetingFile, current.at(meetingFile), id, connection);
        // The group comes from "meeting.json" or "summary.json" alone, and
        // nothing but this step writes it: with both unchanged it stands.
        if (meta || meetingChanged || changed(summaryFile))
            applyGroup(folder, id, connection);
        pruneParticipations(folder, id, connection);
        if (sessionsRoot && supportFolder && bindingsReadable) {
            try {
                bindSelfLabels(id, *sessionsRoot, *supportFolder, connection, now);
                matchVoices(id, *sessionsRoot, *supportFolder, connection, defaults, now);
            } catch (const Bindings::DamagedError& error) {
                PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, folder.filename().string(),
                                 PipelinePrivacy::safe, error.what());
            }
        }
    });
    return id;
}

} // namespace vellumo::MeetingIngest
