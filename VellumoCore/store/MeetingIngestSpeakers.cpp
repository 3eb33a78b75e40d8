// Participations, diarizer data and bindings of one meeting.
#include "store/MeetingIngestSteps.h"

#include "foundation/FileSystem.h"
#include "speakers/Bindings.h"
#include "speakers/SessionSpeakers.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerStore.h"
#include "speakers/VectorCoding.h"
#include "database/Connection.h"
#include "log/PipelineLog.h"

#include <pwd.h>
#include <unistd.h>

namespace vellumo::MeetingIngest {

namespace {

// Makes sure the label has a row and leaves an existing one alone, its track included. Callers
// with more to store follow with an UPDATE, which would change nothing if the row were not there.
void insertParticipation(Connection& connection, const std::string& id, const std::string& label, const std::string& track)
{
    connection.run("INSERT INTO participations (meeting_id, label, track) VALUES (?, ?, ?)\n"
                   "ON CONFLICT(meeting_id, label) DO NOTHING",
                   {id, label, track});
}

// Rows whose column is NULL are left out, so the result can be shorter than the input. The values
// are copied out before the caller starts writing, so it can change the queried table while it
// walks them.
std::vector<std::string> textColumn(const std::vector<Row>& rows, const char* column)
{
    std::vector<std::string> values;
    for (const Row& row : rows)
        if (auto text = row.string(column))
            values.push_back(std::move(*text));
    return values;
}

std::vector<std::string> originalLabels(const std::string& id, Connection& connection)
{
    return textColumn(connection.query("SELECT DISTINCT label FROM segments WHERE meeting_id = ? AND variant = 'original'", {id}),
                      "label");
}

// The account's full name: the first field of the GECOS entry.
std::string accountFullName()
{
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r also returns 0 when the user has no entry and then leaves result null, so both
    // are tested. The empty string returned here makes bindSelfLabels use its own fallback name.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_gecos)
        return {};
    // pw_gecos points into buffer, which ends with this function, so the text is copied.
    std::string gecos = result->pw_gecos;
    // "Full Name,Room 4" gives "Full Name". Without a comma find returns npos, and substr keeps
    // the whole text.
    return gecos.substr(0, gecos.find(','));
}

} // namespace

// Gives each speaker label of the original lines a row, so the original segments must be stored
// first. The track is derived from the label and counts only for a new row; one set from
// "speakers.json" stays.
void addSegmentParticipations(const std::string& id, Connection& connection)
{
    for (const std::string& label : originalLabels(id, connection))
        insertParticipation(connection, id, label, SessionSpeakers::trackForLabel(label));
}

// Lays the diarizer's data over the participations. It adds and updates rows but removes none;
// labels that have gone from the file are left to pruneParticipations.
bool ingestSpeakers(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    FileRead read = readFile(folder / SessionSpeakers::fileName);
    if (!read.ok() && !read.missing()) {
        PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, folder.filename().string(), PipelinePrivacy::safe,
                         "speakers could not be read (" + read.error.message() +
                             "); its rows are kept and it is read again at the next sync");
        return false;
    }
    // A missing file and one that does not decode end the same way: the rows stay as they are and
    // the step counts as done.
    auto speakers = read.ok() ? SessionSpeakers::decode(read.contents) : std::nullopt;
    if (!speakers)
        return true;
    for (const auto& [label, entry] : speakers->labels) {
        // The file can name a label that no line uses, so the row is made first; otherwise the
        // UPDATE below would match nothing and the data would be lost.
        insertParticipation(connection, id, label, entry.track);
        // Keeps its default value when the entry has no vector or its base64 does not decode. The
        // UPDATE writes it in either case, so a vector from an earlier read does not outlive the
        // entry that gave it.
        SQLValue vector;
        if (entry.vector)
            if (auto floats = VectorCoding::decodeBase64(*entry.vector))
                vector = SQLValue(VectorCoding::encode(*floats));
        SQLValue space = entry.space ? SQLValue(std::string(voiceSpaceText(*entry.space))) : SQLValue::null();
        connection.run("UPDATE participations SET track = ?, speech_seconds = ?, vector_space = ?, vector = ? "
                       "WHERE meeting_id = ? AND label = ?",
                       {entry.track, entry.speechSeconds, space, vector, id, label});
    }
    return true;
}

// Makes the rows agree with the folder's bindings by clearing all of the meeting's bindings and
// setting those in the file again. A label unbound in the file thus ends up unbound in the index
// too.
bool applyBindings(const std::filesystem::path& folder, const std::string& id, Connection& connection,
                   const std::optional<std::filesystem::path>& supportFolder, SystemTime now)
{
    std::optional<Bindings> bindings;
    try {
        bindings = Bindings::readForChange(folder);
    } catch (const Bindings::DamagedError& error) {
        // The rows keep the bindings last read; the file is read again next time.
        PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, folder.filename().string(), PipelinePrivacy::safe,
                         std::string(error.what()));
        return false;
    }
    // Must come after the read: a damaged file returns above, before any binding is cleared.
    connection.run("UPDATE participations SET speaker_id = NULL, method = NULL, match_score = NULL WHERE meeting_id = ?", {id});
    for (const auto& [label, entry] : bindings->labels) {
        // A binding is written only for a person who has a row by then. Where neither a row nor a
        // loadable record exists, the label is skipped and its speaker_id stays NULL.
        if (connection.query("SELECT 1 AS ok FROM speakers WHERE id = ?", {entry.speakerID}).empty()) {
            // A person whose file exists but whose row does not (an ingest that
            // wrote the file and then rolled back) is taken in now, so the
            // retry binds the same person instead of making another.
            auto record = supportFolder ? SpeakerFiles::load(entry.speakerID, SpeakerFiles::folder(*supportFolder))
                                        : std::nullopt;
            if (!record)
                continue;
            // A second file claiming to be the user is another person here, as in the people sync.
            if (record->isSelf && !connection.query("SELECT 1 AS ok FROM speakers WHERE is_self = 1 AND id <> ?", {record->id}).empty())
                record->isSelf = false;
            SpeakerStore::upsertSpeaker(*record, connection, now);
        }
        // Covers a binding whose label has neither a line nor a diarizer entry; a row that exists
        // keeps its track.
        insertParticipation(connection, id, label, SessionSpeakers::trackForLabel(label));
        connection.run("UPDATE participations SET speaker_id = ?, method = ?, match_score = ? WHERE meeting_id = ? AND label = ?",
                       {entry.speakerID, entry.method, SQLValue(entry.score), id, label});
    }
    return true;
}

// Removes labels that neither the original lines nor "speakers.json" name any more, for instance
// after a new transcript with fewer speakers. It needs the current segments in place, as they
// decide which labels are candidates.
void pruneParticipations(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    // Only a label the original lines do not name can go, so "speakers.json"
    // is read only when there is such a label.
    auto unspoken = textColumn(connection.query("SELECT p.label AS label FROM participations p\n"
                                                "WHERE p.meeting_id = ? AND NOT EXISTS (\n"
                                                "  SELECT 1 FROM segments s WHERE s.meeting_id = p.meeting_id\n"
                                                "    AND s.label = p.label AND s.variant = 'original')",
                                                {id}),
                               "label");
    if (unspoken.empty())
        return;
    // Without the decoded file there is no telling whether an unspoken label still has diarizer
    // data, so none is deleted.
    auto speakers = SessionSpeakers::read(folder);
    if (!speakers)
        return;
    for (const std::string& label : unspoken)
        if (!speakers->labels.contains(label))
            connection.run("DELETE FROM participations WHERE meeting_id = ? AND label = ?", {id, label});
}

// Binds the microphone labels that still have no person to the user. It should follow
// applyBindings, which clears and resets speaker_id; run earlier, it would also pick up labels
// that the file binds to someone.
void bindSelfLabels(const std::string& id, const std::filesystem::path& sessionsRoot,
                    const std::filesystem::path& supportFolder, Connection& connection, SystemTime now)
{
    auto labels = textColumn(
        connection.query("SELECT label FROM participations WHERE meeting_id = ? AND track = 'mic' AND speaker_id IS NULL", {id}),
        "label");
    // Returning here keeps a meeting without unbound microphone labels from creating a self
    // speaker.
    if (labels.empty())
        return;
    std::string name = accountFullName();
    if (name.empty())
        name = "Me";
    SpeakerRecord self = SpeakerStore::ensureSelfSpeaker(supportFolder, connection, name, now);
    // This is SpeakerStore's function, not the step of the same name above. The score is left
    // empty because the track decides the binding and no voices were compared.
    for (const std::string& label : labels)
        SpeakerStore::applyBindings(id, label, self.id, "self", std::nullopt, sessionsRoot, connection, now);
}

} // namespace vellumo::MeetingIngest
