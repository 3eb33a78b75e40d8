// Automatic voice matching: binds the other participants' voices to known
// people, or makes a provisional "Voice N" person for each unknown voice.
#include "store/MeetingIngestSteps.h"

#include "settings/Settings.h"
#include "speakers/Bindings.h"
#include "speakers/SessionSpeakers.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerNames.h"
#include "speakers/SpeakerStore.h"
#include "speakers/VectorCoding.h"
#include "speakers/VoiceClips.h"
#include "speakers/Voiceprint.h"
#include "database/Connection.h"
#include "foundation/Identifier.h"

namespace vellumo::MeetingIngest {

namespace {

std::optional<Voiceprint> voiceprintOf(const Row& row)
{
    auto spaceText = row.string("vector_space");
    auto bytes = row.blob("vector");
    if (!spaceText || !bytes)
        return std::nullopt;
    auto space = voiceSpaceFromText(*spaceText);
    auto vector = VectorCoding::decode(*bytes);
    if (!space || !vector)
        return std::nullopt;
    return Voiceprint{*space, std::move(*vector)};
}

} // namespace

void matchVoices(const std::string& id, const std::filesystem::path& sessionsRoot,
                 const std::filesystem::path& supportFolder, Connection& connection, const SettingsStore& defaults,
                 SystemTime now)
{
    // The voices that could be bound come first: they are few, and usually
    // none, so the lines are looked at only when there is one.
    std::vector<Row> unbound;
    for (Row& row : connection.query("SELECT label, vector_space, vector FROM participations\n"
                                     "WHERE meeting_id = ? AND speaker_id IS NULL AND track = 'system'\n"
                                     "  AND vector IS NOT NULL",
                                     {id})) {
        auto label = row.string("label");
        if (!label)
            continue;
        // Speaking: at least one original line of 1.5 s or more with more than two words.
        bool speaking = false;
        connection.forEach("SELECT end_ms - start_ms AS ms, text FROM segments\n"
                           "WHERE meeting_id = ? AND label = ? AND variant = 'original' AND end_ms - start_ms >= ?",
                           {id, *label, VoiceClips::minimumMs}, [&](const Row& line) {
                               auto ms = line.int64("ms");
                               auto text = line.string("text");
                               speaking = ms && text && VoiceClips::isVoiced(*ms, *text);
                               return !speaking;
                           });
        if (speaking)
            unbound.push_back(std::move(row));
    }
    if (unbound.empty())
        return;
    // Bindings that cannot be read are never written over, and no person is made for them.
    {
        auto folderRows = connection.query("SELECT folder FROM meetings WHERE id = ?", {id});
        auto folderName = folderRows.empty() ? std::nullopt : folderRows.front().string("folder");
        if (folderName && !Bindings::isIntactOrAbsent(sessionsRoot / *folderName))
            throw Bindings::DamagedError((sessionsRoot / *folderName / Bindings::fileName).string() +
                                         " could not be read; no voice is bound");
    }
    const float threshold = Settings::speakerMatchThreshold(defaults);
    const float margin = Settings::speakerMatchMargin(defaults);

    std::vector<Voiceprint::Candidate> candidates;
    for (const Row& row : connection.query("SELECT speaker_id, vector_space, vector FROM participations\n"
                                           "WHERE speaker_id IS NOT NULL AND vector IS NOT NULL\n"
                                           "  AND meeting_id <> ?",
                                           {id})) {
        auto speaker = row.string("speaker_id");
        auto print = voiceprintOf(row);
        if (speaker && print)
            candidates.push_back({*speaker, std::move(*print)});
    }

    std::vector<std::string> names;
    for (const Row& row : connection.query("SELECT name FROM speakers"))
        if (auto name = row.string("name"))
            names.push_back(*name);

    const std::string stamp = Iso8601::format(now);
    for (const Row& voice : unbound) {
        auto print = voiceprintOf(voice);
        if (!print)
            continue;
        const std::string label = *voice.string("label");

        std::string speaker;
        std::string method;
        std::optional<double> score;
        if (auto match = Voiceprint::bestMatch(*print, candidates, threshold, margin)) {
            speaker = match->speakerID;
            method = "auto";
            score = static_cast<double>(match->score);
        } else {
            SpeakerRecord person{Identifier::make("spkr"), SpeakerNames::nextVoiceName(names), std::nullopt, false,
                                 SpeakerState::provisional, stamp, stamp};
            SpeakerFiles::write(person, SpeakerFiles::folder(supportFolder));
            SpeakerStore::upsertSpeaker(person, connection, now);
            names.push_back(person.name);
            speaker = person.id;
            method = "new";
        }

        auto folderRows = connection.query("SELECT folder FROM meetings WHERE id = ?", {id});
        auto folderName = folderRows.empty() ? std::nullopt : folderRows.front().string("folder");
        if (!folderName)
            continue;
        const auto folder = sessionsRoot / *folderName;

        Bindings bindings = Bindings::readForChange(folder);
        bindings.labels[label] = Bindings::Entry{speaker, method, score, stamp};
        Bindings::write(folder, bindings);

        connection.run("INSERT INTO participations (meeting_id, label, track) VALUES (?, ?, ?)\n"
                       "ON CONFLICT(meeting_id, label) DO NOTHING",
                       {id, label, SessionSpeakers::trackForLabel(label)});
        connection.run("UPDATE participations SET speaker_id = ?, method = ?, match_score = ?\n"
                       "WHERE meeting_id = ? AND label = ?",
                       {speaker, method, SQLValue(score), id, label});
        noteSourceFile(Bindings::fileName, folder, id, connection);
    }
}

} // namespace vellumo::MeetingIngest
