#include "summaries/MeetingSummary.h"

#include "summaries/SummaryEdits.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"

#include <algorithm>
#include <system_error>

namespace vellumo {

std::vector<std::int64_t> MeetingSummary::validHighlights() const
{
    std::vector<std::int64_t> valid;
    if (!topics || topics->empty() || !highlights) return valid;
    const auto count = static_cast<std::int64_t>(topics->size());
    for (std::int64_t position : *highlights) {
        if (valid.size() == 5) break;
        if (position < 0 || position >= count) continue;
        if (std::find(valid.begin(), valid.end(), position) != valid.end()) continue;
        valid.push_back(position);
    }
    return valid;
}

MeetingSummary MeetingSummary::applyingEdits(const std::optional<SummaryEdits>& overlay) const
{
    if (!overlay || !overlay->matches(*this)) return *this;
    MeetingSummary shown = *this;
    if (overlay->summary) shown.summary = *overlay->summary;
    if (overlay->topics) {
        shown.topics = overlay->topics;
        // Highlights point into the topic list, so they travel with it.
        shown.highlights = overlay->highlights;
    }
    if (overlay->questions) shown.questions = overlay->questions;
    if (overlay->decisions) shown.decisions = overlay->decisions;
    if (overlay->actions) shown.actions = *overlay->actions;
    shown.speakerNames.reset();
    return shown;
}

namespace {

// Reads an optional member: absent or null gives nothing; another type fails the decode.
template <typename T, typename Read>
bool optionalMember(const Json& object, const char* key, std::optional<T>& out, Read read)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    auto value = read(*it);
    if (!value)
        return false;
    out = std::move(*value);
    return true;
}

std::optional<std::string> textOf(const Json& value)
{
    return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
}

std::optional<std::vector<std::string>> textsOf(const Json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const Json& item : value) {
        if (!item.is_string())
            return std::nullopt;
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

std::optional<std::vector<std::int64_t>> integersOf(const Json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::int64_t> numbers;
    for (const Json& item : value) {
        auto number = exactInteger(item);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

std::optional<std::int64_t> integerOf(const Json& value)
{
    auto number = exactInteger(value);
    return number ? std::optional<std::int64_t>(*number) : std::nullopt;
}

} // namespace

std::optional<MeetingSummary> MeetingSummary::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    MeetingSummary summary;
    for (auto [key, field] : {std::pair{"model", &summary.model}, std::pair{"task", &summary.task},
                              std::pair{"base_model", &summary.baseModel}, std::pair{"created_at", &summary.createdAt},
                              std::pair{"summary", &summary.summary}}) {
        auto value = json->find(key);
        if (value == json->end() || !value->is_string())
            return std::nullopt;
        *field = value->get<std::string>();
    }
    auto source = json->find("source");
    if (source == json->end() || !source->is_string())
        return std::nullopt;
    if (*source == "original")
        summary.source = Source::original;
    else if (*source == "corrected")
        summary.source = Source::corrected;
    else
        return std::nullopt;
    auto segments = json->find("source_segments");
    auto segmentCount = segments == json->end() ? std::nullopt : exactInteger(*segments);
    if (!segmentCount)
        return std::nullopt;
    summary.sourceSegments = *segmentCount;

    auto actions = json->find("actions");
    if (actions == json->end() || !actions->is_array())
        return std::nullopt;
    for (const Json& item : *actions) {
        if (!item.is_object())
            return std::nullopt;
        auto itemText = item.find("text");
        if (itemText == item.end() || !itemText->is_string())
            return std::nullopt;
        ActionItem action{itemText->get<std::string>(), std::nullopt};
        if (!optionalMember(item, "owner", action.owner, textOf))
            return std::nullopt;
        summary.actions.push_back(std::move(action));
    }
    std::optional<std::map<std::string, std::string>> names;
    bool ok = optionalMember(*json, "title", summary.title, textOf) && optionalMember(*json, "topics", summary.topics, textsOf)
        && optionalMember(*json, "questions", summary.questions, textsOf)
        && optionalMember(*json, "decisions", summary.decisions, textsOf)
        && optionalMember(*json, "highlights", summary.highlights, integersOf)
        && optionalMember(*json, "group_id", summary.groupID, textOf)
        && optionalMember(*json, "group_task", summary.groupTask, textOf)
        && optionalMember(*json, "chunks", summary.chunks, integerOf)
        && optionalMember(*json, "failed_chunks", summary.failedChunks, integerOf)
        && optionalMember(*json, "speaker_names", summary.speakerNames, [](const Json& value) {
               std::optional<std::map<std::string, std::string>> map;
               if (!value.is_object())
                   return map;
               map.emplace();
               for (const auto& [label, name] : value.items()) {
                   if (!name.is_string())
                       return std::optional<std::map<std::string, std::string>>{};
                   (*map)[label] = name.get<std::string>();
               }
               return map;
           });
    if (!ok)
        return std::nullopt;
    if (auto params = json->find("debug_params"); params != json->end() && !params->is_null()) {
        summary.debugParams = SummaryParameters::fromJson(*params);
        if (!summary.debugParams)
            return std::nullopt;
    }
    return summary;
}

namespace {

Json documentJson(const MeetingSummary& summary)
{
    Json document = {{"model", summary.model},
                     {"task", summary.task},
                     {"base_model", summary.baseModel},
                     {"source", std::string(summary.sourceName())},
                     {"source_segments", summary.sourceSegments},
                     {"created_at", summary.createdAt},
                     {"summary", summary.summary}};
    Json actions = Json::array();
    for (const ActionItem& action : summary.actions) {
        Json item = {{"text", action.text}};
        if (action.owner) item["owner"] = *action.owner;
        actions.push_back(std::move(item));
    }
    document["actions"] = std::move(actions);
    if (summary.title) document["title"] = *summary.title;
    if (summary.topics) document["topics"] = *summary.topics;
    if (summary.questions) document["questions"] = *summary.questions;
    if (summary.decisions) document["decisions"] = *summary.decisions;
    if (summary.highlights) document["highlights"] = *summary.highlights;
    if (summary.groupID) document["group_id"] = *summary.groupID;
    if (summary.groupTask) document["group_task"] = *summary.groupTask;
    if (summary.chunks) document["chunks"] = *summary.chunks;
    if (summary.failedChunks) document["failed_chunks"] = *summary.failedChunks;
    if (summary.debugParams) document["debug_params"] = summary.debugParams->toJson();
    if (summary.speakerNames) document["speaker_names"] = *summary.speakerNames;
    return document;
}

} // namespace

std::string MeetingSummary::encode() const { return prettyJson(documentJson(*this)); }

void MeetingSummary::write(const std::filesystem::path& folder) const
{
    std::string bytes = encode();
    if (std::error_code error = writeFolderFileAtomically(folder, fileName, bytes))
        throw std::system_error(error, "cannot write summary.json");
}

std::string MeetingSummary::identityDigest() const
{
    // FNV-1a over the canonical encoding: enough to tell two documents apart, no secret involved.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : compactJson(documentJson(*this))) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    static const char* digits = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = digits[hash & 0xf];
    return text;
}

} // namespace vellumo
