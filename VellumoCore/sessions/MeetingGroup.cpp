/*
 * Converts the list of groups to JSON text and back. decode() accepts only the full shape that
 * encode() writes and gives no partial list. Neither sorts the groups nor checks for repeated ids
 * or the form of the dates; that is left to the caller.
 */
#include "sessions/MeetingGroup.h"

#include "foundation/Json.h"

namespace vellumo {

std::string MeetingGroupFile::encode() const
{
    Json list = Json::array();
    for (const MeetingGroup& group : groups)
        list.push_back({{"id", group.id},
                        {"name", group.name},
                        {"ordinal", group.ordinal},
                        {"created_at", group.createdAt},
                        {"updated_at", group.updatedAt}});
    return prettyJson(Json{{"groups", std::move(list)}});
}

std::optional<MeetingGroupFile> MeetingGroupFile::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    auto groups = json->find("groups");
    if (groups == json->end() || !groups->is_array())
        return std::nullopt;
    MeetingGroupFile file;
    // One bad entry rejects the whole document, since a caller that rewrites the list would
    // otherwise lose that entry.
    for (const Json& item : *groups) {
        if (!item.is_object())
            return std::nullopt;
        MeetingGroup group;
        // Each key is paired with the address of its field, so the four texts share one check.
        for (auto [key, field] : {std::pair{"id", &group.id}, std::pair{"name", &group.name},
                                  std::pair{"created_at", &group.createdAt}, std::pair{"updated_at", &group.updatedAt}}) {
            auto it = item.find(key);
            if (it == item.end() || !it->is_string())
                return std::nullopt;
            *field = it->get<std::string>();
        }
        auto ordinal = item.find("ordinal");
        auto value = ordinal == item.end() ? std::nullopt : exactInteger(*ordinal);
        // This tests for presence, so an ordinal of 0 passes.
        if (!value)
            return std::nullopt;
        group.ordinal = *value;
        file.groups.push_back(std::move(group));
    }
    return file;
}

} // namespace vellumo
