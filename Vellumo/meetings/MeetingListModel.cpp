#include "meetings/MeetingListModel.h"

#include "common/MainThread.h"
#include "meetings/DayRange.h"
#include "meetings/MeetingListFilter.h"
#include "meetings/MeetingSearch.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace vellumo {

MeetingListModel::MeetingListModel(Services services, MainThread& mainThread, Calendar calendar, std::string localeTag)
    : services_(std::move(services)), mainThread_(mainThread), calendar_(std::move(calendar)),
      localeTag_(std::move(localeTag)), alive_(std::make_shared<MeetingListModel*>(this))
{
}

MeetingListModel::~MeetingListModel() { alive_.reset(); }

std::function<void()> MeetingListModel::onMain(std::function<void()> work)
{
    return [weak = std::weak_ptr<MeetingListModel*>(alive_), main = &mainThread_, work = std::move(work)] {
        main->post([weak, work] {
            if (weak.lock()) work();
        });
    };
}

void MeetingListModel::setOverlay(MeetingOverlay overlay)
{
    ++overlayStamp_;
    overlay_.set(std::move(overlay));
}

void MeetingListModel::setSegments(std::optional<Segments> segments)
{
    ++segmentsStamp_;
    segments_.set(std::move(segments));
}

MeetingListModel::Inputs MeetingListModel::currentInputs() const
{
    Inputs inputs;
    inputs.revision = services_.revision ? services_.revision() : 0;
    inputs.overlayStamp = overlayStamp_;
    inputs.overlayPhase = overlay_().phase;
    inputs.groups = services_.groups ? services_.groups() : std::vector<MeetingGroup>{};
    if (const auto& days = dateRange_()) inputs.range = DayRange::wholeDays(days->first, days->last, calendar_);
    inputs.groupFilterID = groupFilterID_();
    inputs.query = query_();
    inputs.segmentsStamp = segmentsStamp_;
    inputs.facets = matchFacets_();
    return inputs;
}

const MeetingListModel::Derived& MeetingListModel::derive()
{
    Inputs inputs = currentInputs();
    if (cache_ && cache_->first == inputs) return cache_->second;
    ++derivations_;
    Derived derived;
    // A keystroke in the search changes only the query: the rows and the filtered list stay.
    // Neither side ready: the rows never read the participants, whatever the overlay holds.
    const auto sameOverlay = [&](const Inputs& cached) {
        using Phase = MeetingOverlay::Phase;
        return cached.overlayStamp == inputs.overlayStamp ||
               (cached.overlayPhase != Phase::ready && inputs.overlayPhase != Phase::ready);
    };
    const auto sameRows = [&](const Inputs& cached) {
        return cached.revision == inputs.revision && sameOverlay(cached) &&
               cached.groups == inputs.groups && cached.range == inputs.range &&
               cached.groupFilterID == inputs.groupFilterID;
    };
    const bool keepsRows = cache_ && sameRows(cache_->first);
    // Only the participants moved (they arrived, or a name changed): the rows are kept and
    // given the new participants, rather than made again from the sessions.
    const bool keepsItems = !keepsRows && cache_ && cache_->first.revision == inputs.revision &&
                            cache_->first.groups == inputs.groups && cache_->first.range == inputs.range &&
                            cache_->first.groupFilterID == inputs.groupFilterID;
    // Choosing a facet changes only which hits show: the hits themselves stay.
    const bool keepsHits = keepsRows && cache_->first.query == inputs.query &&
                           cache_->first.segmentsStamp == inputs.segmentsStamp;
    if (keepsRows) {
        derived.allItems = std::move(cache_->second.allItems);
        derived.filteredItems = std::move(cache_->second.filteredItems);
    } else if (keepsItems) {
        derived.allItems = std::move(cache_->second.allItems);
        derived.filteredItems = std::move(cache_->second.filteredItems);
        const auto& overlay = overlay_();
        MeetingListItem::applyParticipants(derived.allItems, overlay.phase, overlay.participantsByFolder);
        MeetingListItem::applyParticipants(derived.filteredItems, overlay.phase, overlay.participantsByFolder);
        ++rowsVersion_;
    } else {
        static const std::vector<Session> none;
        const auto& sessions = services_.sessions ? services_.sessions() : none;
        derived.allItems = MeetingListItem::build(sessions, overlay_().phase, overlay_().participantsByFolder,
                                                  inputs.groups, localeTag_, calendar_);
        derived.filteredItems = filteredMeetingItems(derived.allItems, inputs.range, inputs.groupFilterID);
        ++rowsVersion_;
    }
    static const Segments noSegments;
    if (keepsHits) {
        derived.searchResults = std::move(cache_->second.searchResults);
    } else {
        // The old hits go first, so a keystroke never holds two full lists of them at once.
        if (cache_) cache_->second.searchResults = {};
        derived.searchResults =
            MeetingSearch::hits(derived.filteredItems, segments_() ? *segments_() : noSegments, inputs.query, localeTag_);
        ++hitsVersion_;
    }
    derived.narrows = !inputs.facets.empty();
    if (derived.narrows) derived.narrowedResults = MeetingSearch::filter(derived.searchResults, inputs.facets);
    cache_.emplace(std::move(inputs), std::move(derived));
    return cache_->second;
}

ui::LoadState<MeetingListModel::Rows> MeetingListModel::listState()
{
    using State = ui::LoadState<Rows>;
    Rows rows;
    if (!ui::hasVisibleText(query_())) {
        const auto& items = derive().filteredItems;
        rows.reserve(items.size());
        for (const auto& item : items) rows.push_back(&item);
        return State::ready(std::move(rows));
    }
    switch (overlay_().phase) {
    case MeetingOverlay::Phase::notLooked:
    case MeetingOverlay::Phase::loading:
        // While the index is built the list answers from what it has (titles); the spoken
        // words and the people join once the index is ready.
        if (indexBuilding_()) break;
        return State::loading();
    case MeetingOverlay::Phase::unavailable:
        return State::unavailable({ui::Unavailability::IndexUnavailable{}});
    case MeetingOverlay::Phase::ready:
        break;
    }
    const auto& matched = derive().matchedResults();
    rows.reserve(matched.size());
    for (const auto& hit : matched) rows.push_back(hit.item);
    return State::ready(std::move(rows));
}

ui::MeetingsEmpty::Filter MeetingListModel::emptyFilter() const
{
    const std::string text = ui::trimmedQuery(query_());
    std::optional<std::string> label;
    if (const auto& days = dateRange_()) label = DayRange::fullLabel(days->first, days->last, calendar_, localeTag_);
    if (!text.empty() && label) return ui::MeetingsEmpty::QueryAndRange{text, *label};
    if (!text.empty()) return ui::MeetingsEmpty::Query{text};
    if (label) return ui::MeetingsEmpty::Range{*label};
    return ui::MeetingsEmpty::None{};
}

std::string MeetingListModel::byteCountText(std::int64_t bytes, const std::string&)
{
    static constexpr const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000) return fmt::format("{} {}", bytes < 0 ? 0 : bytes, bytes == 1 ? "byte" : "bytes");
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1000.0 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    // Whole numbers from 100 on, one decimal below, as file-size texts usually read.
    if (value >= 100.0) return fmt::format("{:.0f} {}", value, units[unit]);
    return fmt::format("{:.1f} {}", value, units[unit]);
}

void MeetingListModel::loadUsageSize(ListTask task, std::function<void()> done)
{
    const auto bytes = std::make_shared<std::int64_t>(0);
    auto apply = onMain([this, task, bytes, done] {
        if (!task.isCancelled()) usageSize_.set(byteCountText(*bytes, localeTag_));
        if (done) done();
    });
    std::thread([root = services_.sessionsRoot, measure = services_.storageBytes, bytes, apply] {
        *bytes = measure ? measure(root) : 0;
        apply();
    }).detach();
}

void MeetingListModel::waitForStore(ListTask task, std::function<void(bool)> done)
{
    if (services_.storeOpen()) {
        indexBuilding_.set(std::nullopt);
        done(true);
        return;
    }
    if (overlay_().phase != MeetingOverlay::Phase::ready) setOverlay({MeetingOverlay::Phase::loading, {}});
    lookForStore(std::move(task), storeLooks, std::move(done));
}

void MeetingListModel::lookForStore(ListTask task, int looksLeft, std::function<void(bool)> done)
{
    // An index still being built is waited for, however long the first build of a large
    // archive takes: it is no failure.
    const auto building = services_.indexBuilding ? services_.indexBuilding() : std::nullopt;
    indexBuilding_.set(building);
    if (building) looksLeft = std::max(looksLeft, 1);
    if (looksLeft == 0) {
        done(false);
        return;
    }
    services_.after(storeLookInterval, [weak = std::weak_ptr<MeetingListModel*>(alive_), task, looksLeft, done] {
        const auto self = weak.lock();
        if (!self) return;
        if (task.isCancelled()) {
            done(false);
            return;
        }
        if ((*self)->services_.storeOpen()) {
            (*self)->indexBuilding_.set(std::nullopt);
            done(true);
            return;
        }
        (*self)->lookForStore(task, looksLeft - 1, done);
    });
}

void MeetingListModel::refreshOverlay(ListTask task, std::function<void()> done)
{
    waitForStore(task, [this, task, done](bool ok) {
        if (!ok) {
            if (!task.isCancelled()) setOverlay({MeetingOverlay::Phase::unavailable, {}});
            if (done) done();
            return;
        }
        const std::int64_t revision = services_.speakerRevision ? services_.speakerRevision() : 0;
        readParticipants(task, revision, done);
    });
}

void MeetingListModel::readParticipants(ListTask task, std::int64_t revision, std::function<void()> done)
{
    const bool stale = participantsRevision_() && *participantsRevision_() != revision;
    std::vector<std::string> wanted;
    for (const auto& session : services_.sessions()) {
        if (stale || !overlay_().participants(session.id)) wanted.push_back(session.id);
    }
    if (wanted.empty()) {
        participantsRevision_.set(revision);
        if (done) done();
        return;
    }
    MeetingOverlay before = overlay_();
    if (before.phase != MeetingOverlay::Phase::ready) setOverlay({MeetingOverlay::Phase::loading, {}});
    auto answer = std::make_shared<std::optional<Participants>>();
    auto apply = onMain([this, task, revision, done, before, answer]() mutable {
        if (!*answer) {
            setOverlay(task.isCancelled() ? std::move(before) : MeetingOverlay{MeetingOverlay::Phase::unavailable, {}});
        } else if (task.isCancelled()) {
            // A read that outlived its task leaves the overlay as it found it.
            setOverlay(std::move(before));
        } else {
            setOverlay(before.merged(**answer));
            participantsRevision_.set(revision);
        }
        if (done) done();
    });
    const bool asked = services_.participants(std::move(wanted), [answer, apply](std::optional<Participants> result) {
        *answer = std::move(result);
        apply();
    });
    if (!asked) {
        if (!task.isCancelled()) setOverlay({MeetingOverlay::Phase::unavailable, {}});
        if (done) done();
    }
}

void MeetingListModel::search(std::string text, ListTask task, std::function<void()> done)
{
    setMatchFacets({});
    if (!ui::hasVisibleText(text)) {
        setSegments(std::nullopt);
        if (done) done();
        return;
    }
    refreshOverlay(task, [this, text = std::move(text), task, done] {
        setSegments(std::nullopt);
        if (task.isCancelled() || overlay_().phase != MeetingOverlay::Phase::ready) {
            if (done) done();
            return;
        }
        auto answer = std::make_shared<std::optional<Segments>>();
        auto apply = onMain([this, task, done, answer] {
            if (!task.isCancelled()) {
                if (*answer) {
                    setSegments(std::move(*answer));
                } else {
                    setOverlay({MeetingOverlay::Phase::unavailable, {}});
                    setSegments(std::nullopt);
                }
            }
            if (done) done();
        });
        const bool asked = services_.segmentMatches(text, [answer, apply](std::optional<Segments> result) {
            *answer = std::move(result);
            apply();
        });
        if (!asked && done) done();
    });
}

void MeetingListModel::rebuild(ListTask task, std::function<void()> done)
{
    setOverlay(MeetingOverlay::initial());
    participantsRevision_.set(std::nullopt);
    setSegments(std::nullopt);
    auto reopened = std::make_shared<bool>(false);
    auto next = onMain([this, task, done, reopened] {
        if (!*reopened) {
            if (!task.isCancelled()) setOverlay({MeetingOverlay::Phase::unavailable, {}});
            if (done) done();
            return;
        }
        refreshOverlay(task, [this, task, done] {
            if (ui::hasVisibleText(query_())) {
                search(query_(), task, done);
            } else if (done) {
                done();
            }
        });
    });
    if (!services_.rebuildStore) {
        next();
        return;
    }
    services_.rebuildStore([reopened, next](bool ok) {
        *reopened = ok;
        next();
    });
}

} // namespace vellumo
