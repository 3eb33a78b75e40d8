#include "mcp/MCPPayload.h"

#include "foundation/Iso8601.h"
#include "foundation/Json.h"

namespace vellumo::MCPPayload {

namespace {

// Left out when absent.
template <typename T>
void putOptional(Json& object, const char* key, const std::optional<T>& value)
{
    if (value) object[key] = *value;
}

// Written as null when absent.
template <typename T>
Json orNull(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

template <typename T>
Json jsonArray(const std::vector<T>& items)
{
    Json array = Json::array();
    for (const auto& item : items) array.push_back(item.json());
    return array;
}

std::optional<std::string> meetingTitle(const MeetingRecord& record)
{
    if (record.title) return record.title;
    if (record.summary) return record.summary->title;
    return std::nullopt;
}

} // namespace

std::string encode(const Json& payload) { return compactJson(payload); }

std::string date(SystemTime time) { return Iso8601::format(time); }

Line Line::fromUtterance(const Utterance& utterance)
{
    return Line{utterance.meetingID, utterance.meetingFolder, utterance.meetingTitle, date(utterance.startedAt),
                utterance.label,     utterance.speakerID,     utterance.speakerName,  utterance.startMs,
                utterance.endMs,     utterance.text,          utterance.snippet};
}

Json Line::json() const
{
    Json object = {{"meeting_id", meetingID}, {"meeting_folder", meetingFolder},
                   {"meeting_started_at", meetingStartedAt}, {"label", label},
                   {"start_ms", startMs}, {"end_ms", endMs}, {"text", text}};
    putOptional(object, "meeting_title", meetingTitle);
    putOptional(object, "speaker_id", speakerID);
    putOptional(object, "speaker_name", speakerName);
    putOptional(object, "snippet", snippet);
    return object;
}

Json SearchResult::json() const
{
    return {{"lines", jsonArray(lines)}, {"total_matches", totalMatches}, {"offset", offset},
            {"limit", limit}, {"returned", returned}};
}

Json Participant::json() const
{
    Json object = {{"label", label}, {"track", track}, {"speech_seconds", speechSeconds}};
    putOptional(object, "speaker_id", speakerID);
    putOptional(object, "speaker_name", speakerName);
    putOptional(object, "method", method);
    putOptional(object, "match_score", matchScore);
    return object;
}

Json Action::json() const
{
    Json object = {{"text", text}};
    putOptional(object, "owner", owner);
    return object;
}

Json Summary::json() const
{
    Json object = {{"text", text},     {"topics", topics},   {"open_questions", openQuestions},
                   {"action_items", jsonArray(actionItems)}, {"model", model},
                   {"source", source}, {"created_at", createdAt}, {"is_stale", isStale}};
    putOptional(object, "title", title);
    return object;
}

Meeting Meeting::fromRecord(const MeetingRecord& record)
{
    Meeting meeting;
    meeting.id = record.id;
    meeting.folder = record.folder;
    meeting.title = meetingTitle(record);
    meeting.group = record.groupName;
    meeting.startedAt = date(record.startedAt);
    meeting.durationSeconds = record.durationSeconds;
    meeting.status = record.status;
    for (const auto& participant : record.participants)
        if (participant.speakerName) meeting.participants.push_back(*participant.speakerName);
    meeting.hasSummary = record.summary.has_value();
    return meeting;
}

Json Meeting::json() const
{
    Json object = {{"id", id}, {"folder", folder}, {"started_at", startedAt}, {"duration_seconds", durationSeconds},
                   {"status", status}, {"participants", participants}, {"has_summary", hasSummary}};
    putOptional(object, "title", title);
    putOptional(object, "group", group);
    return object;
}

MeetingDetail MeetingDetail::fromRecord(const MeetingRecord& record)
{
    MeetingDetail detail;
    detail.id = record.id;
    detail.folder = record.folder;
    detail.title = meetingTitle(record);
    detail.group = record.groupName;
    detail.startedAt = date(record.startedAt);
    detail.durationSeconds = record.durationSeconds;
    detail.status = record.status;
    for (const auto& p : record.participants)
        detail.participants.push_back(
            Participant{p.label, p.track, p.speakerID, p.speakerName, p.method, p.matchScore, p.speechSeconds});
    if (const auto& s = record.summary) {
        Summary summary;
        summary.title = s->title;
        summary.text = s->text;
        summary.topics = s->topics;
        summary.openQuestions = s->questions;
        for (const auto& action : s->actions) summary.actionItems.push_back(Action{action.text, action.owner});
        summary.model = s->model;
        summary.source = s->source == Variant::corrected ? "corrected" : "original";
        summary.createdAt = date(s->createdAt);
        summary.isStale = s->isStale;
        detail.summary = std::move(summary);
    }
    return detail;
}

Json MeetingDetail::json() const
{
    return {{"id", id},
            {"folder", folder},
            {"title", orNull(title)},
            {"group", orNull(group)},
            {"started_at", startedAt},
            {"duration_seconds", durationSeconds},
            {"status", status},
            {"participants", jsonArray(participants)},
            {"summary", summary ? summary->json() : Json(nullptr)}};
}

Json MeetingList::json() const
{
    return {{"meetings", jsonArray(meetings)}, {"offset", offset}, {"limit", limit}, {"returned", returned}};
}

Json TranscriptPage::json() const
{
    return {{"meeting_id", meetingID}, {"variant", variant},   {"segments", jsonArray(segments)},
            {"total_segments", totalSegments}, {"offset", offset}, {"limit", limit}};
}

Json Person::json() const
{
    return {{"id", id}, {"name", name}, {"is_self", isSelf}, {"meeting_count", meetingCount},
            {"speech_seconds", speechSeconds}};
}

Json PeopleList::json() const { return {{"people", jsonArray(people)}}; }

} // namespace vellumo::MCPPayload
