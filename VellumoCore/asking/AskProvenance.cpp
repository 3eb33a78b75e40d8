/*
 * Turns the facts about how an answer's records were found into a localised line, and into JSON
 * that can be read back. The values come together in make, which clamps two of the counts; lines
 * then picks the facts worth telling and joins them. The widening names are shared by both JSON
 * directions, so a name that is written can be looked up again on reading.
 */
#include "asking/AskProvenance.h"

#include "foundation/Json.h"
#include "queries/RecordJson.h"

#include "asking/AskText.h"

#include "Strings.h"

#include <algorithm>
#include <vector>

namespace vellumo {

// These names are the stored form, so changing one makes files already written with it unreadable.
// A new enumerator needs a case here and an entry in allAskWidenings: without the case it is
// written as "none", and without the entry its name is not recognised on reading.
std::string_view askWideningText(AskWidening widening)
{
    switch (widening) {
    case AskWidening::none: return "none";
    case AskWidening::replanned: return "replanned";
    case AskWidening::droppedText: return "droppedText";
    case AskWidening::wholeMeeting: return "wholeMeeting";
    case AskWidening::semanticOnly: return "semanticOnly";
    case AskWidening::recent: return "recent";
    }
    return "none";
}

std::optional<AskWidening> askWideningFromText(std::string_view text)
{
    // Searching through askWideningText keeps a single table of names for both directions. The
    // match is exact, including case, so "Recent" finds nothing.
    for (AskWidening widening : allAskWidenings)
        if (askWideningText(widening) == text)
            return widening;
    return std::nullopt;
}

bool isLadderWidening(AskWidening widening)
{
    return widening != AskWidening::none && widening != AskWidening::replanned;
}

AskProvenance AskProvenance::make(std::int64_t read, std::int64_t returned, std::int64_t total,
                                  std::optional<std::int64_t> seriesTrimmedFrom, std::int64_t unsummarised, bool replanned,
                                  bool matchedOnTopic, AskWidening widened)
{
    // Both limits use the arguments as given. With read 12, returned 10 and total 7, the result
    // holds read 10, returned 7 and total 7.
    return AskProvenance{std::min(read, returned), std::min(returned, total), total, seriesTrimmedFrom, unsummarised,
                         replanned, matchedOnTopic, widened};
}

std::optional<std::string> AskProvenance::lines(AskIntent intent) const
{
    // The parts keep a fixed order: widening, trimmed series, read count, meetings without a
    // summary, replan. matchedOnTopic adds no part.
    std::vector<std::string> parts;
    switch (widened) {
    case AskWidening::droppedText:
        parts.push_back(Strings::localized("ask.provenance.droppedText", "Ask dropped an unmatched phrase before searching again."));
        break;
    case AskWidening::wholeMeeting:
        parts.push_back(Strings::localized("ask.provenance.wholeMeeting", "Ask widened an exact search to the whole meeting."));
        break;
    case AskWidening::semanticOnly:
        parts.push_back(Strings::localized("ask.provenance.allMeetings", "Ask widened a search to every meeting and speaker."));
        break;
    case AskWidening::recent:
        parts.push_back(Strings::localized("ask.provenance.recent", "Ask widened a search to meetings from the requested period."));
        break;
    // A replan is reported from the replanned flag further down, so this value adds nothing here.
    case AskWidening::none:
    case AskWidening::replanned:
        break;
    }
    if (seriesTrimmedFrom)
        parts.push_back(Strings::format("ask.provenance.seriesTrimmed", "Ask read the most recent subset of a recurring series.",
                                        {returned, *seriesTrimmedFrom}));
    // The count appears only when some matching records were left unread: read 5 of total 12
    // passes 5 and 12, while 12 of 12 adds no part. Utterances also pass a localised name for the
    // record type, which is why they use their own string key.
    if (read < total) {
        if (intent == AskIntent::utterances)
            parts.push_back(Strings::format(
                "ask.provenance.readNamed", "How many records Ask read, the total, then their type.",
                {read, total, Strings::localized("ask.provenance.matchingLines", "Record type in an Ask provenance line.")}));
        else
            parts.push_back(Strings::format("ask.provenance.read", "How many records Ask read out of the total.", {read, total}));
    }
    if (unsummarised > 0)
        parts.push_back(Strings::plural("ask.provenance.unsummarised", "How many retrieved meetings have no summary yet.", unsummarised));
    if (replanned)
        parts.push_back(Strings::localized("ask.provenance.replanned", "Ask searched again with a different filter."));
    if (parts.empty())
        return std::nullopt;
    return askJoined(parts, " \u00B7 ");
}

void to_json(Json& json, AskWidening widening)
{
    json = std::string(askWideningText(widening));
}

void from_json(const Json& json, AskWidening& widening)
{
    // A value that is not a string takes the same failure path as an unknown name. The dereference
    // below relies on fail throwing and not returning.
    auto parsed = json.is_string() ? askWideningFromText(json.get<std::string>()) : std::nullopt;
    if (!parsed)
        RecordJson::fail("unknown widening");
    widening = *parsed;
}

void to_json(Json& json, const AskProvenance& p)
{
    json = Json::object();
    json["read"] = p.read;
    json["returned"] = p.returned;
    json["total"] = p.total;
    // An absent value leaves the key out, which the reader accepts. The other keys are written
    // every time because the reader requires them.
    if (p.seriesTrimmedFrom)
        json["seriesTrimmedFrom"] = *p.seriesTrimmedFrom;
    json["unsummarised"] = p.unsummarised;
    json["replanned"] = p.replanned;
    json["matchedOnTopic"] = p.matchedOnTopic;
    json["widened"] = std::string(askWideningText(p.widened));
}

void from_json(const Json& json, AskProvenance& p)
{
    auto integer = [&json](const char* key) { return RecordJson::integerValue(RecordJson::required(json, key), key); };
    // Decoding fills a local and moves it over at the end, so a missing or wrong field leaves the
    // caller's object as it was.
    AskProvenance out;
    out.read = integer("read");
    out.returned = integer("returned");
    out.total = integer("total");
    if (const Json* trimmed = RecordJson::optionalMember(json, "seriesTrimmedFrom"))
        out.seriesTrimmedFrom = RecordJson::integerValue(*trimmed, "seriesTrimmedFrom");
    out.unsummarised = integer("unsummarised");
    out.replanned = RecordJson::requiredBool(json, "replanned");
    out.matchedOnTopic = RecordJson::requiredBool(json, "matchedOnTopic");
    from_json(RecordJson::required(json, "widened"), out.widened);
    p = std::move(out);
}

} // namespace vellumo
