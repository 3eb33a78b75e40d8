#include "speakers/SessionSpeakers.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"

namespace vellumo {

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
            if (!entry.space)
                return std::nullopt;
        }
        if (auto vector = value.find("vector"); vector != value.end() && !vector->is_null()) {
            if (!vector->is_string())
                return std::nullopt;
            entry.vector = vector->get<std::string>();
        }
        speakers.labels.emplace(label, std::move(entry));
    }
    return speakers;
}

std::optional<SessionSpeakers> SessionSpeakers::read(const std::filesystem::path& folder)
{
    FileRead read = readFile(folder / fileName);
    if (!read.ok())
        return std::nullopt;
    return decode(read.contents);
}

} // namespace vellumo
