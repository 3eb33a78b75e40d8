/*
 * Translates a plan's filter into a list of labelled chips and converts single chips to and from
 * JSON. The context supplies the names and dates behind the filter's ids, and an id it no longer
 * knows still gets a chip with a placeholder label. The JSON stores a chip's kind by name rather
 * than by number.
 */
#include "asking/AskChip.h"

#include "asking/AskRecordsJson.h"
#include "foundation/Json.h"
#include "library/Calendar.h"
#include "library/DateFormatter.h"
#include "queries/RecordJson.h"

#include "Strings.h"

#include <array>

namespace vellumo {

namespace {

// Indexed by the numeric value of Kind, so the order must match the enum. A new kind also has to
// be added to the list of accepted names in from_json.
constexpr std::array<std::string_view, 6> chipKindNames{"speaker", "meeting", "series", "dates", "text", "dropped"};

} // namespace

std::vector<AskChip> AskChip::chips(const AskPlan& plan, const AskContext& context, AskWidening widening)
{
    const AskFilter& filter = plan.filter;
    std::vector<AskChip> chips;
    for (const std::string& id : filter.speakerIDs) {
        auto speaker = std::find_if(context.speakers.begin(), context.speakers.end(),
                                    [&id](const AskContext::Speaker& s) { return s.id == id; });
        chips.emplace_back(Kind::speaker, speaker != context.speakers.end()
                                              ? speaker->name
                                              : Strings::localized("ask.chip.removedPerson", "A person filter whose person was deleted."));
    }

    // Built on the first date and then shared by the later ones, so a filter that needs no date
    // never creates a formatter.
    std::optional<DateFormatter> formatter;
    auto dayText = [&](SystemTime time) {
        if (!formatter)
            formatter.emplace("dMMM", Calendar(context.calendar.timeZoneID, context.calendar.firstWeekday), Strings::formattingLocale());
        return formatter->format(time);
    };

    // Series names replace the meeting chips altogether; the meeting ids then serve only for the
    // count.
    if (!filter.seriesNames.empty()) {
        for (const std::string& name : filter.seriesNames) {
            std::string label = name;
            // The ids form one list with no split by series, so a count is shown only when a
            // single series is named. One series with 5 ids gets a label with 5; two series with 5
            // ids get their bare names. The chip's name stays undecorated either way.
            if (filter.seriesNames.size() == 1 && filter.meetingIDs.size() > 1)
                label = Strings::format("ask.chip.seriesCount", "A recurring meeting series followed by its meeting count.",
                                        {name, static_cast<long long>(filter.meetingIDs.size())});
            chips.emplace_back(Kind::series, std::move(label), name);
        }
    } else {
        for (const std::string& id : filter.meetingIDs) {
            const AskContext::Meeting* meeting = context.meeting(id);
            // With no meeting there is no start time to format, so the placeholder serves as both
            // label and name.
            if (!meeting) {
                chips.emplace_back(Kind::meeting, Strings::localized("ask.chip.removedMeeting", "A meeting filter whose meeting was deleted."));
                continue;
            }
            std::string date = dayText(meeting->startedAt);
            if (meeting->title)
                chips.emplace_back(Kind::meeting, *meeting->title + " \u00B7 " + date, *meeting->title);
            else
                chips.emplace_back(Kind::meeting, date);
        }
    }

    if (filter.dateRange) {
        // The formatted texts are compared, not the times, so bounds at 09:00 and 17:00 on one day
        // show a single date instead of a range.
        std::string lower = dayText(filter.dateRange->lowerBound);
        std::string upper = dayText(filter.dateRange->upperBound);
        chips.emplace_back(Kind::dates, lower == upper ? lower : lower + " \u2013 " + upper);
    }

    // All phrases share one chip: "budget" and "hiring" become "budget / hiring". When they were
    // dropped, the label wraps that text in a localized message while the name keeps the joined
    // phrases.
    if (!filter.text.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < filter.text.size(); ++i)
            joined += (i ? " / " : "") + filter.text[i];
        if (widening == AskWidening::droppedText)
            chips.emplace_back(Kind::dropped,
                               Strings::format("ask.chip.noMatch", "A phrase filter that Ask discarded because it matched nothing.", {joined}),
                               joined);
        else
            chips.emplace_back(Kind::text, joined);
    }
    return chips;
}

void to_json(Json& json, const AskChip& chip)
{
    json = Json::object();
    json["kind"] = askCase(chipKindNames[static_cast<std::size_t>(chip.kind)], Json::object());
    json["label"] = chip.label;
    json["name"] = chip.name;
}

// Fills a local chip and moves it over at the end, so an exception while reading leaves the
// caller's chip unchanged.
void from_json(const Json& json, AskChip& chip)
{
    auto [name, payload] = askSingleCase(RecordJson::required(json, "kind"),
                                         {"speaker", "meeting", "series", "dates", "text", "dropped"});
    AskChip out;
    for (std::size_t i = 0; i < chipKindNames.size(); ++i)
        if (chipKindNames[i] == name)
            out.kind = static_cast<AskChip::Kind>(i);
    out.label = RecordJson::requiredText(json, "label");
    out.name = RecordJson::requiredText(json, "name");
    chip = std::move(out);
}

} // namespace vellumo
