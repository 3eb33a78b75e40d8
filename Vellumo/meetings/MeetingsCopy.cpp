/*
 * Supplies the wording around the meetings list: search field, group filter, index progress, date
 * filter, facet chips and unreadable rows. Fixed texts are looked up by key, with a note on where
 * the text appears; texts with arguments go through `Strings::format`. No state is kept here, so a
 * text is asked for anew on each call. Larger texts are built from finished pieces that the caller
 * passes in, such as a range label or a count phrase, and a few functions choose between texts by
 * their arguments.
 */
#include "meetings/MeetingsCopy.h"

#include "Strings.h"

namespace vellumo::ui {

namespace MeetingsListCopy {
std::string searchLabel() { return Strings::localized("meetings.search.label", "Field that searches meetings."); }
std::string groupFilterLabel() { return Strings::localized("meetings.groupFilter.label", "Picker that filters meetings by group."); }
std::string groupFilterAny() { return Strings::localized("meetings.groupFilter.any", "The group filter option that applies no group filter."); }
// Picks one of three texts, testing the total first. With 3 done of 0 the progress is unknown, so
// both `done` and `searching` are ignored; with 3 of 10 the numbers are shown, and `searching`
// decides whether the note on spoken words comes along.
std::string indexBuilding(std::int64_t done, std::int64_t total, bool searching)
{
    if (total <= 0)
        return Strings::localized("meetings.index.building", "The meetings index is being built; how far is not known yet.");
    if (searching)
        return Strings::format("meetings.index.buildingSearch",
                               "The meetings index is being built (folders done, of all); spoken words are searched once it is ready.",
                               {done, total});
    return Strings::format("meetings.index.buildingProgress", "The meetings index is being built: folders done, of all.",
                           {done, total});
}
} // namespace MeetingsListCopy

namespace MeetingsFilterCopy {
std::string allDates() { return Strings::localized("meetings.filter.allDates", "The filter's name while it filters nothing."); }
std::string clearLabel() { return Strings::localized("meetings.filter.clearLabel", "Turns an applied date filter off."); }
std::string previousMonth() { return Strings::localized("meetings.filter.previousMonth", "Moves the calendar back one month."); }
std::string nextMonth() { return Strings::localized("meetings.filter.nextMonth", "Moves the calendar forward one month."); }
std::string today() { return Strings::localized("meetings.filter.today", "Read out for today's day in the calendar."); }
std::string hasRecording() { return Strings::localized("meetings.filter.hasRecording", "Read out for a day that has a recording."); }
std::string selected() { return Strings::localized("meetings.filter.selected", "Read out for a day inside the picked range."); }
std::string clear() { return Strings::localized("meetings.filter.clear", "Empties the calendar's selection."); }
std::string apply() { return Strings::localized("meetings.filter.apply", "Applies the range picked in the calendar."); }
// `range` is finished text, either a date label or the words from `allDates`, so this function
// need not know whether a filter is applied.
std::string pill(const std::string& range, std::int64_t matching)
{
    return Strings::format("meetings.filter.pill", "The date pill: the range, then how many meetings match.", {range, static_cast<long long>(matching)});
}
// Wraps the whole pill text, as built by `pill`, for reading out; range and count are not passed
// separately.
std::string label(const std::string& pillText)
{
    return Strings::format("meetings.filter.label", "The date pill, read out.", {pillText});
}
// `matchedPhrase` already holds the count in its plural form, so it goes in as text and not as a
// number.
std::string footer(const std::string& rangeLabel, const std::string& matchedPhrase)
{
    return Strings::format("meetings.filter.footer", "Under the calendar: the range picked, then how many fall in it.", {rangeLabel, matchedPhrase});
}
} // namespace MeetingsFilterCopy

namespace MeetingsSearchCopy {
// Belongs in front of the row of chips; `facetChip` receives its own `matchedIn` argument, which
// names the source of one chip's hits and is unrelated to this text.
std::string matchedIn() { return Strings::localized("meetings.search.matchedIn", "Before the chips saying where hits came from."); }
std::string showOnly() { return Strings::localized("meetings.search.showOnly", "Narrows the results to this chip's hits."); }
std::string noneHere() { return Strings::localized("meetings.search.noneHere", "On a chip nothing matched."); }
std::string facetChip(const std::string& matchedIn, std::int64_t hits)
{
    return Strings::format("meetings.search.facetChip", "One facet chip: what it matched in, then how many.", {matchedIn, static_cast<long long>(hits)});
}
// Goes by whether the chip has hits, so a chip with 0 hits says that nothing matched there instead
// of offering to narrow the results.
std::string chipAction(bool hasHits) { return hasHits ? showOnly() : noneHere(); }
// Argument order is the order of the placeholders: speaker, time, then the line. All three are
// strings, so swapping two of them would still compile.
std::string quoteLabel(const std::string& speaker, const std::string& time, const std::string& text)
{
    return Strings::format("meetings.search.quote", "A search hit's quoted line, read out: the speaker, the time, then the line.",
                           {speaker, time, text});
}
} // namespace MeetingsSearchCopy

namespace MeetingsRowCopy {
std::string unreadableTitle(const std::string& folderName)
{
    return Strings::format("meetings.row.unreadable.title",
                           "Title of a meetings list row whose folder cannot be read; the argument is the folder's name.",
                           {folderName});
}

// Turns an error code into a reason a reader can act on. The order of the tests does not matter,
// as a code for a permission problem is not also an I/O error.
std::string unreadableReason(const std::error_code& error)
{
    // Comparing with std::errc asks the code's category for an equivalent condition, so a
    // platform's own code can match as well as the generic one. Refused access and a forbidden
    // operation share one text.
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return Strings::localized("meetings.row.unreadable.denied",
                                  "Why a meeting's folder cannot be read: the folder's permissions do not let the program in.");
    if (error == std::errc::io_error)
        return Strings::localized("meetings.row.unreadable.disk", "Why a meeting's folder cannot be read: the disk reported an error.");
    // Anything else ends here, a missing folder for example, and so does a default error code with
    // value 0.
    return Strings::localized("meetings.row.unreadable.other",
                              "Why a meeting's folder cannot be read, when the reason is none of the known ones.");
}
} // namespace MeetingsRowCopy

} // namespace vellumo::ui
