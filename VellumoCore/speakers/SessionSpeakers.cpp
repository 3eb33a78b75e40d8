/*
 * Converts a session's speaker details, one entry per label, to and from JSON text, and reads and
 * writes them in the session folder. Decoding is strict about required fields and types, and a
 * single bad entry rejects the whole text. Optional fields are left out when absent, and on
 * reading null counts as absent too, so what encode writes fits what decode expects.
 */
#include "speakers/SessionSpeakers.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"

#include <system_error>

namespace vellumo {

std::string SessionSpeakers::trackForLabel(const std::string& label)
{
    // The match is exact: any label other than "me", even an empty one, belongs to the system
    // track.
    return label == "me" ? "mic" : "system";
}

std::optional<SessionSpeakers> SessionSpeakers::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    SessionSpeakers speakers;
    if (auto diarizer = json->find("diarizer"); diarizer != json->end() && !diarizer->is_null()) {
        if (!diarizer->is_string())
            return std::nullopt;
        speakers.diarizer = diarizer->get<std::string>();
    }
    auto labels = json->find("labels");
    // The labels object is required even when it holds nothing, unlike the diarizer, which may be
    // absent.
    if (labels == json->end() || !labels->is_object())
        return std::nullopt;
    for (const auto& [label, value] : labels->items()) {
        if (!value.is_object())
            return std::nullopt;
        auto track = value.find("track");
        auto seconds = value.find("speech_seconds");
        if (track == value.end() || !track->is_string() || seconds == value.end() || !seconds->is_number())
            return std::nullopt;
        Entry entry{track->get<std::string>(), seconds->get<double>(), std::nullopt, std::nullopt};
        if (auto space = value.find("space"); space != value.end() && !space->is_null()) {
            if (!space->is_string())
                return std::nullopt;
            entry.space = voiceSpaceFromText(space->get<std::string>());
            // A space whose text is not recognised rejects the whole file rather than just
            // dropping this print.
            if (!entry.space)
                return std::nullopt;
        }
        if (auto vector = value.find("vector"); vector != value.end() && !vector->is_null()) {
            if (!vector->is_string())
                return std::nullopt;
            // Kept as the stored text; nothing here checks that it decodes, so KnownVoices::load
            // does that when it needs the numbers. Nor does a vector require a space to be
            // present.
            entry.vector = vector->get<std::string>();
        }
        speakers.labels.emplace(label, std::move(entry));
    }
    return speakers;
}

std::string SessionSpeakers::encode() const
{
    Json json = Json::object();
    if (diarizer)
        json["diarizer"] = *diarizer;
    Json entries = Json::object();
    for (const auto& [label, entry] : labels) {
        Json value = {{"track", entry.track}, {"speech_seconds", entry.speechSeconds}};
        if (entry.space)
            value["space"] = std::string(voiceSpaceText(*entry.space));
        if (entry.vector)
            value["vector"] = *entry.vector;
        entries[label] = std::move(value);
    }
    // Written even when there are no entries, because decode refuses text without it.
    json["labels"] = std::move(entries);
    return prettyJson(json);
}

void SessionSpeakers::write(const std::filesystem::path& folder, const std::optional<std::string>& diarizer,
                            const std::map<std::string, Entry>& labels)
{
    std::string text = SessionSpeakers{diarizer, labels}.encode();
    // A true result is an error code, which becomes an exception; read, by contrast, reports its
    // failures as an empty result.
    if (auto error = writeFolderFileAtomically(folder, fileName, text))
        throw std::system_error(error, "writing speakers.json");
}

std::optional<SessionSpeakers> SessionSpeakers::read(const std::filesystem::path& folder)
{
    FileRead read = readFile(folder / fileName);
    // A file that does not exist, cannot be read or does not decode gives the same empty result,
    // so the caller cannot tell them apart.
    if (!read.ok())
        return std::nullopt;
    return decode(read.contents);
}

} // namespace vellumo
