#include "people/PeopleSections.h"

#include "Strings.h"
#include "library/MeetingSearch.h"

#include <algorithm>

namespace vellumo {

namespace {

std::string trimmed(const std::string& text)
{
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    auto begin = std::find_if_not(text.begin(), text.end(), blank);
    auto end = std::find_if_not(text.rbegin(), std::reverse_iterator(begin), blank).base();
    return std::string(begin, end);
}

bool nameContains(const Person& voice, const std::string& foldedNeedle, const std::string& locale)
{
    return MeetingSearch::fold(voice.name, locale).find(foldedNeedle) != std::string::npos;
}

} // namespace

std::optional<std::string> TriageQueue::next() const
{
    for (const auto& id : order)
        if (!matching || matching->count(id)) return id;
    return std::nullopt;
}

std::vector<std::string> TriageQueue::visible() const
{
    std::vector<std::string> out;
    for (const auto& id : order)
        if (!matching || matching->count(id)) out.push_back(id);
    return out;
}

PeopleSections::PeopleSections(PeopleCategory category, const std::vector<Person>& voices) : current(category)
{
    for (const auto& voice : voices)
        if (voice.state == SpeakerState::provisional) queue.order.push_back(voice.id);
}

SpeakerState PeopleSections::stateOf(PeopleCategory category)
{
    switch (category) {
    case PeopleCategory::unnamed: return SpeakerState::provisional;
    case PeopleCategory::people: return SpeakerState::named;
    case PeopleCategory::ignored: return SpeakerState::ignored;
    }
    return SpeakerState::named;
}

std::string PeopleSections::currentQuery() const
{
    auto found = states.find(current);
    return found == states.end() ? std::string() : found->second.query;
}

std::optional<std::string> PeopleSections::currentSelection() const
{
    auto found = states.find(current);
    return found == states.end() ? std::nullopt : found->second.selection;
}

void PeopleSections::setQuery(std::string query) { states[current].query = std::move(query); }

void PeopleSections::setSelection(std::optional<std::string> selection) { states[current].selection = std::move(selection); }

std::optional<std::string> PeopleSections::firstVoice(PeopleCategory category, const std::vector<Person>& voices) const
{
    const auto found = states.find(category);
    const std::string query = trimmed(found == states.end() ? std::string() : found->second.query);
    const std::string locale = Strings::formattingLocale();
    const std::string needle = MeetingSearch::fold(query, locale);
    for (const auto& voice : voices) {
        if (voice.state != stateOf(category)) continue;
        if (query.empty() || nameContains(voice, needle, locale)) return voice.id;
    }
    return std::nullopt;
}

std::optional<std::string> PeopleSections::openCategory(PeopleCategory category, const std::vector<Person>& voices)
{
    current = category;
    if (category == PeopleCategory::unnamed) {
        refreshQueue(voices);
        return currentSelection();
    }
    auto first = firstVoice(category, voices);
    // With no voice to show the remembered selection stays.
    if (first) setSelection(first);
    return first;
}

std::optional<std::string> PeopleSections::switchCategory(PeopleCategory category, const std::vector<Person>& voices)
{
    if (category == current) return currentSelection();
    current = category;
    if (category == PeopleCategory::unnamed) {
        refreshQueue(voices);
        return currentSelection();
    }
    if (auto remembered = currentSelection()) return remembered;
    return openCategory(category, voices);
}

void PeopleSections::reconcile(const std::vector<Person>& voices)
{
    for (auto& [category, state] : states) {
        if (!state.selection) continue;
        const bool present = std::any_of(voices.begin(), voices.end(), [&](const Person& voice) {
            return voice.id == *state.selection && (category == current || voice.state == stateOf(category));
        });
        if (!present) state.selection.reset();
    }
}

void PeopleSections::refreshQueue(const std::vector<Person>& voices)
{
    std::vector<std::string> unnamed;
    for (const auto& voice : voices)
        if (voice.state == SpeakerState::provisional) unnamed.push_back(voice.id);
    std::vector<std::string> order;
    for (const auto& id : queue.order)
        if (std::find(unnamed.begin(), unnamed.end(), id) != unnamed.end()) order.push_back(id);
    for (const auto& id : unnamed)
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    queue.order = std::move(order);
    selectQueueHeadInUnnamed();
}

void PeopleSections::setMatching(std::optional<std::set<std::string>> matching)
{
    queue.matching = std::move(matching);
    selectQueueHeadInUnnamed();
}

void PeopleSections::skipQueueHead()
{
    if (queue.visible().size() < 2) return;
    const auto head = *queue.next();
    queue.order.erase(std::find(queue.order.begin(), queue.order.end(), head));
    queue.order.push_back(head);
    selectQueueHeadInUnnamed();
}

void PeopleSections::selectQueueHeadInUnnamed()
{
    if (current == PeopleCategory::unnamed) setSelection(queue.next());
}

std::optional<std::set<std::string>> matchingVoices(const std::vector<Person>& voices, const std::string& text)
{
    const std::string query = trimmed(text);
    if (voices.empty() || query.empty()) return std::nullopt;
    const std::string locale = Strings::formattingLocale();
    const std::string needle = MeetingSearch::fold(query, locale);
    std::set<std::string> ids;
    for (const auto& voice : voices)
        if (nameContains(voice, needle, locale)) ids.insert(voice.id);
    return ids;
}

} // namespace vellumo
