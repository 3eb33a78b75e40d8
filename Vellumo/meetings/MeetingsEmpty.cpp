/*
 * Decides whether the meetings list shows an empty-state panel and what it says. `decide` reads
 * the presentation state first and the filter second, then returns a shared fixed panel or passes
 * on to `noMatch`. `noMatch` gets title, instruction and button from `wordsFor` and builds the
 * message around them. No value means no panel, and the same convention runs through the helpers.
 * The button's action always comes from the same place as its label, so the two agree.
 */
#include "meetings/MeetingsEmpty.h"

#include "Strings.h"

namespace vellumo::ui {

namespace {

// Built once and shared: their texts are looked up on first use only.
const MeetingsEmpty& nothingYet()
{
    // A local static is initialised on the first call, safely even if threads race, and then lives
    // as long as the program. The texts therefore stay as they were looked up that first time.
    static const MeetingsEmpty value{
        EmptyStateVariant::nothingYet,
        Strings::localized("meetings.empty.title", "The meetings list before anything has been recorded."),
        Strings::localized("meetings.empty.message", "How to start the first recording from either app surface."),
        Strings::localized("meetings.empty.action", "Points out Vellumo's menu bar icon."),
        MeetingsEmpty::Action::showMenuBar,
    };
    return value;
}

const MeetingsEmpty& indexUnavailable()
{
    static const MeetingsEmpty value{
        EmptyStateVariant::unavailable,
        Strings::localized("meetings.indexUnavailable.title", "The meetings index could not be opened."),
        Strings::localized("meetings.indexUnavailable.message", "Reassures that rebuilding the index does not change recordings."),
        Strings::localized("meetings.indexUnavailable.action", "Rebuilds the meetings index."),
        MeetingsEmpty::Action::rebuildIndex,
    };
    return value;
}

// The part of a no-match panel that depends on the kind of filter; `noMatch` adds the sentence on
// the unchanged meetings.
struct NoMatchWords {
    std::string title;
    std::string instruction;
    std::string actionLabel;
    MeetingsEmpty::Action action;
    // True where the filter holds a query. The rule about searched words would make no sense under
    // a date range alone.
    bool wordRuleAllowed;
};

// One branch for each filter kind that can hide rows. The action clears what the filter holds:
// search, range or both, so the button undoes the whole cause of the empty list.
std::optional<NoMatchWords> wordsFor(const MeetingsEmpty::Filter& filter)
{
    if (const auto* query = std::get_if<MeetingsEmpty::Query>(&filter))
        return NoMatchWords{Strings::format("meetings.noMatch.query.title", "No meeting matched the search query.", {query->text}),
                            Strings::localized("meetings.noMatch.query.instruction", "How to leave empty search results."),
                            Strings::localized("meetings.noMatch.query.action", "Clears the meeting search."),
                            MeetingsEmpty::Action::clearSearch, true};
    if (const auto* range = std::get_if<MeetingsEmpty::Range>(&filter))
        return NoMatchWords{
            Strings::format("meetings.noMatch.range.title", "No meeting fell inside the selected date range.", {range->label}),
            Strings::localized("meetings.noMatch.range.instruction", "How to leave an empty date range."),
            Strings::localized("meetings.noMatch.range.action", "Clears the meeting date range."), MeetingsEmpty::Action::clearRange,
            false};
    if (const auto* both = std::get_if<MeetingsEmpty::QueryAndRange>(&filter))
        return NoMatchWords{Strings::format("meetings.noMatch.filters.title",
                                            "No meeting matched both the search query and date range.", {both->text, both->label}),
                            Strings::localized("meetings.noMatch.filters.instruction",
                                               "How to leave results emptied by search and date filters."),
                            Strings::localized("meetings.noMatch.filters.action", "Clears the meeting search and date filters."),
                            MeetingsEmpty::Action::clearFilters, true};
    // Reached for `None`: with no filter there is nothing to name or clear.
    return std::nullopt;
}

} // namespace

std::optional<MeetingsEmpty> MeetingsEmpty::noMatch(const Filter& filter, std::int64_t totalCount, bool countUnknown,
                                                    bool multiWordQuery)
{
    const std::optional<NoMatchWords> words = wordsFor(filter);
    if (!words)
        return std::nullopt;
    // With `countUnknown` set, `totalCount` is not read, so the caller may pass any number along
    // with it.
    std::string message = countUnknown
        ? Strings::localized("meetings.noMatch.unchangedUnknown",
                             "Reassures that filtering did not change the user's meetings when the count is unavailable.")
        : Strings::plural("meetings.noMatch.unchanged", "Reassures that filtering did not change the user's meetings.", totalCount);
    // Sentences are joined by single spaces in a fixed order: meetings unchanged, how to leave,
    // then the word rule. For a two-word query all three appear; for a range the last is left out
    // even if `multiWordQuery` is true.
    message += " " + words->instruction;
    if (multiWordQuery && words->wordRuleAllowed)
        message += " " + Strings::localized("meetings.noMatch.wordRule", "Explains that all searched words must occur in one spoken line.");
    return MeetingsEmpty{EmptyStateVariant::noMatch, words->title, message, words->actionLabel, words->action};
}

std::optional<MeetingsEmpty> MeetingsEmpty::decide(const Presentation& presentation, const Filter& filter,
                                                   std::int64_t totalCount, bool countUnknown, bool multiWordQuery)
{
    if (const auto* unavailable = std::get_if<Unavailability>(&presentation.state)) {
        // Among the reasons for being unavailable, this one alone has a panel here; for the others
        // the caller gets no value.
        if (std::holds_alternative<Unavailability::IndexUnavailable>(unavailable->reason))
            return indexUnavailable();
        return std::nullopt;
    }
    if (std::holds_alternative<Presentation::Empty>(presentation.state)) {
        // An empty list without a filter means nothing has been recorded; with one, the filter is
        // taken as the cause and the panel offers to clear it.
        if (std::holds_alternative<None>(filter))
            return nothingYet();
        return noMatch(filter, totalCount, countUnknown, multiWordQuery);
    }
    if (const auto* noMatchState = std::get_if<Presentation::NoMatch>(&presentation.state)) {
        // The state can report a failed search while the filter passed in is `None`. Its own
        // search text then stands in as a query, since `noMatch` would return no value for `None`.
        // A filter that is set wins over that text, so a range keeps its place in the title.
        const Filter used = std::holds_alternative<None>(filter) ? Filter{Query{noMatchState->searchText}} : filter;
        return noMatch(used, totalCount, countUnknown, multiWordQuery);
    }
    return std::nullopt; // items, loading, silent
}

} // namespace vellumo::ui
