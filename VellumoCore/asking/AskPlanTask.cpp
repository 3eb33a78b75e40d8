/*
 * Builds the text that asks a model for a search plan, and turns the model's reply into a checked
 * plan. On the way out, the prompt joins a listing of the people, series and meetings with earlier
 * turns, the question and any feedback on a rejected plan. On the way back, the reply's JSON is
 * read key by key, filter values are tested against the context, series become meeting ids and
 * dates become a range. Both directions need the same context, because ids shown in the prompt are
 * looked up again when parsing. Errors leave as exceptions, so a plan is returned only when the
 * whole reply was accepted.
 */
#include "asking/AskPlanTask.h"

#include "asking/AskDayFormat.h"
#include "asking/AskPeriod.h"
#include "asking/AskReplyError.h"
#include "asking/AskText.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "language/LanguageReply.h"
#include "language/SummaryReplyError.h"
#include "library/Calendar.h"

#include <algorithm>
#include <array>

namespace vellumo {

namespace {

std::string_view cadenceWord(MeetingSeries::Cadence cadence)
{
    switch (cadence) {
    case MeetingSeries::Cadence::once: return "once";
    case MeetingSeries::Cadence::daily: return "daily";
    case MeetingSeries::Cadence::weekly: return "weekly";
    case MeetingSeries::Cadence::biweekly: return "every two weeks";
    case MeetingSeries::Cadence::monthly: return "monthly";
    case MeetingSeries::Cadence::irregular: return "irregularly";
    }
    // Reached only by a value outside the listed enumerators; without it such a value would run
    // off the end of the function, which is undefined.
    return "irregularly";
}

// The key's text trimmed; nothing when missing, not text or empty.
std::optional<std::string> optionalReplyText(const Json& object, const char* key)
{
    auto it = object.find(key);
    // A value of the wrong type counts as missing, not as an error, so a numeric "period" is
    // simply ignored.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    std::string text = trimmedWhitespace(it->get_ref<const std::string&>());
    if (text.empty())
        return std::nullopt;
    return text;
}

// Trimmed, without empties and repeats, in order.
std::vector<std::string> distinctTrimmed(const std::vector<std::string>& values)
{
    std::vector<std::string> out;
    for (const std::string& value : values) {
        std::string text = trimmedWhitespace(value);
        // Compared after trimming but with case kept: " budget" and "budget" become one entry,
        // while "Budget" stays a second one. The first occurrence sets the position.
        if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end())
            out.push_back(std::move(text));
    }
    return out;
}

// Skips elements that are not text, so ["a", 3, "b"] yields a and b.
std::vector<std::string> textElements(const Json& array)
{
    std::vector<std::string> texts;
    for (const Json& element : array)
        if (element.is_string())
            texts.push_back(element.get<std::string>());
    return texts;
}

// The values of a filter key that the context holds. Naming values of which none
// exists is an error: the model invented them.
template <typename Holds>
std::vector<std::string> listedValues(const Json& object, const char* key, Holds holds)
{
    if (object.empty())
        return {};
    auto it = object.find(key);
    // A missing key, null and [] all mean that no filter was asked for, which keeps them apart
    // from a list whose values turn out to be unknown.
    if (it == object.end() || it->is_null() || (it->is_array() && it->empty()))
        return {};
    std::vector<std::string> raw;
    // A bare string is accepted as a list of one; a number, boolean or object is rejected with the
    // key's name.
    if (it->is_string())
        raw.push_back(it->get<std::string>());
    else if (it->is_array())
        raw = textElements(*it);
    else
        throw SummaryReplyError::notAnArray(key);
    std::vector<std::string> kept;
    for (std::string& value : distinctTrimmed(raw))
        if (holds(value))
            kept.push_back(std::move(value));
    // Unknown values are dropped as long as one known value remains: with only p1 known, ["p1",
    // "p9"] gives p1, but ["p9"] throws. A list holding only blank text throws too, since nothing
    // is kept.
    if (kept.empty())
        throw AskReplyError(AskReplyError::Kind::unknownFilters);
    return kept;
}

void appendDistinct(std::vector<std::string>& list, const std::string& value)
{
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

} // namespace

// The keys described in this text are the ones parse looks up, so renaming one means changing
// both. The phrase limit is worded here but enforced separately through textAlternates. The string
// is built once, on the first call, and each task copies it as its initial systemPrompt.
const std::string& AskPlanTask::defaultSystemPrompt()
{
    static const std::string text =
        "You turn a question about recorded meetings into a search plan. You are given the people, meetings and "
        "recurring meetings that exist; use only the ids and names listed there and never invent one. Reply with a "
        "JSON object and nothing else.\n\n"
        "\"intent\" is required and must be one of: \"meetings\" (which meetings happened), \"digest\" (what was "
        "discussed or decided), \"utterances\" (what somebody actually said, quoted), \"actions\" (what was agreed "
        "and who owes it), \"stats\" (how many meetings, how long, with whom).\n\n"
        "The rest are optional: \"text\" (an array of up to three short search phrases, two or three words each, "
        "worded as they would be spoken in the meeting rather than as the question is worded, or omitted when the "
        "question names no topic), \"speaker_ids\", \"meeting_ids\", \"series\" (an array of names from the "
        "recurring meetings list), \"series_scope\" (\"latest\" for the most recent one, \"all\" for every "
        "occurrence \u2014 default \"latest\"), \"period\" (one of today, yesterday, this_week, last_week, "
        "this_month, last_month, last_7_days, last_30_days), and \"from\"/\"to\" as YYYY-MM-DD for a range no "
        "period covers. Never give both a period and a from/to.\n\n"
        "A record matches a \"text\" phrase only when every word of that phrase appears in it, and the phrases are "
        "tried separately, so for \"what did she say about the parking policy?\" write [\"parking policy\", \"car "
        "park\"] and never the question itself; an \"utterances\" plan with no \"text\" finds no quote and returns "
        "the opening lines of whole meetings instead. A person's name goes in \"speaker_ids\" and never in \"text\" "
        "\u2014 people rarely say each other's names aloud, so a name searched as text matches nothing.\n\n"
        "When the question follows on from an earlier one, carry forward the intent and the filters that still "
        "apply and replace the ones it changes. Leave a key out rather than guessing at it.";
    return text;
}

std::string AskPlanTask::renderContext(const AskContext& context)
{
    const std::string& zone = context.calendar.timeZoneID;
    // Days are written in the context's own zone, the same one parse uses to read "from" and "to",
    // so a date the model copies from this listing means the same day when it comes back.
    const AskDayFormat day("yyyy-MM-dd", zone);
    const Calendar calendar(zone, context.calendar.firstWeekday);
    std::vector<std::string> lines;
    lines.push_back("Today is " + AskDayFormat("EEEE", zone).format(context.today) + " " + day.format(context.today) + ".");
    // The labels are padded to equal width so that the dates line up in one column.
    static constexpr std::array<std::pair<AskPeriod, std::string_view>, 5> periods{{
        {AskPeriod::yesterday, "  yesterday   "},
        {AskPeriod::thisWeek, "  this week   "},
        {AskPeriod::lastWeek, "  last week   "},
        {AskPeriod::thisMonth, "  this month  "},
        {AskPeriod::lastMonth, "  last month  "},
    }};
    for (const auto& [period, label] : periods) {
        DateRange range = askPeriodRange(period, context.today, calendar);
        std::string lower = day.format(range.lowerBound), upper = day.format(range.upperBound);
        // A period whose two bounds fall on the same day is printed as a single date instead of a
        // range.
        lines.push_back(std::string(label) + (lower == upper ? lower : lower + " \u2026 " + upper));
    }

    lines.emplace_back();
    lines.emplace_back("Recurring meetings (name \u2014 how often \u2014 how many \u2014 most recent):");
    for (const MeetingSeries::Series& series : context.series)
        lines.push_back("  " + series.id + " \u2014 " + std::string(cadenceWord(series.cadence)) + " \u2014 " +
                        std::to_string(series.meetingIDs.size()) + " \u2014 " + day.format(series.latest));
    if (context.series.empty())
        lines.emplace_back("  (none)");

    lines.emplace_back();
    lines.emplace_back("People (id \u2014 name):");
    for (const AskContext::Speaker& speaker : context.speakers)
        lines.push_back("  " + speaker.id + " \u2014 " + speaker.name + (speaker.isSelf ? " (you)" : ""));
    if (context.speakers.empty())
        lines.emplace_back("  (nobody has been named yet)");

    lines.emplace_back();
    lines.emplace_back("Meetings, newest first (id \u2014 date \u2014 title \u2014 who was there):");
    // The first meeting gets the "most recent" mark by position alone. Nothing is sorted here, so
    // context.meetings must already run from newest to oldest.
    bool first = true;
    for (const AskContext::Meeting& meeting : context.meetings) {
        std::string line = "  " + meeting.id + " \u2014 " + day.format(meeting.startedAt) + " \u2014 " +
                           meeting.title.value_or("untitled") + " \u2014 " + std::to_string(meeting.durationSeconds / 60) +
                           " min \u2014 " + (meeting.participants.empty() ? "nobody identified" : askJoined(meeting.participants, ", "));
        if (meeting.hasSummary)
            line += " \u2014 summarised";
        if (first)
            line += " \u2014 (most recent)";
        first = false;
        lines.push_back(std::move(line));
    }
    if (context.meetings.empty())
        lines.emplace_back("  (no meetings recorded yet)");
    return askJoined(lines, "\n");
}

std::string AskPlanTask::planLine(const AskPlan& plan, const std::string& timeZoneID)
{
    const AskFilter& filter = plan.filter;
    std::vector<std::string> parts{"intent " + std::string(askIntentText(plan.intent))};
    if (!filter.text.empty())
        parts.push_back("text " + askJoined(filter.text, " / "));
    if (!filter.speakerIDs.empty())
        parts.push_back("speakers " + askJoined(filter.speakerIDs, ", "));
    // parse expands a series into meeting ids, so a plan with series names usually carries their
    // ids too. Only the names are written then, which keeps the line short; ids appear when no
    // series was named.
    if (!filter.seriesNames.empty())
        parts.push_back("series " + askJoined(filter.seriesNames, ", "));
    else if (!filter.meetingIDs.empty())
        parts.push_back("meetings " + askJoined(filter.meetingIDs, ", "));
    if (filter.dateRange) {
        const AskDayFormat day("yyyy-MM-dd", timeZoneID);
        parts.push_back(day.format(filter.dateRange->lowerBound) + " to " + day.format(filter.dateRange->upperBound));
    }
    return askJoined(parts, ", ");
}

// Puts what exists first, then earlier questions with the plans they became, then the question, so
// a follow-up can be read against the filters it carries on from. Feedback comes last and is
// appended to the words "Your last plan for this question ", so it has to read as the rest of that
// sentence.
Prompt AskPlanTask::prompt(const Input& input) const
{
    std::vector<std::string> lines{renderContext(input.context)};
    if (!input.history.empty()) {
        lines.emplace_back();
        lines.emplace_back("Earlier in this conversation:");
        for (const AskTurnSummary& summary : input.history) {
            lines.push_back("  asked: " + summary.question);
            lines.push_back("  became: " + planLine(summary.plan, input.context.calendar.timeZoneID));
        }
    }
    lines.emplace_back();
    lines.push_back("Question: " + input.question);
    if (input.feedback) {
        lines.emplace_back();
        lines.push_back("Your last plan for this question " + *input.feedback);
        lines.emplace_back("Reply with a corrected plan.");
    }
    Prompt prompt;
    if (!systemPrompt.empty())
        prompt.system = systemPrompt;
    prompt.user = askJoined(lines, "\n");
    return prompt;
}

// Runs in a fixed order: phrases are capped before names are taken out of them, series ids are
// added after the listed meeting ids and then deduplicated, and the user is removed from the
// speakers only after both sources of speaker ids have been merged.
AskPlan AskPlanTask::parse(const std::string& reply, const Input& input) const
{
    const AskContext& context = input.context;
    const Json object = replyJSONObject(reply);

    auto intentText = optionalReplyText(object, "intent");
    auto intent = intentText ? askIntentFromText(*intentText) : std::nullopt;
    // A missing intent, one that is not text and one that is not recognised all end in the same
    // error.
    if (!intent)
        throw AskReplyError(AskReplyError::Kind::unknownIntent);

    AskFilter filter;
    std::vector<std::string> phrases;
    if (auto single = optionalReplyText(object, "text"))
        phrases.push_back(*single);
    else if (auto it = object.find("text"); it != object.end() && it->is_array())
        phrases = textElements(*it);
    phrases = distinctTrimmed(phrases);
    // Repeats are already gone, so they use up no places: with a limit of 3, five distinct phrases
    // keep the first three. A negative limit acts as 0 and drops them all.
    if (static_cast<std::int64_t>(phrases.size()) > std::max<std::int64_t>(textAlternates, 0))
        phrases.resize(static_cast<std::size_t>(std::max<std::int64_t>(textAlternates, 0)));

    filter.speakerIDs = listedValues(object, "speaker_ids", [&](const std::string& id) { return context.containsSpeaker(id); });
    filter.meetingIDs = listedValues(object, "meeting_ids", [&](const std::string& id) { return context.containsMeeting(id); });

    // People are searched by who spoke, never by their name in the words.
    for (const std::string& phrase : phrases) {
        const std::string wanted = askLowercased(trimmedWhitespace(phrase));
        // The whole phrase must equal a name, ignoring case: for a speaker called Anna, "anna"
        // becomes a speaker filter while "anna budget" stays text. If two speakers share a name,
        // the first one listed is taken.
        auto speaker = std::find_if(context.speakers.begin(), context.speakers.end(),
                                    [&](const AskContext::Speaker& s) { return askLowercased(s.name) == wanted; });
        if (speaker == context.speakers.end())
            filter.text.push_back(phrase);
        else
            appendDistinct(filter.speakerIDs, speaker->id);
    }

    // Only the exact word "all" widens the scope; anything else, including a missing key, means
    // the latest meeting.
    const bool wholeSeries = optionalReplyText(object, "series_scope") == std::optional<std::string>("all");
    for (const std::string& name : listedValues(object, "series", [&](const std::string& n) { return context.containsSeries(n); })) {
        // Used without a null check, which relies on containsSeries and seriesNamed accepting the
        // same names.
        const MeetingSeries::Series* series = context.seriesNamed(name);
        filter.seriesNames.push_back(series->name);
        // Taking one id as the latest meeting relies on meetingIDs starting with the newest. With
        // "all", a cap of 5 and 8 meetings, the first 5 are added; a series shorter than the cap
        // is added whole.
        std::size_t take = wholeSeries ? static_cast<std::size_t>(std::max<std::int64_t>(seriesMeetingCap, 0)) : 1;
        for (std::size_t i = 0; i < series->meetingIDs.size() && i < take; ++i)
            filter.meetingIDs.push_back(series->meetingIDs[i]);
    }
    // A meeting can be listed in "meeting_ids" and also belong to a named series; it is kept once,
    // at its first position.
    std::vector<std::string> meetings;
    for (const std::string& id : filter.meetingIDs)
        appendDistinct(meetings, id);
    filter.meetingIDs = std::move(meetings);

    auto periodText = optionalReplyText(object, "period");
    // An unrecognised period counts as none given, so "from" and "to" are still considered.
    auto period = periodText ? askPeriodFromText(*periodText) : std::nullopt;
    auto from = optionalReplyText(object, "from");
    auto to = optionalReplyText(object, "to");
    const Calendar calendar(context.calendar.timeZoneID, context.calendar.firstWeekday);
    if (period) {
        if (from || to)
            throw AskReplyError(AskReplyError::Kind::conflictingDates);
        filter.dateRange = askPeriodRange(*period, context.today, calendar);
    } else if (from || to) {
        // A range open at one end is rejected, not filled in.
        if (!from || !to)
            throw AskReplyError(AskReplyError::Kind::badDateRange);
        const AskDayFormat day("yyyy-MM-dd", context.calendar.timeZoneID);
        auto first = day.parse(*from);
        auto last = day.parse(*to);
        if (!first || !last)
            throw AskReplyError(AskReplyError::Kind::badDateRange);
        SystemTime lower = calendar.startOfDay(*first);
        // The upper bound is the end of the last day, so that day is included in full and equal
        // "from" and "to" cover one whole day. A "from" later than "to" fails the check below.
        SystemTime upper = askEndOfDay(calendar.startOfDay(*last), calendar);
        if (lower > upper)
            throw AskReplyError(AskReplyError::Kind::badDateRange);
        filter.dateRange = DateRange{lower, upper};
    }

    // The user is in every meeting they recorded: naming them narrows nothing, except
    // when their own words are wanted.
    if (*intent != AskIntent::utterances)
        if (auto self = context.selfSpeaker())
            std::erase(filter.speakerIDs, self->id);

    // The filter may be entirely empty: a reply holding just a valid intent is a complete plan.
    return AskPlan{*intent, std::move(filter)};
}

} // namespace vellumo
