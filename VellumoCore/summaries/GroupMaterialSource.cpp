#include "summaries/GroupMaterialSource.h"

namespace vellumo {

std::string_view toString(GroupMaterialSource source)
{
    switch (source) {
    case GroupMaterialSource::summary: return "summary";
    case GroupMaterialSource::transcript: return "transcript";
    case GroupMaterialSource::combined: return "combined";
    }
    return "summary";
}

std::optional<GroupMaterialSource> groupMaterialSourceFromString(std::string_view text)
{
    for (auto source : {GroupMaterialSource::summary, GroupMaterialSource::transcript, GroupMaterialSource::combined})
        if (toString(source) == text) return source;
    return std::nullopt;
}

std::string_view groupTaskID(GroupMaterialSource source)
{
    switch (source) {
    case GroupMaterialSource::summary: return "meeting-group-v1";
    case GroupMaterialSource::transcript: return "meeting-group-v1+transcript";
    case GroupMaterialSource::combined: return "meeting-group-v1+combined";
    }
    return "meeting-group-v1";
}

} // namespace vellumo
