#include "people/PeopleSections.h"

#include "people/PeopleDecisions.h"

#include "Strings.h"

#include <algorithm>

namespace vellumo {

namespace {

std::string trimmed(const std::string& text) { return trimmedName(text); }

} // namespace

std::vector<std::string> TriageQueue::naturalOrder(const std::vector<Person>& voices)
{
    std::vector<const Person*> unnamed;
    for (const auto& voice : voices)
        if (voice.state == SpeakerState::provisional) unnamed.push_back(&voice);
    std::stable_sort(unnamed.begin(), unnamed.end(), [](const Person* a, const Person* b) {
        if (a->meetingCount != b->meetingCount) return a->meetingCount > b->meetingCount;
        if (a->speechSeconds != b->speechSeconds) return a->speechSeconds > b->speechSeconds;
        return a->id < b->id;
    });
    std::vector<std::string> ids;
    for (const Person* voice : unnamed)
        ids.push_back(voice->id);
    return ids;
}

std::vector<std::string> TriageQueue::filtered(const std::vector<std::string>& ids, const std::optional<std::set<std::string>>& matching)
{
    if (!matching) return ids;
    std::vector<std::string> out;
    for (const auto& id : ids)
        if (matching->count(id)) out.push_back(id);
    return out;
}

std::optional<std::string> TriageQueue::next() const
{
    for (const auto& id : order)
        if (!matching || matching->count(id)) return id;
    return std::nullopt;
}

std::vector<std::string> TriageQueue::visible() const { return filtered(order, matching); }

std::optional<std::size_t> TriageQueue::position() const
{
    const auto head = next();
    if (!head) return std::nullopt;
    const auto pending = filtered(natural, matching);
    const auto found = std::find(pending.begin(), pending.end(), *head);
    if (found == pending.end()) return std::nullopt;
    return static_cast<std::size_t>(found - pending.begin()) + 1;
}

void TriageQueue::update(const std::vector<Person>& voices)
{
    std::vector<std::string> fresh = naturalOrder(voices);
    std::vector<std::string> kept;
    for (const auto& id : order)
        if (std::find(fresh.begin(), fresh.end(), id) != fresh.end()) kept.push_back(id);
    for (const auto& id : fresh)
        if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
    order = std::move(kept);
    natural = std::move(fresh);
}

void TriageQueue::skip()
{
    if (visible().size() < 2) return;
    const auto head = *next();
    const auto found = std::find(order.begin(), order.end(), head);
    if (found == order.end()) return;
    order.erase(found);
    order.push_back(head);
}

PeopleSections::PeopleSections(PeopleCategory category, const std::vector<Person>& voices) : current(category)
{
    queue.order = TriageQueue::naturalOrder(voices);
    queue.natural = queue.order;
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
    for (const auto& voice : voices) {
        if (voice.state != stateOf(category)) continue;
        if (query.empty() || nameContains(voice.name, query, locale)) return voice.id;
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
    queue.update(voices);
    selectQueueHeadInUnnamed();
}

void PeopleSections::setMatching(std::optional<std::set<std::string>> matching)
{
    queue.matching = std::move(matching);
    selectQueueHeadInUnnamed();
}

void PeopleSections::skipQueueHead()
{
    queue.skip();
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
    std::set<std::string> ids;
    for (const auto& voice : voices)
        if (nameContains(voice.name, query, locale)) ids.insert(voice.id);
    return ids;
}

} // namespace vellumo
