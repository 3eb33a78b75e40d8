#include "store/MeetingIngest.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "log/PipelineLog.h"
#include "sessions/MeetingFile.h"
#include "sessions/SessionMeta.h"
#include "store/Connection.h"

#include <algorithm>

namespace vellumo::MeetingIngest {

namespace {

constexpr const char* transcriptFile = "transcript.json";
constexpr const char* correctedFile = "transcript.corrected.json";
constexpr const char* transcriptEditsFile = "transcript.edits.json";
constexpr const char* embeddingsFile = "embeddings.json";
constexpr const char* summaryFile = "summary.json";
// Tracked as well, so an edit of the summary reaches search, Ask and the MCP tools.
constexpr const char* summaryEditsFile = "summary.edits.json";
constexpr const char* speakersFile = "speakers.json";
constexpr const char* bindingsFile = "bindings.json";
constexpr const char* meetingFile = "meeting.json";

std::optional<std::int64_t> wholeSeconds(const std::optional<SystemTime>& time)
{
    if (!time)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count();
}

std::string trimmed(std::string_view text)
{
    auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

void upsertMeeting(const std::string& id, const std::filesystem::path& folder, const SessionMeta& meta,
                   Connection& connection)
{
    auto& fs = FileSystem::current();
    const char* status = fs.exists(folder / transcriptFile)   ? "done"
        : fs.exists(folder / "transcribe.failed")             ? "failed"
        : fs.exists(folder / "transcribe.cancelled")          ? "cancelled"
                                                              : "pending";
    connection.run("INSERT INTO meetings (id, folder, title, started_at, ended_at, duration_seconds, status) "
                   "VALUES (?, ?, NULL, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET folder = excluded.folder, "
                   "started_at = excluded.started_at, ended_at = excluded.ended_at, "
                   "duration_seconds = excluded.duration_seconds, status = excluded.status",
                   {id, folder.filename().string(), wholeSeconds(meta.started).value_or(0),
                    SQLValue(wholeSeconds(meta.ended)), static_cast<std::int64_t>(meta.durationSeconds), status});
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

void applyTitle(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    auto outcome = MeetingFile::readAtPath(folder.string());
    std::optional<std::string> title;
    if (outcome.kind == MeetingFile::ReadOutcome::Kind::file)
        title = outcome.value.title;
    connection.run("UPDATE meetings SET title = ? WHERE id = ?", {SQLValue(title), id});
}

} // namespace

std::optional<FileStamp> fileStamp(const std::filesystem::path& file)
{
    auto& fs = FileSystem::current();
    auto size = fs.fileSize(file);
    if (!size)
        return std::nullopt;
    auto mtime = fs.modificationTime(file);
    if (!mtime)
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(*size), *mtime};
}

bool isUnchanged(const std::string& name, const std::filesystem::path& folder, const std::string& id,
                 Connection& connection) noexcept
{
    auto stamp = fileStamp(folder / name);
    std::vector<Row> rows;
    try {
        rows = connection.query("SELECT size, mtime FROM source_files WHERE meeting_id = ? AND name = ?", {id, name});
    } catch (...) {
        rows.clear();
    }
    if (rows.empty())
        return !stamp;
    if (!stamp)
        return false;
    auto size = rows.front().int64("size");
    auto mtime = rows.front().real("mtime");
    return size && mtime && *size == stamp->size && *mtime == stamp->mtime;
}

void noteSourceFile(const std::string& name, const std::filesystem::path& folder, const std::string& id,
                    Connection& connection)
{
    auto stamp = fileStamp(folder / name);
    if (!stamp) {
        connection.run("DELETE FROM source_files WHERE meeting_id = ? AND name = ?", {id, name});
        return;
    }
    connection.run("INSERT INTO source_files (meeting_id, name, size, mtime) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT(meeting_id, name) DO UPDATE SET size = excluded.size, mtime = excluded.mtime",
                   {id, name, stamp->size, stamp->mtime});
}

void applyGroup(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    std::optional<std::string> group;
    auto outcome = MeetingFile::readAtPath(folder.string());
    if (outcome.kind == MeetingFile::ReadOutcome::Kind::file && outcome.value.group_id) {
        std::string value = trimmed(*outcome.value.group_id);
        if (!value.empty())
            group = value;
    }
    if (!group) {
        FileRead read = readFile(folder / summaryFile);
        auto json = read.ok() ? parseJson(read.contents) : std::nullopt;
        if (json && json->is_object())
            if (auto member = json->find("group_id"); member != json->end() && member->is_string()) {
                std::string value = trimmed(member->get<std::string>());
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
    const std::string id = SessionMeta::ensureMeetingID(folder);
    const SessionMeta meta = SessionMeta::read(folder);

    connection.transaction([&] {
        if (auto original = originalFolder(id, folder, connection)) {
            PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, folder.filename().string(),
                             PipelinePrivacy::safe,
                             "meeting id already indexed for folder " + *original + "; this copy is skipped");
            return;
        }
        upsertMeeting(id, folder, meta, connection);
        auto changed = [&](const char* name) { return !isUnchanged(name, folder, id, connection); };

        bool originalRebuilt = false;
        if (changed(transcriptFile)) {
            ingestOriginal(folder, id, connection);
            noteSourceFile(transcriptFile, folder, id, connection);
            originalRebuilt = true;
        }
        if (changed(correctedFile)) {
            ingestCorrected(folder, id, connection);
            noteSourceFile(correctedFile, folder, id, connection);
        }
        if (changed(transcriptEditsFile)) {
            ingestOriginal(folder, id, connection);
            ingestCorrected(folder, id, connection);
            noteSourceFile(transcriptEditsFile, folder, id, connection);
            originalRebuilt = true;
        }
        if (originalRebuilt || changed(embeddingsFile)) {
            ingestEmbeddings(folder, id, connection);
            noteSourceFile(embeddingsFile, folder, id, connection);
        }
        // Either file changes what the summary rows hold; test both before noting either.
        bool summaryChanged = changed(summaryFile);
        if (changed(summaryEditsFile) || summaryChanged) {
            ingestSummary(folder, id, connection);
            noteSourceFile(summaryFile, folder, id, connection);
            noteSourceFile(summaryEditsFile, folder, id, connection);
        }
        addSegmentParticipations(id, connection);
        if (changed(speakersFile)) {
            ingestSpeakers(folder, id, connection);
            noteSourceFile(speakersFile, folder, id, connection);
        }
        if (changed(bindingsFile)) {
            applyBindings(folder, id, connection, supportFolder, now);
            noteSourceFile(bindingsFile, folder, id, connection);
        }
        if (changed(meetingFile)) {
            applyTitle(folder, id, connection);
            noteSourceFile(meetingFile, folder, id, connection);
        }
        applyGroup(folder, id, connection);
        pruneParticipations(folder, id, connection);
        if (sessionsRoot && supportFolder) {
            bindSelfLabels(id, *sessionsRoot, *supportFolder, connection, now);
            matchVoices(id, *sessionsRoot, *supportFolder, connection, defaults, now);
        }
    });
    return id;
}

} // namespace vellumo::MeetingIngest
