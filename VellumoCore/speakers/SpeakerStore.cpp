/*
 * Keeps the people and participation rows of the database in step with the person records and each
 * meeting's bindings file. Changes go to the files first and to the rows second; deleting and
 * merging remember the old bindings and put them back when a later step throws. A person's own
 * files are removed last, once the rows no longer hold them. Other operations take the files as
 * the source and fill the rows from them, or write a missing file again from its row.
 */
#include "speakers/SpeakerStore.h"

#include "foundation/FileSystem.h"
#include "speakers/Bindings.h"
#include "speakers/SessionSpeakers.h"
#include "speakers/SpeakerFiles.h"
#include "database/Connection.h"
#include "database/SourceFiles.h"
#include "foundation/Identifier.h"

#include "log/PipelineLog.h"

#include <chrono>
#include <utility>

namespace vellumo {

namespace {

// A text that does not parse counts as the given time, so a damaged date never stops a record from
// being stored.
std::int64_t secondsOf(const std::string& iso, SystemTime now)
{
    auto time = Iso8601::parse(iso);
    return std::chrono::duration_cast<std::chrono::seconds>((time ? *time : now).time_since_epoch()).count();
}

// Tells whether anything was erased, which callers use to leave unchanged files unwritten.
bool removeEntriesOf(const std::string& speakerID, Bindings& bindings)
{
    return std::erase_if(bindings.labels, [&](const auto& item) { return item.second.speakerID == speakerID; }) > 0;
}

// The "bindings.json" files a change of people rewrites before the rows change. Every file
// is read before anything is written: one that cannot be read refuses the whole change
// rather than being written over. When the rows cannot follow, the rewritten files are
// put back, so files and rows never name someone gone.
class BindingsRewrite {
public:
    explicit BindingsRewrite(const std::vector<std::filesystem::path>& folders)
    {
        for (const auto& folder : folders)
            meetings_.push_back({folder, Bindings::readForChange(folder)});
    }

    // change(bindings) edits a copy and says whether it changed anything; changed copies are written.
    template <typename Change>
    void apply(Change&& change)
    {
        for (Meeting& meeting : meetings_) {
            // The edit works on a copy so that the content read at the start stays available for
            // restoring.
            Bindings after = meeting.before;
            if (!change(after))
                continue;
            Bindings::write(meeting.folder, after);
            // Set only after the write has returned, so restoring leaves alone the files that were
            // not reached or whose write threw.
            meeting.rewritten = true;
        }
    }

    // A file that cannot be put back is logged: the rows stay the truth for it until
    // the next ingest of that folder.
    void restore(const std::string& operation) const
    {
        for (const Meeting& meeting : meetings_) {
            if (!meeting.rewritten)
                continue;
            // Caught for each file, so one failure does not keep the remaining files from being
            // put back or replace the error the caller is about to rethrow.
            try {
                Bindings::write(meeting.folder, meeting.before);
            } catch (const std::exception& error) {
                PipelineLog::log(PipelineStage::store, PipelineSeverity::error, meeting.folder.filename().string(),
                                 PipelinePrivacy::safe, operation + " undo failed: " + error.what());
            }
        }
    }

private:
    struct Meeting {
        std::filesystem::path folder;
        Bindings before;
        bool rewritten = false;
    };
    std::vector<Meeting> meetings_;
};

} // namespace

void SpeakerStore::upsertSpeaker(const SpeakerRecord& record, Connection& connection, SystemTime now)
{
    // On a known id the creation time is left out of the update, so the row keeps its first one.
    // The conflict clause covers the id alone; a second person flagged as the user would still
    // fail on the one-self index.
    connection.run("INSERT INTO speakers (id, name, picture_path, is_self, state, created_at, updated_at)\n"
                   "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
                   "ON CONFLICT(id) DO UPDATE SET\n"
                   "  name = excluded.name,\n"
                   "  picture_path = excluded.picture_path,\n"
                   "  is_self = excluded.is_self,\n"
                   "  state = excluded.state,\n"
                   "  updated_at = excluded.updated_at",
                   {record.id, record.name, SQLValue(record.picture), SQLValue(record.isSelf ? 1 : 0),
                    std::string(speakerStateText(record.state)), secondsOf(record.createdAt, now),
                    secondsOf(record.updatedAt, now)});
}

// The row holds a folder relative to the sessions root. An unknown meeting and a row without a
// folder both give nothing.
std::optional<std::filesystem::path> SpeakerStore::meetingFolder(const std::string& meetingID,
                                                                 const std::filesystem::path& sessionsRoot,
                                                                 Connection& connection)
{
    auto rows = connection.query("SELECT folder FROM meetings WHERE id = ?", {meetingID});
    if (rows.empty())
        return std::nullopt;
    auto folder = rows.front().string("folder");
    if (!folder)
        return std::nullopt;
    return sessionsRoot / *folder;
}

std::vector<std::filesystem::path> SpeakerStore::meetingFolders(const std::string& speakerID,
                                                                const std::filesystem::path& sessionsRoot,
                                                                Connection& connection)
{
    std::vector<std::filesystem::path> folders;
    // One person may hold several labels in a meeting, for example them-1 and them-3; DISTINCT
    // keeps that folder from being read and rewritten twice.
    for (const Row& row : connection.query("SELECT DISTINCT m.folder AS folder FROM participations p\n"
                                           "JOIN meetings m ON m.id = p.meeting_id\n"
                                           "WHERE p.speaker_id = ?",
                                           {speakerID}))
        if (auto folder = row.string("folder"))
            folders.push_back(sessionsRoot / *folder);
    return folders;
}

// Changes only the bindings file and leaves the rows to the caller. A file without entries for the
// person is not written.
void SpeakerStore::unbindSpeaker(const std::string& speakerID, const std::filesystem::path& meetingFolder)
{
    Bindings bindings = Bindings::readForChange(meetingFolder);
    if (removeEntriesOf(speakerID, bindings))
        Bindings::write(meetingFolder, bindings);
}

void SpeakerStore::deleteSpeaker(const std::string& speakerID, const std::filesystem::path& supportFolder,
                                 const std::filesystem::path& sessionsRoot, Connection& connection)
{
    // Built outside the try block: if a file cannot be read, nothing has been written yet and
    // there is nothing to restore.
    BindingsRewrite rewrite(meetingFolders(speakerID, sessionsRoot, connection));
    try {
        rewrite.apply([&](Bindings& bindings) { return removeEntriesOf(speakerID, bindings); });
        // One statement: the participations lose the person with the row (foreign key).
        connection.run("DELETE FROM speakers WHERE id = ?", {speakerID});
    } catch (...) {
        // Covers both a failed file write partway through and a failed row deletion; the original
        // error still reaches the caller.
        rewrite.restore("delete");
        throw;
    }
    // Only once the row is gone: files left behind would bring the person back at the next sync.
    SpeakerFiles::remove(speakerID, SpeakerFiles::folder(supportFolder));
}

bool SpeakerStore::importSpeakerFiles(const std::filesystem::path& supportFolder, Connection& connection)
{
    // Taken once, so all unreadable dates in this import count as the same moment and the
    // comparison below stays consistent.
    auto now = std::chrono::system_clock::now();
    int unread = 0;
    auto records = SpeakerFiles::loadAll(SpeakerFiles::folder(supportFolder), &unread);
    // Two files may each claim to be the user (a restored backup, a copy from another
    // machine): the earliest made, then the smallest id, stays the user; the others are
    // taken in as other people, their files left as they are.
    const SpeakerRecord* self = nullptr;
    for (const SpeakerRecord& record : records) {
        if (!record.isSelf)
            continue;
        // Pairs compare by time first and by id only on a tie: 100 beats 200, and with 100 on both
        // sides "a" beats "b". An unreadable creation date counts as now and so loses to any
        // earlier one.
        if (!self || std::pair(secondsOf(record.createdAt, now), record.id) < std::pair(secondsOf(self->createdAt, now), self->id))
            self = &record;
    }
    // The old flag has to be cleared before the loop, or storing a different user would meet the
    // one-self index while the previous row still holds it.
    if (self)
        connection.run("UPDATE speakers SET is_self = 0 WHERE is_self = 1 AND id <> ?", {self->id});
    for (const SpeakerRecord& record : records) {
        // Compares addresses, so the records must not be copied or reordered between the choice
        // above and this loop.
        if (record.isSelf && &record != self) {
            PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, std::nullopt, PipelinePrivacy::safe,
                             "person " + record.id + " is marked as the user as well as " + self->id +
                                 "; taken in as another person");
            // The flag is cleared on a copy that goes only to the row.
            SpeakerRecord other = record;
            other.isSelf = false;
            upsertSpeaker(other, connection, now);
            continue;
        }
        upsertSpeaker(record, connection, now);
    }
    // False tells the caller that some record was there but could not be read, so the rows may
    // lack a person who has a file.
    return unread == 0;
}

// Returns the existing user when the row and its file are both there, rebuilds the file when only
// the row is left, and creates a new person when there is no row. The given name is used only for
// a new person or a row without a name.
SpeakerRecord SpeakerStore::ensureSelfSpeaker(const std::filesystem::path& supportFolder, Connection& connection,
                                              const std::string& name, SystemTime now)
{
    auto people = SpeakerFiles::folder(supportFolder);
    auto rows = connection.query("SELECT id, name, picture_path, state, created_at FROM speakers WHERE is_self = 1");
    const std::string stamp = Iso8601::format(now);
    if (!rows.empty()) {
        if (auto id = rows.front().string("id")) {
            // The file wins over the row: its record is returned as it is, and the row is not
            // updated here.
            if (auto record = SpeakerFiles::load(*id, people))
                return *record;
            // The row outlived its file: write the file again under the same
            // id. A new id would meet the one-self index and fail every time.
            const Row& row = rows.front();
            auto created = row.int64("created_at");
            // The creation time is turned back from whole seconds into text so that the rebuilt
            // record keeps its age; only a row without one gets the current time. An absent or
            // unknown state becomes named.
            SpeakerRecord record{*id,
                                 row.string("name").value_or(name),
                                 row.string("picture_path"),
                                 true,
                                 speakerStateFromText(row.string("state").value_or("")).value_or(SpeakerState::named),
                                 created ? Iso8601::format(SystemTime{std::chrono::seconds{*created}}) : stamp,
                                 stamp};
            SpeakerFiles::write(record, people);
            upsertSpeaker(record, connection, now);
            return record;
        }
    }
    SpeakerRecord record{Identifier::make("spkr"), name, std::nullopt, true, SpeakerState::named, stamp, stamp};
    // The file comes first: if it cannot be written, the exception leaves before a row exists
    // without one.
    SpeakerFiles::write(record, people);
    upsertSpeaker(record, connection, now);
    return record;
}

void SpeakerStore::mergeSpeaker(const std::string& removedID, const std::string& keptID,
                                const std::filesystem::path& supportFolder, const std::filesystem::path& sessionsRoot,
                                Connection& connection, SystemTime now)
{
    // Merging a person into themselves would end by deleting them.
    if (removedID == keptID)
        return;
    // Without a row for the kept person, the participations would be moved to an id that does not
    // exist.
    if (connection.query("SELECT 1 FROM speakers WHERE id = ?", {keptID}).empty())
        return;
    // The user can be merged into but never merged away. A removed id without a row passes, and
    // the rest still runs for its files.
    auto removedRow = connection.query("SELECT is_self FROM speakers WHERE id = ?", {removedID});
    if (!removedRow.empty() && removedRow.front().int64("is_self") == 1)
        return;

    BindingsRewrite rewrite(meetingFolders(removedID, sessionsRoot, connection));

    auto people = SpeakerFiles::folder(supportFolder);
    auto removed = SpeakerFiles::load(removedID, people);
    const auto keptBefore = SpeakerFiles::load(keptID, people);
    std::optional<SpeakerRecord> kept;
    // Only a named person merged into an unnamed one hands over their identity: "Anna" merged into
    // a provisional "Voice 3" leaves the kept id with Anna's name and picture. In every other
    // combination the kept record stays as it was.
    if (removed && keptBefore && removed->state == SpeakerState::named && keptBefore->state != SpeakerState::named) {
        kept = keptBefore;
        kept->name = removed->name;
        // Until the end both records name the same picture file, so the final removal is told to
        // spare it.
        kept->picture = removed->picture;
        kept->state = SpeakerState::named;
        kept->updatedAt = Iso8601::format(now);
    }

    // Guards the undo: it is true only after the kept record was overwritten, which also
    // guarantees that the earlier record exists to be written back.
    bool keptWritten = false;
    auto restoreFiles = [&] {
        rewrite.restore("merge");
        if (keptWritten) {
            try {
                SpeakerFiles::write(*keptBefore, people);
            } catch (const std::exception& error) {
                PipelineLog::log(PipelineStage::store, PipelineSeverity::error, std::nullopt, PipelinePrivacy::safe,
                                 "merge undo failed for person " + keptID + ": " + error.what());
            }
        }
    };
    try {
        // Moves each label of the removed person to the kept one. The entry's method, score and
        // time stay unchanged.
        rewrite.apply([&](Bindings& bindings) {
            bool changed = false;
            for (auto& [label, entry] : bindings.labels)
                if (entry.speakerID == removedID) {
                    entry.speakerID = keptID;
                    changed = true;
                }
            return changed;
        });
        if (kept) {
            SpeakerFiles::write(*kept, people);
            keptWritten = true;
        }
        // The participations must move before the row is deleted, because the deletion strips the
        // person from any that still point to them. The transaction makes these steps succeed or
        // fail together, in line with the file undo in the catch block.
        connection.transaction([&] {
            if (kept)
                upsertSpeaker(*kept, connection, now);
            connection.run("UPDATE participations SET speaker_id = ? WHERE speaker_id = ?", {keptID, removedID});
            connection.run("DELETE FROM speakers WHERE id = ?", {removedID});
        });
    } catch (...) {
        restoreFiles();
        throw;
    }
    // Only now is the merged person gone from the rows, so its files may go.
    SpeakerFiles::remove(removedID, people, kept ? kept->picture : std::nullopt);
}

// Binds a label to a person, or unbinds it when no person is given. An unknown meeting is ignored
// without an error.
void SpeakerStore::applyBindings(const std::string& meetingID, const std::string& label,
                                 const std::optional<std::string>& speakerID, const std::string& method,
                                 std::optional<double> score, const std::filesystem::path& sessionsRoot,
                                 Connection& connection, SystemTime now)
{
    auto folder = meetingFolder(meetingID, sessionsRoot, connection);
    if (!folder)
        return;
    // The whole file is read, edited and written back, so the bindings of the meeting's other
    // labels are preserved.
    Bindings bindings = Bindings::readForChange(*folder);
    if (speakerID)
        bindings.labels[label] = Bindings::Entry{*speakerID, method, score, Iso8601::format(now)};
    else
        bindings.labels.erase(label);
    Bindings::write(*folder, bindings);

    // Makes sure a row exists for the update that follows, which would otherwise change nothing
    // for a label seen for the first time. An existing row keeps its track.
    connection.run("INSERT INTO participations (meeting_id, label, track) VALUES (?, ?, ?)\n"
                   "ON CONFLICT(meeting_id, label) DO NOTHING",
                   {meetingID, label, SessionSpeakers::trackForLabel(label)});
    // An unbound label keeps no method or score of a binding it no longer has.
    connection.run("UPDATE participations SET speaker_id = ?, method = ?, match_score = ?\n"
                   "WHERE meeting_id = ? AND label = ?",
                   {SQLValue(speakerID), speakerID ? SQLValue(method) : SQLValue(), speakerID ? SQLValue(score) : SQLValue(),
                    meetingID, label});
    SourceFiles::noteSourceFile(Bindings::fileName, *folder, meetingID, connection);
}

} // namespace vellumo
