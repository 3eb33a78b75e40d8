#pragma once

#include "queries/PeopleQueries.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellumo {

// The People pane's categories, by the state of their voices.
enum class PeopleCategory { unnamed, people, ignored };

// The naming queue of unnamed voices; a search narrows it to `matching` while one is typed.
// `order` is the order voices are offered in (skipping rotates it); `natural` the order
// progress is counted in. Both hold the same ids.
struct TriageQueue {
    std::vector<std::string> order;
    std::vector<std::string> natural;
    std::optional<std::set<std::string>> matching;

    // The unnamed voices, most meetings first, then most speech, then by id.
    static std::vector<std::string> naturalOrder(const std::vector<Person>& voices);
    // The ids the narrowing set lets through, in list order.
    static std::vector<std::string> filtered(const std::vector<std::string>& ids, const std::optional<std::set<std::string>>& matching);

    // The first queued voice (inside the narrowing set, while there is one).
    std::optional<std::string> next() const;
    // The queued voices the narrowing set lets through.
    std::vector<std::string> visible() const;
    // How many unnamed voices the narrowing set lets through.
    std::size_t count() const { return filtered(natural, matching).size(); }
    // The natural 1-based rank of the voice on offer.
    std::optional<std::size_t> position() const;
    // Voices that left drop out, new ones join at the back in natural order; the order earned
    // by skipping stays.
    void update(const std::vector<Person>& voices);
    // The voice on offer goes to the back (behind the voices the narrowing set hides too).
    void skip();
    bool operator==(const TriageQueue&) const = default;
};

struct PeopleSectionState {
    std::optional<std::string> selection;
    std::string query;
    bool operator==(const PeopleSectionState&) const = default;
};

// The People pane's place: its category, the naming queue, and per category the remembered
// selection and search text. A value; the people model keeps one.
struct PeopleSections {
    PeopleCategory current = PeopleCategory::unnamed;
    TriageQueue queue;
    std::map<PeopleCategory, PeopleSectionState> states;

    PeopleSections() = default;
    PeopleSections(PeopleCategory category, const std::vector<Person>& voices);

    std::string currentQuery() const;
    std::optional<std::string> currentSelection() const;
    void setQuery(std::string query);
    void setSelection(std::optional<std::string> selection);
    // Makes the category current and selects its first voice; returns the selection.
    std::optional<std::string> openCategory(PeopleCategory category, const std::vector<Person>& voices);
    std::optional<std::string> switchCategory(PeopleCategory category, const std::vector<Person>& voices);
    // Forgets remembered selections whose voice is gone.
    void reconcile(const std::vector<Person>& voices);
    void refreshQueue(const std::vector<Person>& voices);
    void setMatching(std::optional<std::set<std::string>> matching);
    void skipQueueHead();

    static SpeakerState stateOf(PeopleCategory category);
    bool operator==(const PeopleSections&) const = default;

private:
    std::optional<std::string> firstVoice(PeopleCategory category, const std::vector<Person>& voices) const;
    void selectQueueHeadInUnnamed();
};

// The voices whose name contains the search text (trimmed; case- and accent-insensitive in
// the formatting locale). None for no voices or a blank text: no narrowing.
std::optional<std::set<std::string>> matchingVoices(const std::vector<Person>& voices, const std::string& text);

} // namespace vellumo
