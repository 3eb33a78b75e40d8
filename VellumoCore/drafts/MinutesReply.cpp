/*
 * Converts minutes to and from the JSON form in which they are stored. Reading is strict: one
 * missing key or one malformed action rejects the whole record, so a caller never gets minutes
 * with items silently lost.
 */
#include "drafts/MinutesReply.h"

#include "drafts/DraftFile.h"
#include "foundation/Json.h"

namespace vellumo {

Json MinutesReply::json() const
{
    Json items = Json::array();
    for (const ActionItem& action : actions) {
        Json item = {{"text", action.text}};
        // An action without an owner gets no "owner" key at all, rather than a null.
        if (action.owner) item["owner"] = *action.owner;
        items.push_back(std::move(item));
    }
    return {{"headline", headline}, {"summary", summary}, {"decisions", decisions}, {"actions", std::move(items)},
            {"questions", questions}};
}

std::optional<MinutesReply> MinutesReply::fromJSON(const Json& json)
{
    if (!json.is_object()) return std::nullopt;
    auto headline = draftfile::text(json, "headline");
    auto summary = draftfile::text(json, "summary");
    auto decisions = draftfile::texts(json, "decisions");
    auto questions = draftfile::texts(json, "questions");
    auto actions = json.find("actions");
    if (!headline || !summary || !decisions || !questions || actions == json.end() || !actions->is_array())
        return std::nullopt;
    // The actions start empty in their place in the member order and are filled one by one below.
    MinutesReply reply{*headline, *summary, *decisions, {}, *questions};
    for (const Json& item : *actions) {
        if (!item.is_object()) return std::nullopt;
        auto text = draftfile::text(item, "text");
        auto owner = draftfile::optionalText(item, "owner");
        // A failed read of the owner rejects the record, whereas an action that simply has no
        // owner is kept.
        if (!text || !owner) return std::nullopt;
        reply.actions.push_back(ActionItem{*text, *owner});
    }
    return reply;
}

} // namespace vellumo
