#include "queries/QueryRecords.h"

#include "foundation/Json.h"
#include "queries/Queries.h"
#include "queries/RecordJson.h"
#include "database/Row.h"

#include <cmath>
#include <limits>

namespace vellumo {

std::string_view variantText(Variant variant)
{
    return variant == Variant::corrected ? "corrected" : "original";
}

std::optional<Variant> variantFromText(std::string_view text)
{
    for (Variant variant : allVariants)
        if (variantText(variant) == text)
            return variant;
    return std::nullopt;
}

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

// The widest span of seconds the clock's nanosecond ticks can hold; beyond it
// a stray value in the index is pinned rather than overflowing.
constexpr std::int64_t maxSeconds = std::numeric_limits<SystemTime::rep>::max() / SystemTime::period::den - 1;

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceDateSeconds = 978307200;

} // namespace

SystemTime dateFromSeconds(std::int64_t value)
{
    if (value > maxSeconds)
        value = maxSeconds;
    if (value < -maxSeconds)
        value = -maxSeconds;
    return SystemTime{duration_cast<SystemTime::duration>(seconds{value})};
}

std::int64_t wholeSeconds(SystemTime date)
{
    // duration_cast truncates toward zero, also before 1970.
    return duration_cast<seconds>(date.time_since_epoch()).count();
}

Utterance Utterance::initFromRow(const Row& row)
{
    Utterance u;
    u.meetingID = row.string("meeting_id").value_or("");
    u.meetingFolder = row.string("folder").value_or("");
    u.meetingTitle = row.string("title");
    u.startedAt = dateFromSeconds(row.int64("started_at").value_or(0));
    u.label = row.string("label").value_or("");
    u.speakerID = row.string("speaker_id");
    u.speakerName = row.string("speaker_name");
    u.startMs = row.int64("start_ms").value_or(0);
    u.endMs = row.int64("end_ms").value_or(0);
    u.text = row.string("text").value_or("");
    u.snippet = row.string("snippet");
    return u;
}

Participant Participant::initFromRow(const Row& row)
{
    Participant p;
    p.label = row.string("label").value_or("");
    p.track = row.string("track").value_or("system");
    p.speakerID = row.string("speaker_id");
    p.speakerName = row.string("speaker_name");
    p.method = row.string("method");
    p.matchScore = row.real("match_score");
    p.speechSeconds = row.real("speech_seconds").value_or(0);
    return p;
}

MeetingRecord MeetingRecord::initFromRow(const Row& row, Connection& connection)
{
    MeetingRecord m = initFromColumns(row);
    m.participants = Queries::participants(m.id, connection);
    m.summary = Queries::summary(m.id, connection);
    return m;
}

MeetingRecord MeetingRecord::initFromColumns(const Row& row)
{
    MeetingRecord m;
    m.id = row.string("id").value_or("");
    m.folder = row.string("folder").value_or("");
    m.title = row.string("title");
    m.startedAt = dateFromSeconds(row.int64("started_at").value_or(0));
    m.durationSeconds = row.int64("duration_seconds").value_or(0);
    m.status = row.string("status").value_or("pending");
    m.groupID = row.string("group_id");
    m.groupName = row.string("group_name");
    return m;
}

// JSON ----------------------------------------------------------------------

namespace RecordJson {

[[noreturn]] void fail(const std::string& message)
{
    throw RecordDecodingError(message);
}

const Json& required(const Json& object, const char* key)
{
    if (!object.is_object())
        fail("expected an object");
    auto it = object.find(key);
    if (it == object.end())
        fail(std::string("missing key \"") + key + "\"");
    return *it;
}

// Absent when missing or null.
const Json* optionalMember(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string textValue(const Json& value, const char* key)
{
    if (!value.is_string())
        fail(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

std::int64_t integerValue(const Json& value, const char* key)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    fail(std::string("\"") + key + "\" is not an integer");
}

std::optional<std::string> optionalText(const Json& object, const char* key)
{
    const Json* value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    return textValue(*value, key);
}

std::string requiredText(const Json& object, const char* key)
{
    return textValue(required(object, key), key);
}

std::vector<std::string> requiredTexts(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    if (!value.is_array())
        fail(std::string("\"") + key + "\" is not an array");
    std::vector<std::string> texts;
    for (const Json& item : value)
        texts.push_back(textValue(item, key));
    return texts;
}

Json dateJson(SystemTime date)
{
    double sinceEpoch = std::chrono::duration<double>(date.time_since_epoch()).count();
    return sinceEpoch - referenceDateSeconds;
}

SystemTime requiredDate(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    if (!value.is_number())
        fail(std::string("\"") + key + "\" is not a date");
    double sinceEpoch = value.get<double>() + referenceDateSeconds;
    if (!std::isfinite(sinceEpoch) || std::fabs(sinceEpoch) > static_cast<double>(maxSeconds))
        fail(std::string("\"") + key + "\" is out of range");
    // A double holds these seconds to about a microsecond: round there, so a written
    // time reads back as itself instead of a nanosecond short.
    return SystemTime{std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(sinceEpoch))};
}

void putOptional(Json& object, const char* key, const std::optional<std::string>& value)
{
    if (value)
        object[key] = *value;
}

Json actionJson(const ActionItem& item)
{
    Json object = Json::object();
    object["text"] = item.text;
    putOptional(object, "owner", item.owner);
    return object;
}

bool requiredBool(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    if (!value.is_boolean())
        fail(std::string("\"") + key + "\" is not a boolean");
    return value.get<bool>();
}

ActionItem actionFromJson(const Json& object)
{
    ActionItem item;
    item.text = requiredText(object, "text");
    item.owner = optionalText(object, "owner");
    return item;
}

} // namespace RecordJson

void to_json(Json& json, Variant variant)
{
    json = std::string(variantText(variant));
}

void from_json(const Json& json, Variant& variant)
{
    if (!json.is_string())
        RecordJson::fail("a variant is not a string");
    auto parsed = variantFromText(json.get<std::string>());
    if (!parsed)
        RecordJson::fail("unknown variant \"" + json.get<std::string>() + "\"");
    variant = *parsed;
}

void to_json(Json& json, const Utterance& u)
{
    json = Json::object();
    json["meetingID"] = u.meetingID;
    json["meetingFolder"] = u.meetingFolder;
    RecordJson::putOptional(json, "meetingTitle", u.meetingTitle);
    json["startedAt"] = RecordJson::dateJson(u.startedAt);
    json["label"] = u.label;
    RecordJson::putOptional(json, "speakerID", u.speakerID);
    RecordJson::putOptional(json, "speakerName", u.speakerName);
    json["startMs"] = u.startMs;
    json["endMs"] = u.endMs;
    json["text"] = u.text;
    RecordJson::putOptional(json, "snippet", u.snippet);
}

void from_json(const Json& json, Utterance& u)
{
    Utterance out;
    out.meetingID = RecordJson::requiredText(json, "meetingID");
    out.meetingFolder = RecordJson::requiredText(json, "meetingFolder");
    out.meetingTitle = RecordJson::optionalText(json, "meetingTitle");
    out.startedAt = RecordJson::requiredDate(json, "startedAt");
    out.label = RecordJson::requiredText(json, "label");
    out.speakerID = RecordJson::optionalText(json, "speakerID");
    out.speakerName = RecordJson::optionalText(json, "speakerName");
    out.startMs = RecordJson::integerValue(RecordJson::required(json, "startMs"), "startMs");
    out.endMs = RecordJson::integerValue(RecordJson::required(json, "endMs"), "endMs");
    out.text = RecordJson::requiredText(json, "text");
    out.snippet = RecordJson::optionalText(json, "snippet");
    u = std::move(out);
}

void to_json(Json& json, const SummaryRecord& s)
{
    json = Json::object();
    RecordJson::putOptional(json, "title", s.title);
    json["text"] = s.text;
    json["topics"] = s.topics;
    json["questions"] = s.questions;
    json["decisions"] = s.decisions;
    json["model"] = s.model;
    json["source"] = s.source;
    json["createdAt"] = RecordJson::dateJson(s.createdAt);
    json["sourceSegments"] = s.sourceSegments;
    json["isStale"] = s.isStale;
    Json actions = Json::array();
    for (const ActionItem& item : s.actions)
        actions.push_back(RecordJson::actionJson(item));
    json["actions"] = std::move(actions);
}

void from_json(const Json& json, SummaryRecord& s)
{
    SummaryRecord out;
    out.title = RecordJson::optionalText(json, "title");
    out.text = RecordJson::requiredText(json, "text");
    out.topics = RecordJson::requiredTexts(json, "topics");
    out.questions = RecordJson::requiredTexts(json, "questions");
    out.decisions = RecordJson::requiredTexts(json, "decisions");
    out.model = RecordJson::requiredText(json, "model");
    from_json(RecordJson::required(json, "source"), out.source);
    out.createdAt = RecordJson::requiredDate(json, "createdAt");
    out.sourceSegments = RecordJson::integerValue(RecordJson::required(json, "sourceSegments"), "sourceSegments");
    out.isStale = RecordJson::requiredBool(json, "isStale");
    const Json& actions = RecordJson::required(json, "actions");
    if (!actions.is_array())
        RecordJson::fail("\"actions\" is not an array");
    for (const Json& item : actions)
        out.actions.push_back(RecordJson::actionFromJson(item));
    s = std::move(out);
}

} // namespace vellumo
