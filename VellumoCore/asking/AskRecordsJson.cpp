/*
 * Converts plans, filters, meetings, statistics and results to the history's JSON and back. Larger
 * records are built from the converters of the smaller ones: a plan holds a filter, which may hold
 * a date range, and a result holds lists of meetings, digests, rows or lines. A result is wrapped
 * in an object whose single case name tells the reader which alternative to rebuild. The readers
 * change their target only after the whole value has decoded, so a failure leaves it untouched.
 * Writer and reader of a type must agree on keys and on which of them may be absent.
 */
#include "asking/AskRecordsJson.h"

#include "foundation/Json.h"
#include "queries/RecordJson.h"

namespace vellumo {

using namespace std::string_literals;

namespace {

// Returns a reference into the given object, so that object must outlive its use.
const Json& requiredArray(const Json& object, const char* key)
{
    const Json& value = RecordJson::required(object, key);
    if (!value.is_array())
        RecordJson::fail("\""s + key + "\" is not an array");
    return value;
}

// Decodes the elements in order with the from_json overload for T, which has to be
// default-constructible. One bad element fails the whole list; none are skipped. An empty array
// gives an empty vector.
template <typename T>
std::vector<T> requiredList(const Json& object, const char* key)
{
    std::vector<T> items;
    for (const Json& item : requiredArray(object, key)) {
        T value;
        from_json(item, value);
        items.push_back(std::move(value));
    }
    return items;
}

template <typename T>
Json listJson(const std::vector<T>& items)
{
    // Starting from an explicit array makes an empty list come out as [] and not null, which
    // requiredArray would reject.
    Json array = Json::array();
    for (const T& item : items) {
        Json value;
        to_json(value, item);
        array.push_back(std::move(value));
    }
    return array;
}

std::optional<DateRange> optionalRange(const Json& object, const char* key)
{
    // Only absence gives nothing. A range that is present but malformed still fails in from_json,
    // so damaged data is not mistaken for an unbounded filter.
    const Json* value = RecordJson::optionalMember(object, key);
    if (!value)
        return std::nullopt;
    DateRange range;
    from_json(*value, range);
    return range;
}

} // namespace

// The returned pointer refers to a member inside the given object, so it is valid only while that
// object lives and is not modified. The name is a copy.
std::pair<std::string, const Json*> askSingleCase(const Json& object, std::initializer_list<std::string_view> cases)
{
    if (!object.is_object())
        RecordJson::fail("expected an object");
    std::pair<std::string, const Json*> found{{}, nullptr};
    int count = 0;
    for (std::string_view name : cases) {
        auto it = object.find(std::string(name));
        if (it == object.end())
            continue;
        // Counting continues after the first hit so that ambiguity is noticed. With "meetings" and
        // "digest" both present the count is 2 and the object is refused; with "meetings" and an
        // unlisted key it is 1 and accepted.
        ++count;
        found = {std::string(name), &*it};
    }
    // This also keeps the initial null pointer from reaching a caller, since a count of 0 fails.
    // Callers dereference the pointer without a check.
    if (count != 1)
        RecordJson::fail("Invalid number of keys found, expected one.");
    return found;
}

Json askCase(std::string_view name, Json payload)
{
    Json object = Json::object();
    object[std::string(name)] = std::move(payload);
    return object;
}

void to_json(Json& json, const DateRange& range)
{
    // The position carries the meaning: lower bound first, then upper. The reader depends on this
    // order.
    json = Json::array({RecordJson::dateJson(range.lowerBound), RecordJson::dateJson(range.upperBound)});
}

void from_json(const Json& json, DateRange& range)
{
    if (!json.is_array() || json.size() != 2)
        RecordJson::fail("a date range is not an array of two dates");
    // requiredDate looks a date up by key, so the two elements are given temporary names. A bad
    // date is therefore handled by the same code as the dates of other records.
    Json pair = {{"lower", json[0]}, {"upper", json[1]}};
    range = {RecordJson::requiredDate(pair, "lower"), RecordJson::requiredDate(pair, "upper")};
}

void to_json(Json& json, const AskFilter& filter)
{
    json = Json::object();
    // The four lists are written even when empty, because the reader requires their keys. Only the
    // date range may be missing.
    json["text"] = filter.text;
    json["speakerIDs"] = filter.speakerIDs;
    json["meetingIDs"] = filter.meetingIDs;
    json["seriesNames"] = filter.seriesNames;
    if (filter.dateRange)
        to_json(json["dateRange"], *filter.dateRange);
}

void from_json(const Json& json, AskFilter& filter)
{
    AskFilter out;
    out.text = RecordJson::requiredTexts(json, "text");
    out.speakerIDs = RecordJson::requiredTexts(json, "speakerIDs");
    out.meetingIDs = RecordJson::requiredTexts(json, "meetingIDs");
    out.seriesNames = RecordJson::requiredTexts(json, "seriesNames");
    out.dateRange = optionalRange(json, "dateRange");
    filter = std::move(out);
}

void to_json(Json& json, const AskPlan& plan)
{
    json = Json::object();
    json["intent"] = std::string(askIntentText(plan.intent));
    // Indexing creates the "filter" member as null, and the filter's writer then replaces it in
    // place. The same pattern is used for other nested records here.
    to_json(json["filter"], plan.filter);
}

void from_json(const Json& json, AskPlan& plan)
{
    const std::string intent = RecordJson::requiredText(json, "intent");
    // The intent is stored by name, so a name that askIntentFromText does not know fails the whole
    // plan, with the offending text in the message.
    auto parsed = askIntentFromText(intent);
    if (!parsed)
        RecordJson::fail("unknown intent \"" + intent + "\"");
    AskPlan out;
    out.intent = *parsed;
    from_json(RecordJson::required(json, "filter"), out.filter);
    plan = std::move(out);
}

void to_json(Json& json, const MeetingBrief& brief)
{
    json = Json::object();
    json["id"] = brief.id;
    json["folder"] = brief.folder;
    // Title and group are the optional fields of a brief. The reader must go on treating them as
    // optional, or briefs written without them would no longer load.
    RecordJson::putOptional(json, "title", brief.title);
    RecordJson::putOptional(json, "group", brief.group);
    json["startedAt"] = RecordJson::dateJson(brief.startedAt);
    json["durationSeconds"] = brief.durationSeconds;
    json["participants"] = brief.participants;
    json["hasSummary"] = brief.hasSummary;
}

void from_json(const Json& json, MeetingBrief& brief)
{
    MeetingBrief out;
    out.id = RecordJson::requiredText(json, "id");
    out.folder = RecordJson::requiredText(json, "folder");
    out.title = RecordJson::optionalText(json, "title");
    out.group = RecordJson::optionalText(json, "group");
    out.startedAt = RecordJson::requiredDate(json, "startedAt");
    out.durationSeconds = RecordJson::integerValue(RecordJson::required(json, "durationSeconds"), "durationSeconds");
    out.participants = RecordJson::requiredTexts(json, "participants");
    out.hasSummary = RecordJson::requiredBool(json, "hasSummary");
    brief = std::move(out);
}

void to_json(Json& json, const MeetingDigest& digest)
{
    json = Json::object();
    to_json(json["meeting"], digest.meeting);
    if (digest.summary)
        json["summary"] = *digest.summary;
}

void from_json(const Json& json, MeetingDigest& digest)
{
    MeetingDigest out;
    from_json(RecordJson::required(json, "meeting"), out.meeting);
    // Without a summary the digest still decodes and holds only its meeting. When one is present,
    // SummaryRecord's own conversion reads it, and a failure there fails the digest.
    if (const Json* summary = RecordJson::optionalMember(json, "summary"))
        out.summary = summary->get<SummaryRecord>();
    digest = std::move(out);
}

void to_json(Json& json, const ActionRow& row)
{
    json = Json::object();
    json["id"] = row.id;
    json["text"] = row.text;
    RecordJson::putOptional(json, "owner", row.owner);
    to_json(json["meeting"], row.meeting);
}

void from_json(const Json& json, ActionRow& row)
{
    ActionRow out;
    out.id = RecordJson::integerValue(RecordJson::required(json, "id"), "id");
    out.text = RecordJson::requiredText(json, "text");
    out.owner = RecordJson::optionalText(json, "owner");
    // The row carries a full brief of its meeting, not just an id, so it can be read back without
    // looking the meeting up.
    from_json(RecordJson::required(json, "meeting"), out.meeting);
    row = std::move(out);
}

void to_json(Json& json, const AskStats::Person& person)
{
    json = {{"id", person.id}, {"name", person.name}, {"meetings", person.meetings}, {"seconds", person.seconds}};
}

void from_json(const Json& json, AskStats::Person& person)
{
    AskStats::Person out;
    out.id = RecordJson::requiredText(json, "id");
    out.name = RecordJson::requiredText(json, "name");
    out.meetings = RecordJson::integerValue(RecordJson::required(json, "meetings"), "meetings");
    out.seconds = RecordJson::integerValue(RecordJson::required(json, "seconds"), "seconds");
    person = std::move(out);
}

void to_json(Json& json, const AskStats& stats)
{
    json = Json::object();
    json["meetings"] = stats.meetings;
    json["totalSeconds"] = stats.totalSeconds;
    // The range is left out when the statistics have none, matching optionalRange in the reader.
    if (stats.range)
        to_json(json["range"], *stats.range);
    json["people"] = listJson(stats.people);
}

void from_json(const Json& json, AskStats& stats)
{
    AskStats out;
    out.meetings = RecordJson::integerValue(RecordJson::required(json, "meetings"), "meetings");
    out.totalSeconds = RecordJson::integerValue(RecordJson::required(json, "totalSeconds"), "totalSeconds");
    out.range = optionalRange(json, "range");
    out.people = requiredList<AskStats::Person>(json, "people");
    stats = std::move(out);
}

// Tries the alternatives in turn and writes the one held. Meetings, digests and actions put their
// list under "_0", while utterances and transcripts use "lines". Two meetings out of 9 become
// {"meetings": {"_0": [a, b], "total": 9}}. These keys differ by case, so the reader has to be
// changed together with this chain.
void to_json(Json& json, const AskResult& result)
{
    if (auto c = result.as<AskResult::Meetings>())
        json = askCase("meetings", {{"_0", listJson(c->briefs)}, {"total", c->total}});
    else if (auto c = result.as<AskResult::Digest>())
        json = askCase("digest", {{"_0", listJson(c->digests)}, {"total", c->total}});
    else if (auto c = result.as<AskResult::Utterances>())
        json = askCase("utterances", {{"lines", c->lines}, {"total", c->total}});
    else if (auto c = result.as<AskResult::Actions>())
        json = askCase("actions", {{"_0", listJson(c->rows)}, {"total", c->total}});
    else if (auto c = result.as<AskResult::Stats>()) {
        Json stats;
        to_json(stats, c->stats);
        json = askCase("stats", {{"_0", std::move(stats)}});
    } else if (auto c = result.as<AskResult::Transcript>()) {
        // Built member by member because the summary may be absent. Here "_0" holds the meeting,
        // not a list.
        Json inner = Json::object();
        to_json(inner["_0"], c->meeting);
        if (c->summary)
            inner["summary"] = *c->summary;
        inner["lines"] = c->lines;
        inner["total"] = c->total;
        json = askCase("transcript", std::move(inner));
    }
}

void from_json(const Json& json, AskResult& result)
{
    auto [name, inner] = askSingleCase(json, {"meetings", "digest", "utterances", "actions", "stats", "transcript"});
    const Json& payload = *inner;
    // Called only in the branches whose payload has a total; the statistics case has none at this
    // level, and calling it there would fail.
    auto total = [&payload] { return RecordJson::integerValue(RecordJson::required(payload, "total"), "total"); };
    if (name == "meetings") {
        result = AskResult::Meetings{requiredList<MeetingBrief>(payload, "_0"), total()};
    } else if (name == "digest") {
        result = AskResult::Digest{requiredList<MeetingDigest>(payload, "_0"), total()};
    } else if (name == "utterances") {
        result = AskResult::Utterances{requiredList<Utterance>(payload, "lines"), total()};
    } else if (name == "actions") {
        result = AskResult::Actions{requiredList<ActionRow>(payload, "_0"), total()};
    } else if (name == "stats") {
        AskStats stats;
        from_json(RecordJson::required(payload, "_0"), stats);
        result = AskResult::Stats{std::move(stats)};
    } else {
        AskResult::Transcript transcript;
        from_json(RecordJson::required(payload, "_0"), transcript.meeting);
        if (const Json* summary = RecordJson::optionalMember(payload, "summary"))
            transcript.summary = summary->get<SummaryRecord>();
        transcript.lines = requiredList<Utterance>(payload, "lines");
        transcript.total = total();
        result = std::move(transcript);
    }
}

} // namespace vellumo
