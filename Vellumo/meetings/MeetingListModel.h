#pragma once

#include "meetings/ListPresentation.h"
#include "meetings/MeetingsEmpty.h"

#include "foundation/Observed.h"
#include "library/Calendar.h"
#include "meetings/MeetingListItem.h"
#include "meetings/MeetingOverlay.h"
#include "meetings/MeetingSearchFacet.h"
#include "meetings/MeetingSearchHit.h"
#include "queries/QueryRecords.h"
#include "queries/SegmentMatch.h"
#include "sessions/MeetingGroup.h"
#include "sessions/Session.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellumo {

class MainThread;

// Ends a piece of asynchronous work of the list early: once cancelled, the work writes
// nothing more into the model (the one exception is said where it happens).
class ListTask {
public:
    ListTask() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { cancelled_->store(true); }
    bool isCancelled() const { return cancelled_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The observable model behind the meetings list: turns the session folders into rows and
// search hits under the date range, the group filter, the search text and the chosen facets,
// remembering the last result so that unchanged inputs cost one comparison. It also keeps
// what the index adds to the folders: the participants of each meeting, the spoken-text
// matches of the search, and the disk space all meetings take. Main thread only; the
// index is read through the services, whose answers come back on the main thread.
class MeetingListModel {
public:
    using Participants = std::map<std::string, std::vector<Participant>>;
    using Segments = std::map<std::string, SegmentMatch>;
    // The days picked in the date filter, in the order they were picked.
    struct DayPair {
        SystemTime first;
        SystemTime last;
    };

    // What the model reads and asks for. Answers may arrive on any thread: the model hands
    // them to the main thread itself. An absent answer means the call failed.
    struct Services {
        std::function<std::int64_t()> revision;                  // of the session list
        std::function<const std::vector<Session>&()> sessions; // newest first
        std::filesystem::path sessionsRoot;
        std::function<std::vector<MeetingGroup>()> groups;
        std::function<std::int64_t()> speakerRevision;
        // Whether the index store is open now.
        std::function<bool()> storeOpen;
        // How far the index being built has come (folders reconciled, of all); none while no
        // index is being built. The list waits for such an index however long it takes.
        std::function<std::optional<std::pair<std::size_t, std::size_t>>()> indexBuilding;
        // False when there was no store to ask.
        std::function<bool(std::vector<std::string>, std::function<void(std::optional<Participants>)>)> participants;
        std::function<bool(std::string, std::function<void(std::optional<Segments>)>)> segmentMatches;
        std::function<void(std::function<void(bool)>)> rebuildStore;
        // The bytes all session folders take; called off the main thread.
        std::function<std::int64_t(const std::filesystem::path&)> storageBytes;
        // Runs `work` on the main thread after `delay`.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
    };

    struct Inputs {
        std::int64_t revision = 0;
        std::int64_t overlayStamp = 0;
        // The rows read the participants only once they are ready: a change between the
        // phases before that (not looked, loading, unavailable) leaves every row as it was.
        MeetingOverlay::Phase overlayPhase = MeetingOverlay::Phase::notLooked;
        std::vector<MeetingGroup> groups;
        std::optional<DateRange> range;
        std::optional<std::string> groupFilterID;
        std::string query;
        std::int64_t segmentsStamp = 0;
        std::set<MeetingSearchFacet> facets;
        bool operator==(const Inputs&) const = default;
    };
    struct Derived {
        std::vector<MeetingListItem> allItems;
        std::vector<MeetingListItem> filteredItems;
        // The hits point into `filteredItems`, whose rows stay in place while the derivation
        // is kept (moving the vector keeps them): read them through the derivation.
        std::vector<MeetingSearchHit> searchResults;
        // The hits narrowed to the chosen facets. With no facet chosen these are the search
        // results themselves: a short query hits most rows, and a second list of them would
        // copy every row again.
        const std::vector<MeetingSearchHit>& matchedResults() const { return narrows ? narrowedResults : searchResults; }
        std::vector<MeetingSearchHit> narrowedResults; // only while a facet is chosen
        bool narrows = false;
        bool operator==(const Derived&) const = default;
    };

    static constexpr int storeLooks = 20;
    static constexpr std::chrono::milliseconds storeLookInterval{250};

    MeetingListModel(Services services, MainThread& mainThread, Calendar calendar, std::string localeTag);
    ~MeetingListModel();
    MeetingListModel(const MeetingListModel&) = delete;
    MeetingListModel& operator=(const MeetingListModel&) = delete;

    const Observed<MeetingOverlay>& overlay() const { return overlay_; }
    const Observed<std::optional<Segments>>& segments() const { return segments_; }
    const Observed<std::optional<std::string>>& usageSize() const { return usageSize_; }
    const Observed<std::optional<std::int64_t>>& participantsRevision() const { return participantsRevision_; }
    const Observed<std::string>& query() const { return query_; }
    // The index being built, as last looked at: (done, total); none when it is not being built.
    const Observed<std::optional<std::pair<std::size_t, std::size_t>>>& indexBuilding() const { return indexBuilding_; }
    const Observed<std::optional<DayPair>>& dateRange() const { return dateRange_; }
    const Observed<std::optional<std::string>>& groupFilterID() const { return groupFilterID_; }
    const Observed<std::set<MeetingSearchFacet>>& matchFacets() const { return matchFacets_; }

    void setQuery(std::string text) { query_.set(std::move(text)); }
    // Every write tells the readers, equal or not: a pair of days has no equality here.
    void setDateRange(std::optional<DayPair> range) { dateRange_.assign(range); }
    void setGroupFilterID(std::optional<std::string> id) { groupFilterID_.set(std::move(id)); }
    void setMatchFacets(std::set<MeetingSearchFacet> facets) { matchFacets_.set(std::move(facets)); }
    // Every write moves the stamp, so the next derivation recomputes even for an equal value.
    void setOverlay(MeetingOverlay overlay);
    void setSegments(std::optional<Segments> segments);

    // The lists of the current inputs; computed again only when an input changed.
    const Derived& derive();
    Inputs currentInputs() const;
    // How many times the lists were computed (each miss of the memo counts one).
    std::int64_t derivations() const { return derivations_; }
    // Move each time a derivation makes the rows (all and filtered) anew, and each time it
    // makes the search hits anew; a derivation that keeps them moves neither. Equal versions
    // mean the rows and hits are the same objects, in the same place.
    std::int64_t rowsVersion() const { return rowsVersion_; }
    std::int64_t hitsVersion() const { return hitsVersion_; }

    // The rows the list shows, by day or by search. They point into the kept derivation
    // rather than copying it (a keystroke may match thousands of rows): read them before
    // the next change of an input.
    using Rows = std::vector<const MeetingListItem*>;
    ui::LoadState<Rows> listState();
    ui::MeetingsEmpty::Filter emptyFilter() const;

    // The asynchronous operations; `done` runs on the main thread when each ends (also
    // when cancelled). A cancelled task writes nothing further.
    void loadUsageSize(ListTask task, std::function<void()> done = {});
    void waitForStore(ListTask task, std::function<void(bool)> done);
    void refreshOverlay(ListTask task, std::function<void()> done = {});
    void search(std::string text, ListTask task, std::function<void()> done = {});
    void rebuild(ListTask task, std::function<void()> done = {});

    const Calendar& calendar() const { return calendar_; }
    const std::string& localeTag() const { return localeTag_; }

    // Disk use as the list's subtitle shows it: decimal units (1 kB = 1000 bytes).
    static std::string byteCountText(std::int64_t bytes, const std::string& localeTag);

private:
    void lookForStore(ListTask task, int looksLeft, std::function<void(bool)> done);
    void readParticipants(ListTask task, std::int64_t revision, std::function<void()> done);
    // Runs `work` on the main thread while this model lives.
    std::function<void()> onMain(std::function<void()> work);

    Services services_;
    MainThread& mainThread_;
    Calendar calendar_;
    std::string localeTag_;

    Observed<MeetingOverlay> overlay_{MeetingOverlay::initial()};
    Observed<std::optional<Segments>> segments_;
    Observed<std::optional<std::string>> usageSize_;
    std::int64_t overlayStamp_ = 0;
    std::int64_t segmentsStamp_ = 0;
    Observed<std::optional<std::int64_t>> participantsRevision_;
    Observed<std::string> query_;
    Observed<std::optional<std::pair<std::size_t, std::size_t>>> indexBuilding_;
    Observed<std::optional<DayPair>> dateRange_;
    Observed<std::optional<std::string>> groupFilterID_;
    Observed<std::set<MeetingSearchFacet>> matchFacets_;

    std::optional<std::pair<Inputs, Derived>> cache_;
    std::int64_t derivations_ = 0;
    std::int64_t rowsVersion_ = 0;
    std::int64_t hitsVersion_ = 0;
    std::shared_ptr<MeetingListModel*> alive_;
};

} // namespace vellumo
