#include "mcp/MCPTools.h"

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/PipelineLog.h"
#include "mcp/MCPArguments.h"
#include "mcp/MCPToolError.h"
#include "queries/Queries.h"
#include "store/Store.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace vellumo::MCPTools {

namespace {

Json property(const char* type, const char* description = nullptr)
{
    Json schema = {{"type", type}};
    if (description) schema["description"] = description;
    return schema;
}

Json stringArrayProperty(const char* description)
{
    Json schema = property("array", description);
    schema["items"] = {{"type", "string"}};
    return schema;
}

Json enumProperty(std::vector<std::string> values, const char* description = nullptr)
{
    Json schema = property("string", description);
    schema["enum"] = std::move(values);
    return schema;
}

Json tool(const char* name, const char* description, Json properties, bool needsMeetingID)
{
    Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    if (needsMeetingID) schema["required"] = Json::array({"meeting_id"});
    return {{"name", name},
            {"description", description},
            {"inputSchema", std::move(schema)},
            {"annotations", {{"readOnlyHint", true}, {"openWorldHint", false}}}};
}

Json buildCatalog()
{
    Json tools = Json::array();
    tools.push_back(tool(
        "search_transcripts",
        "Search what people actually said, across every meeting. Returns matching transcript lines with the meeting, "
        "the speaker, and the millisecond offset into the recording. Matching is keyword-based and a multi-word search "
        "requires all words to appear in the same single line, so prefer one or two distinctive words over a phrase. "
        "`total_matches` reports how many lines matched in total; page with `offset` when it exceeds the number "
        "returned.",
        {{"text", property("string", "Words to look for. Omit to filter without searching.")},
         {"speaker_ids", stringArrayProperty("Speaker ids from list_people.")},
         {"meeting_ids", stringArrayProperty("Meeting ids from list_meetings.")},
         {"from", property("string", "ISO 8601 date-time. Inclusive, against the meeting's start.")},
         {"to", property("string", "ISO 8601 date-time. Inclusive.")},
         {"variant", enumProperty({"original", "corrected"}, "Which transcript to read. Defaults to original.")},
         {"order", enumProperty({"newest_first", "oldest_first", "best_match"},
                                "Defaults to newest_first. best_match needs text.")},
         {"limit", property("integer", "1\u2013200, default 50.")},
         {"offset", property("integer")}},
        false));
    // The meeting query also matches the original transcript's lines, so the text
    // filter is described as it works.
    tools.push_back(tool(
        "list_meetings",
        "List recorded meetings, newest first, with their participants and whether a summary exists. `text` matches "
        "meetings whose summary (prose, topics, decisions, action items, open questions) or original transcript "
        "contains all its words; use search_transcripts to see the lines that were said.",
        {{"text", property("string", "Words to look for in meeting summaries and transcripts.")},
         {"speaker_ids", stringArrayProperty("Only meetings these people attended.")},
         {"group", property("string",
                            "Only meetings filed under this group. Use list_meeting_groups for the accepted names.")},
         {"from", property("string")},
         {"to", property("string")},
         {"has_summary", property("boolean")},
         {"limit", property("integer", "1\u2013200, default 50.")},
         {"offset", property("integer")}},
        false));
    tools.push_back(tool("get_meeting",
                         "One meeting in full: when it ran, who was in it and for how long, and its summary with "
                         "topics, open questions and action items. `summary.is_stale` is true when the transcript "
                         "changed after the summary was written.",
                         {{"meeting_id", property("string")}}, true));
    tools.push_back(tool("get_transcript",
                         "A meeting's transcript in time order, speaker-tagged. Paged: `total_segments` reports the "
                         "whole meeting, and up to 500 segments come back per call.",
                         {{"meeting_id", property("string")},
                          {"variant", enumProperty({"original", "corrected"})},
                          {"limit", property("integer", "1\u2013500, default 500.")},
                          {"offset", property("integer")}},
                         true));
    tools.push_back(tool("list_people",
                         "Everyone Vellumo has identified across meetings, with how many meetings each appears in. "
                         "Use these ids to filter the other tools by speaker.",
                         Json::object(), false));
    tools.push_back(tool("list_meeting_groups",
                         "The groups meetings are filed under. Use these names to filter list_meetings by group.",
                         Json::object(), false));
    return tools;
}

// Case folded without a locale; diacritics stay distinct.
std::string folded(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.foldCase();
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// The first `count` user-perceived characters.
std::string firstCharacters(const std::string& text, int count)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(),
                                                                                               status));
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    if (U_FAILURE(status) || !characters) return text;
    characters->setText(unicode);
    int32_t end = 0;
    for (int i = 0; i < count; ++i) {
        int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

const std::string noMeeting1 = "no meeting with id '";
const std::string noMeeting2 = "'. Call list_meetings for valid ids";

} // namespace

const Json& catalog()
{
    static const Json tools = buildCatalog();
    return tools;
}

MCPToolResult encodeResult(const Json& payload) { return MCPToolResult{MCPPayload::encode(payload), false}; }

MCPToolResult errorResult(const std::string& message) { return MCPToolResult{message, true}; }

std::vector<std::string> resolveGroup(const Json* arguments, Store& store)
{
    std::optional<std::string> group = MCPArguments::string("group", arguments);
    if (!group) return {};
    const std::string name = trimmedWhitespace(*group);
    const std::string wanted = folded(name);
    if (!name.empty())
        for (const MeetingGroup& candidate : store.meetingGroups().get())
            if (folded(candidate.name) == wanted) return {candidate.id};
    throw MCPToolError("no group named \"" + name + "\". Call list_meeting_groups for the accepted names");
}

QueryBudget budget(std::stop_token stop, std::optional<std::chrono::steady_clock::time_point> until)
{
    return QueryBudget{queryTime, std::move(stop), until};
}

MCPPayload::MeetingList listMeetings(const Json* arguments, Store& store, const QueryBudget& limits)
{
    MeetingQuery query = MCPArguments::meetingQuery(arguments);
    query.budget = limits;
    // The list shows participants' names, whether there is a summary and its title.
    query.parts = MeetingQuery::Parts::listing;
    query.groupIDs = resolveGroup(arguments, store);
    MCPPayload::MeetingList list;
    for (const MeetingRecord& record : store.meetings(query).get())
        list.meetings.push_back(MCPPayload::Meeting::fromRecord(record));
    list.offset = query.offset;
    list.limit = query.limit;
    list.returned = static_cast<std::int64_t>(list.meetings.size());
    return list;
}

MCPPayload::MeetingDetail getMeeting(const Json* arguments, Store& store)
{
    const std::string id = MCPArguments::requiredString("meeting_id", arguments);
    std::optional<MeetingRecord> record = store.meeting(id).get();
    if (!record) throw MCPToolError(noMeeting1 + id + noMeeting2);
    return MCPPayload::MeetingDetail::fromRecord(*record);
}

Json listMeetingGroups(Store& store)
{
    Json groups = Json::array();
    for (const MeetingGroup& group : store.meetingGroups().get()) groups.push_back({{"id", group.id}, {"name", group.name}});
    return groups;
}

MCPPayload::PeopleList listPeople(Store& store)
{
    MCPPayload::PeopleList list;
    for (const Person& person : store.people().get()) {
        if (person.state == SpeakerState::ignored) continue;
        list.people.push_back(
            MCPPayload::Person{person.id, person.name, person.isSelf, person.meetingCount, person.speechSeconds});
    }
    return list;
}

MCPPayload::SearchResult searchTranscripts(const Json* arguments, Store& store, const QueryBudget& limits)
{
    TranscriptQuery query = MCPArguments::transcriptQuery(arguments, 50, 200);
    query.budget = limits;
    Store::UtterancePage page = store.utterancePage(query).get();
    MCPPayload::SearchResult result;
    for (const Utterance& utterance : page.lines) result.lines.push_back(MCPPayload::Line::fromUtterance(utterance));
    result.totalMatches = page.total;
    result.offset = query.offset;
    result.limit = query.limit;
    result.returned = static_cast<std::int64_t>(result.lines.size());
    return result;
}

MCPPayload::TranscriptPage getTranscript(const Json* arguments, Store& store, const QueryBudget& limits)
{
    const std::string id = MCPArguments::requiredString("meeting_id", arguments);
    // Every search argument is checked, though only variant and paging are used.
    const TranscriptQuery read = MCPArguments::transcriptQuery(arguments, 500, 500);
    TranscriptQuery query;
    query.meetingIDs = {id};
    query.variant = read.variant;
    query.order = Order::oldestFirst;
    query.limit = read.limit;
    query.offset = read.offset;
    query.budget = limits;
    Store::UtterancePage page = store.utterancePage(query).get();
    // An unknown meeting never has lines; only then is its existence worth a read.
    if (page.total == 0 && !store.meeting(id).get()) throw MCPToolError(noMeeting1 + id + noMeeting2);
    MCPPayload::TranscriptPage result;
    result.meetingID = id;
    result.variant = read.variant == Variant::corrected ? "corrected" : "original";
    for (const Utterance& utterance : page.lines) result.segments.push_back(MCPPayload::Line::fromUtterance(utterance));
    result.totalSegments = page.total;
    result.offset = query.offset;
    result.limit = query.limit;
    return result;
}

namespace {

// Logged, and answered with the error's type name only.
MCPToolResult failed(const std::string& name, const std::exception& error)
{
    const std::string tool = firstCharacters(name, 64);
    const std::string type = PipelineLog::errorTypeName(error);
    PipelineLog::logError(PipelineStage::mcp, PipelineSeverity::error, std::nullopt, error,
                          [&](const std::string& detail) { return "tool '" + tool + "' failed: " + detail; });
    return errorResult("the query failed (" + type + "). See Vellumo's log");
}

} // namespace

MCPToolResult call(const std::string& name, const Json* arguments, Store& store, std::stop_token stop,
                   std::optional<std::chrono::steady_clock::time_point> deadline)
{
    const QueryBudget limits = budget(std::move(stop), deadline);
    const std::string seconds = std::to_string(queryTime.count() / 1000);
    if (deadline && std::chrono::steady_clock::now() >= *deadline)
        return errorResult("the request's " + seconds +
                           " s ran out before this call could start (the server is busy, or calls before it in the "
                           "same batch took them); try again, one call at a time");
    try {
        if (name == "search_transcripts") return encodeResult(searchTranscripts(arguments, store, limits).json());
        if (name == "list_meetings") return encodeResult(listMeetings(arguments, store, limits).json());
        if (name == "get_meeting") return encodeResult(getMeeting(arguments, store).json());
        if (name == "get_transcript") return encodeResult(getTranscript(arguments, store, limits).json());
        if (name == "list_people") return encodeResult(listPeople(store).json());
        if (name == "list_meeting_groups") return encodeResult(listMeetingGroups(store));
        return errorResult("unknown tool '" + name + "'");
    } catch (const MCPToolError& error) {
        return errorResult(error.description());
    } catch (const SQLiteError& error) {
        if (!Queries::isInterruption(error)) return failed(name, error);
        // The client asked for too much at once; nobody needs a log record of it.
        return errorResult("the query took longer than " + seconds +
                           " s and was stopped; narrow it with rarer words, meeting_ids, speaker_ids or a date range");
    } catch (const std::exception& error) {
        return failed(name, error);
    }
}

} // namespace vellumo::MCPTools
