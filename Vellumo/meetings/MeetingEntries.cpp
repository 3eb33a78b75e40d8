/*
 * Flattens the day-grouped meeting rows into entries, each with its day's place, its search hit,
 * its job and a fingerprint of what it shows. Sums of the rows themselves are cached between
 * readings for as long as the model's rows version stands. Entries point into the model's rows and
 * hits, so they are usable only while those stay in place. Job changes are followed apart from the
 * fingerprints, by finding the places of the meetings concerned.
 */
#include "meetings/MeetingEntries.h"

#include "meetings/MeetingSearch.h"

#include <functional>
#include <string_view>

namespace vellumo {

namespace {

// Sums what a row shows into one number: rows with equal sums are taken as equal, as two
// made rows compared field by field would be (64 bits: a false match is not a real risk).
class Fingerprint {
public:
    // Each value is mixed with the sum so far, so the order of the calls counts as well as the
    // values.
    void add(std::uint64_t value)
    {
        std::uint64_t x = sum_ + value + 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        sum_ = x ^ (x >> 31);
    }
    void add(std::string_view text)
    {
        // std::hash need only agree within one run of the program, so sums must not be stored and
        // compared in a later run.
        add(std::hash<std::string_view>{}(text));
        add(static_cast<std::uint64_t>(text.size()));
    }
    void add(const std::string& text) { add(std::string_view(text)); }
    // A bare string literal would pick this overload, as pointer to bool is a standard conversion;
    // pass text as a string or string_view.
    void add(bool value) { add(static_cast<std::uint64_t>(value ? 1 : 2)); }
    void add(std::int64_t value) { add(static_cast<std::uint64_t>(value)); }
    void add(std::optional<SystemTime> time)
    {
        // The flag keeps a missing time apart from one at the epoch: the first adds 2, the second
        // 1 and then 0.
        add(time.has_value());
        if (time) add(static_cast<std::int64_t>(time->time_since_epoch().count()));
    }
    std::uint64_t value() const { return sum_; }

private:
    std::uint64_t sum_ = 0;
};

// A field a row shows has to be added here, or a change to it leaves the fingerprint as it was.
void addItem(Fingerprint& sum, const MeetingListItem& item)
{
    sum.add(item.id);
    sum.add(std::string_view(item.url.native()));
    sum.add(item.title);
    sum.add(item.isUntitled);
    sum.add(item.time);
    sum.add(item.duration);
    sum.add(static_cast<std::int64_t>(item.status));
    sum.add(item.hasTranscript);
    sum.add(item.hasSummary);
    sum.add(item.group.has_value());
    if (item.group) {
        sum.add(item.group->name);
        sum.add(item.group->by == NamedFiling::By::summariser);
    }
    // The count goes in ahead of the names, so the end of the list is told apart from the field
    // that follows.
    sum.add(static_cast<std::int64_t>(item.participants.size()));
    for (const auto& name : item.participants) sum.add(name);
    sum.add(item.problem);
}

} // namespace

MeetingEntries::Reading MeetingEntries::read(const MeetingListModel& model, const MeetingListModel::Derived& derived,
                                             const MeetingListModel::Rows* items, bool searching, SystemTime now,
                                             MeetingSection::Grouping& grouping, const std::set<std::string>& withJobs,
                                             const JobOf& jobOf)
{
    const auto& listed = derived.filteredItems;
    // An empty slot means not summed yet. The cache is indexed by place, so it relies on the
    // listed rows staying the same while their version does; a new hits version alone leaves it
    // intact.
    if (model.rowsVersion() != versions_.first) itemSums_.assign(listed.size(), std::nullopt);
    versions_ = {model.rowsVersion(), model.hitsVersion()};
    // The hits by the place of their rows among the listed ones. Those of the search itself:
    // they stay in place while the model keeps them, where the ones a facet narrows to are
    // copies made again at each reading.
    std::vector<const MeetingSearchHit*> hits;
    if (searching) {
        hits.assign(listed.size(), nullptr);
        for (const auto& hit : derived.searchResults) {
            const auto place = hit.item - listed.data();
            if (place >= 0 && static_cast<std::size_t>(place) < listed.size()) hits[static_cast<std::size_t>(place)] = &hit;
        }
    }
    const auto hitOf = [&](const MeetingListItem& item) -> const MeetingSearchHit* {
        const auto place = &item - listed.data();
        // Without a search the vector is empty, so the bounds test fails and the row gets no hit.
        return place >= 0 && static_cast<std::size_t>(place) < hits.size() ? hits[static_cast<std::size_t>(place)] : nullptr;
    };
    Reading reading;
    // The versions are already recorded by now, so isCurrent holds after an empty reading too.
    if (!items) return reading;
    // The start of today is summed instead of now, so fingerprints change with the day and not at
    // each reading.
    const auto today = static_cast<std::int64_t>(grouping.startOfDay(now).time_since_epoch().count());
    const auto& overlay = model.overlay()();
    reading.entries.reserve(items->size());
    for (auto& section : grouping.days(*items, now)) {
        // The index of the day about to be added: days of 3 and 1 rows give entries with sections
        // 0, 0, 0, 1.
        const std::size_t sectionPlace = reading.days.size();
        reading.days.push_back({section.day, section.items.size()});
        // The heading follows from the day and today; the count from the day's rows.
        Fingerprint sectionSum;
        sectionSum.add(section.day);
        sectionSum.add(today);
        // With the count in the sum, a row joining or leaving a day changes the fingerprint of
        // every row of that day.
        sectionSum.add(static_cast<std::int64_t>(section.items.size()));
        for (const MeetingListItem* shown : section.items) {
            const MeetingListItem& item = *shown;
            MeetingEntry entry;
            entry.item = shown;
            entry.section = sectionPlace;
            Fingerprint sum = sectionSum;
            // A negative difference becomes a huge unsigned number, so one test rejects places on
            // either side of the list.
            const auto place = static_cast<std::size_t>(shown - listed.data());
            if (place < itemSums_.size()) {
                auto& itemSum = itemSums_[place];
                // Summed only when the row is first shown, and without the day's part, which can
                // change with the shown rows while the row itself does not.
                if (!itemSum) {
                    Fingerprint own;
                    addItem(own, item);
                    itemSum = own.value();
                }
                sum.add(*itemSum);
            } else {
                addItem(sum, item); // not one of the listed rows (the model never hands one)
            }
            if (const MeetingSearchHit* found = hitOf(item)) {
                const auto& hit = *found;
                entry.hit = found;
                sum.add(hit.matchedTitle);
                sum.add(hit.matchedPeople.has_value());
                sum.add(hit.matchedPeople.value_or(0));
                sum.add(hit.segment.has_value());
                if (hit.segment) {
                    sum.add(hit.segment->lineCount);
                    sum.add(hit.segment->startMs);
                    sum.add(hit.segment->text);
                    // The resolved speaker name is summed, so renaming a participant changes the
                    // fingerprint even though the hit is the same.
                    const auto participants = overlay.participants(item.id);
                    sum.add(participants ? MeetingSearch::speakerName(hit.segment->label, *participants) : hit.segment->label);
                }
            } else {
                sum.add(std::uint64_t{0});
            }
            // A meeting without a job shows none: its row keeps the fields it was made with.
            if (withJobs.count(item.id)) entry.job = jobOf(item.id);
            // The job is left out of the sum: equal fingerprints say nothing about jobs, whose
            // rows touched finds.
            entry.fingerprint = sum.value();
            reading.entries.push_back(std::move(entry));
        }
    }
    return reading;
}

bool MeetingEntries::isCurrent(const MeetingListModel& model) const
{
    return versions_ == std::pair(model.rowsVersion(), model.hitsVersion());
}

// Call this whenever the entries are replaced: touched reuses its index of places without checking
// it against the entries it is given.
void MeetingEntryJobs::shown(std::set<std::string> withJobs)
{
    meetings_ = std::move(withJobs);
    placeOf_.reset();
}

std::vector<std::pair<std::size_t, std::string>> MeetingEntryJobs::touched(std::set<std::string> withJobs,
                                                                            const std::vector<MeetingEntry>& entries,
                                                                            bool current)
{
    auto meetings = withJobs;
    // Meetings that had a job before are joined in, so a row whose job has ended is reported too:
    // {a, b} followed by {b, c} looks up a, b and c. This must precede the overwrite below.
    meetings.insert(meetings_.begin(), meetings_.end());
    meetings_ = std::move(withJobs);
    std::vector<std::pair<std::size_t, std::string>> places;
    // The new set is already remembered here, so the next call compares against it even when the
    // entries are out of date.
    if (!current || meetings.empty()) return places;
    // Built on first need and kept until shown is called, so repeated job updates do not walk all
    // entries again.
    if (!placeOf_) {
        placeOf_.emplace();
        placeOf_->reserve(entries.size());
        for (std::size_t place = 0; place < entries.size(); ++place) placeOf_->emplace(entries[place].item->id, place);
    }
    // Places come out in the order of the meeting ids, not in list order.
    for (auto& id : meetings) {
        const auto found = placeOf_->find(id);
        if (found == placeOf_->end()) continue; // not listed (filtered out, or gone)
        places.emplace_back(found->second, id);
    }
    return places;
}

} // namespace vellumo
