/*
 * Converts a person's record to and from JSON and resolves its picture path. Decoding is all or
 * nothing: a required field that is absent or of the wrong type rejects the whole record, while
 * state and picture may be absent or null. The state names are spelled in one function, which the
 * reverse lookup searches, so both directions agree.
 */
#include "speakers/SpeakerRecord.h"

#include "foundation/Json.h"
#include "speakers/SpeakerFiles.h"

namespace vellumo {

std::string_view speakerStateText(SpeakerState state)
{
    switch (state) {
    case SpeakerState::provisional:
        return "provisional";
    case SpeakerState::ignored:
        return "ignored";
    case SpeakerState::named:
        break;
    }
    // Reached by the named state, and also by a value outside the enum, so there is a text in
    // every case.
    return "named";
}

std::optional<SpeakerState> speakerStateFromText(std::string_view text)
{
    // The match is exact, so "Named" gives nothing. A new state must be added to this list as
    // well, or it could be written but not read back.
    for (SpeakerState state : {SpeakerState::provisional, SpeakerState::named, SpeakerState::ignored})
        if (speakerStateText(state) == text)
            return state;
    return std::nullopt;
}

std::optional<std::filesystem::path> SpeakerRecord::pictureURL(const std::filesystem::path& peopleFolder) const
{
    if (!picture || !SpeakerFiles::isValidID(*picture))
        return std::nullopt;
    return peopleFolder / *picture;
}

std::string SpeakerRecord::encode() const
{
    Json json = {
        {"id", id},
        {"name", name},
        {"is_self", isSelf},
        {"state", std::string(speakerStateText(state))},
        {"created_at", createdAt},
        {"updated_at", updatedAt},
    };
    if (picture)
        json["picture"] = *picture;
    return prettyJson(json);
}

std::optional<SpeakerRecord> SpeakerRecord::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    // Returns a pointer into the parsed document, which must stay alive until the values are
    // copied into the record below.
    auto string = [&](const char* key) -> const std::string* {
        auto it = json->find(key);
        return it != json->end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    auto id = string("id"), name = string("name"), created = string("created_at"), updated = string("updated_at");
    auto isSelf = json->find("is_self");
    if (!id || !name || !created || !updated || isSelf == json->end() || !isSelf->is_boolean())
        return std::nullopt;
    // Records written before people had states carry none: they are named.
    std::optional<SpeakerState> parsedState = SpeakerState::named;
    // An unknown state text or a non-string value clears the default, and the record is then
    // refused rather than taken as named.
    if (auto state = json->find("state"); state != json->end() && !state->is_null())
        parsedState = state->is_string() ? speakerStateFromText(state->get<std::string>()) : std::nullopt;
    if (!parsedState)
        return std::nullopt;
    SpeakerRecord record{*id, *name, std::nullopt, isSelf->get<bool>(), *parsedState, *created, *updated};
    if (auto picture = json->find("picture"); picture != json->end() && !picture->is_null()) {
        if (!picture->is_string())
            return std::nullopt;
        record.picture = picture->get<std::string>();
    }
    return record;
}

} // namespace vellumo
