#include "meetings/MeetingListModel.h"

#include "QueueMainThread.h"

#include <gtest/gtest.h>

#include <deque>

namespace vellumo {
namespace {

SystemTime at(const char* iso) { return *Iso8601::parse(iso); }

Session session(std::string id, const char* start, std::optional<std::string> title, std::optional<std::string> group = {})
{
    Session s;
    s.id = std::move(id);
    s.url = "/archive/Sessions/" + s.id;
    if (start) s.startedAt = at(start);
    s.title = std::move(title);
    if (group) s.filing = GroupFiling::user(*group);
    s.durationSeconds = 600;
    return s;
}

Participant speaker(std::string name)
{
    Participant p;
    p.label = "S1";
    p.speakerID = name;
    p.speakerName = std::move(name);
    p.speechSeconds = 10;
    return p;
}

// A scripted core: the test decides when the store opens and answers each query.
struct ScriptedCore {
    std::int64_t revision = 1;
    std::vector<Session> sessions{
        session("2025-03-14-0900", "2025-03-14T09:00:00Z", "Budget review", "g1"),
        session("2025-03-13-1500", "2025-03-13T15:00:00Z", "Hiring sync", "g2"),
        session("2025-03-10-1000", "2025-03-10T10:00:00Z", "Café planning", "g1"),
        session("2025-02-27-1000", "2025-02-27T10:00:00Z", std::nullopt),
        session("old-folder", nullptr, "Budget notes"),
    };
    std::vector<MeetingGroup> groups{{"g1", "Finance", 0, "", ""}, {"g2", "People", 1, "", ""}};
    std::int64_t groupReads = 0;
    std::int64_t speakerRevision = 0;
    bool storeOpen = true;
    // Set while the index is being built: (folders done, of all).
    std::optional<std::pair<std::size_t, std::size_t>> building;
    std::vector<std::vector<std::string>> participantAsks;
    std::deque<std::function<void(std::optional<MeetingListModel::Participants>)>> participantAnswers;
    std::vector<std::string> segmentAsks;
    std::deque<std::function<void(std::optional<MeetingListModel::Segments>)>> segmentAnswers;
    std::deque<std::function<void(bool)>> rebuilds;
    std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;

    MeetingListModel::Services services()
    {
        MeetingListModel::Services s;
        s.revision = [this] { return revision; };
        s.sessions = [this]() -> const std::vector<Session>& { return sessions; };
        s.sessionsRoot = "/archive/Sessions";
        s.groups = [this] {
            ++groupReads;
            return groups;
        };
        s.speakerRevision = [this] { return speakerRevision; };
        s.storeOpen = [this] { return storeOpen; };
        s.indexBuilding = [this] { return building; };
        s.participants = [this](std::vector<std::string> folders, auto answer) {
            if (!storeOpen) return false;
            participantAsks.push_back(std::move(folders));
            participantAnswers.push_back(std::move(answer));
            return true;
        };
        s.segmentMatches = [this](std::string text, auto answer) {
            if (!storeOpen) return false;
            segmentAsks.push_back(std::move(text));
            segmentAnswers.push_back(std::move(answer));
            return true;
        };
        s.rebuildStore = [this](auto done) { rebuilds.push_back(std::move(done)); };
        s.storageBytes = [](const std::filesystem::path&) { return std::int64_t{1'234'567}; };
        s.after = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            timers.emplace_back(delay, std::move(work));
        };
        return s;
    }

    // Answers every participants query with the names of the folders asked for.
    void answerParticipants(const std::map<std::string, std::string>& names)
    {
        auto answer = std::move(participantAnswers.front());
        participantAnswers.pop_front();
        MeetingListModel::Participants result;
        for (const auto& folder : participantAsks.back())
            if (names.count(folder)) result[folder] = {speaker(names.at(folder))};
        answer(result);
    }
    void failParticipants()
    {
        auto answer = std::move(participantAnswers.front());
        participantAnswers.pop_front();
        answer(std::nullopt);
    }
};

class MeetingListModelTest : public ::testing::Test {
protected:
    MeetingListModel::Services services() { return core.services(); }

    std::vector<std::string> ids(const std::vector<MeetingListItem>& items)
    {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.id);
        return out;
    }
    std::vector<std::string> ids(const std::vector<MeetingSearchHit>& hits)
    {
        std::vector<std::string> out;
        for (const auto& hit : hits) out.push_back(hit.item->id);
        return out;
    }
    // Fires the store checks one by one until none is left.
    int runTimers()
    {
        int fired = 0;
        while (!core.timers.empty()) {
            auto [delay, work] = std::move(core.timers.front());
            EXPECT_EQ(delay, MeetingListModel::storeLookInterval);
            core.timers.pop_front();
            work();
            ++fired;
        }
        return fired;
    }
    // Answers the participants reads still waiting (the search reads the unknown folders first).
    void answerPendingParticipants()
    {
        while (!core.participantAnswers.empty()) {
            core.answerParticipants({});
            main.runPending();
        }
    }
    // The overlay ready with names for the first three meetings.
    void readyOverlay()
    {
        bool done = false;
        model.refreshOverlay({}, [&] { done = true; });
        core.answerParticipants({{"2025-03-14-0900", "Ada"}, {"2025-03-13-1500", "Grace"}, {"2025-03-10-1000", "Linus"}});
        main.runPending();
        ASSERT_TRUE(done);
        ASSERT_EQ(model.overlay()().phase, MeetingOverlay::Phase::ready);
    }

    ScriptedCore core;
    test::QueueMainThread main;
    MeetingListModel model{core.services(), main, Calendar("UTC", 2), "en-GB"};
};

TEST_F(MeetingListModelTest, FiltersSearchGroupsAndDateRangeNarrowTheRowsInTheIndexOrder)
{
    readyOverlay();
    using Days = std::optional<MeetingListModel::DayPair>;
    const Days march10to14{{at("2025-03-14T00:00:00Z"), at("2025-03-10T00:00:00Z")}}; // later day first
    const Days march13{{at("2025-03-13T00:00:00Z"), at("2025-03-13T00:00:00Z")}};
    struct Case {
        const char* name;
        Days days;
        std::optional<std::string> group;
        std::string query;
        std::set<MeetingSearchFacet> facets;
        std::vector<std::string> filtered;
        std::vector<std::string> matched;
    };
    const std::vector<std::string> all{"2025-03-14-0900", "2025-03-13-1500", "2025-03-10-1000", "2025-02-27-1000",
                                       "old-folder"};
    const std::vector<Case> cases{
        {"nothing set", {}, {}, "", {}, all, all},
        {"range only, days in either order", march10to14, {}, "", {}, {"2025-03-14-0900", "2025-03-13-1500", "2025-03-10-1000"},
         {"2025-03-14-0900", "2025-03-13-1500", "2025-03-10-1000"}},
        {"one whole day", march13, {}, "", {}, {"2025-03-13-1500"}, {"2025-03-13-1500"}},
        {"group only", {}, "g1", "", {}, {"2025-03-14-0900", "2025-03-10-1000"}, {"2025-03-14-0900", "2025-03-10-1000"}},
        {"group and range", march13, "g1", "", {}, {}, {}},
        {"title search across all rows", {}, {}, "budget", {}, all, {"2025-03-14-0900", "old-folder"}},
        {"search inside the range", march10to14, {}, "budget", {}, {"2025-03-14-0900", "2025-03-13-1500", "2025-03-10-1000"},
         {"2025-03-14-0900"}},
        {"diacritics folded", {}, "g1", "CAFE", {}, {"2025-03-14-0900", "2025-03-10-1000"}, {"2025-03-10-1000"}},
        {"people search", {}, {}, "grace", {}, all, {"2025-03-13-1500"}},
        {"the people facet keeps name hits only", {}, {}, "a", {MeetingSearchFacet::people}, all,
         {"2025-03-14-0900", "2025-03-13-1500"}},
        {"blank search keeps every row", {}, {}, "   ", {}, all, all},
    };
    for (const auto& c : cases) {
        model.setDateRange(c.days);
        model.setGroupFilterID(c.group);
        model.setQuery(c.query);
        model.setMatchFacets(c.facets);
        const auto& derived = model.derive();
        EXPECT_EQ(ids(derived.allItems), all) << c.name;
        EXPECT_EQ(ids(derived.filteredItems), c.filtered) << c.name;
        EXPECT_EQ(ids(derived.matchedResults()), c.matched) << c.name;
    }
}

TEST_F(MeetingListModelTest, UnchangedInputsDoNoWorkAndEveryInputChangeRecomputes)
{
    model.derive();
    const auto once = model.derivations();
    const auto* first = &model.derive();
    model.derive();
    EXPECT_EQ(model.derivations(), once);
    EXPECT_EQ(first, &model.derive());

    struct Change {
        const char* name;
        std::function<void()> apply;
        bool recomputes;
    };
    const std::vector<Change> changes{
        {"equal query", [&] { model.setQuery(""); }, false},
        {"new query", [&] { model.setQuery("budget"); }, true},
        {"equal overlay still moves the stamp", [&] { model.setOverlay(model.overlay()()); }, true},
        {"equal segments still move the stamp", [&] { model.setSegments(model.segments()()); }, true},
        {"index revision", [&] { ++core.revision; }, true},
        {"groups", [&] { core.groups.push_back({"g3", "Board", 2, "", ""}); }, true},
        {"same groups read again", [] {}, false},
        {"group filter", [&] { model.setGroupFilterID("g1"); }, true},
        {"facets", [&] { model.setMatchFacets({MeetingSearchFacet::titles}); }, true},
        {"date range",
         [&] { model.setDateRange(MeetingListModel::DayPair{at("2025-03-10T00:00:00Z"), at("2025-03-14T00:00:00Z")}); },
         true},
        {"the same days again", [&] {
             model.setDateRange(MeetingListModel::DayPair{at("2025-03-10T00:00:00Z"), at("2025-03-14T00:00:00Z")});
         }, false},
        {"the same days in the other order", [&] {
             model.setDateRange(MeetingListModel::DayPair{at("2025-03-14T00:00:00Z"), at("2025-03-10T00:00:00Z")});
         }, false},
    };
    for (const auto& change : changes) {
        const auto before = model.derivations();
        change.apply();
        model.derive();
        model.derive();
        EXPECT_EQ(model.derivations() - before, change.recomputes ? 1 : 0) << change.name;
    }
}

TEST_F(MeetingListModelTest, ParticipantsArrivingGiveTheKeptRowsTheirNamesAsRowsMadeAnewWould)
{
    const auto madeAnew = [&](const std::vector<Session>& sessions) {
        const auto& overlay = model.overlay()();
        return MeetingListItem::build(sessions, overlay.phase, overlay.participantsByFolder, core.groups, "en-GB",
                                      Calendar("UTC", 2));
    };
    model.setGroupFilterID("g1");
    const MeetingListItem* kept = &model.derive().allItems[0];
    const MeetingListItem* keptListed = &model.derive().filteredItems[0];
    struct Step {
        const char* name;
        MeetingOverlay overlay;
        std::vector<std::string> firstNames; // of the first row, "2025-03-14-0900"
        bool moves;                          // the rows are told as new
    };
    const MeetingListModel::Participants ada{{"2025-03-14-0900", {speaker("Ada")}}, {"old-folder", {speaker("Grace")}}};
    const MeetingListModel::Participants renamed{{"2025-03-14-0900", {speaker("Ada King")}}};
    const std::vector<Step> steps{
        // Neither side ready: the rows read no participants either way.
        {"loading", {MeetingOverlay::Phase::loading, {}}, {}, false},
        {"ready", MeetingOverlay{}.merged(ada), {"Ada"}, true},
        {"a name changed", MeetingOverlay{}.merged(renamed), {"Ada King"}, true},
        {"looked for again", MeetingOverlay::initial(), {}, true},
    };
    for (const auto& step : steps) {
        const auto version = model.rowsVersion();
        model.setOverlay(step.overlay);
        const auto& derived = model.derive();
        EXPECT_EQ(derived.allItems, madeAnew(core.sessions)) << step.name;
        EXPECT_EQ(derived.filteredItems[0], derived.allItems[0]) << step.name;
        EXPECT_EQ(ids(derived.filteredItems), (std::vector<std::string>{"2025-03-14-0900", "2025-03-10-1000"})) << step.name;
        EXPECT_EQ(derived.allItems[0].participants, step.firstNames) << step.name;
        // Kept in place, and told as new rows whenever what they show can have moved.
        EXPECT_EQ(&derived.allItems[0], kept) << step.name;
        EXPECT_EQ(&derived.filteredItems[0], keptListed) << step.name;
        EXPECT_EQ(model.rowsVersion() != version, step.moves) << step.name;
    }
    // A change of the archive makes the rows again, with the participants of now.
    model.setOverlay(MeetingOverlay{}.merged(ada));
    core.sessions[0].title = "Quarterly numbers";
    ++core.revision;
    EXPECT_EQ(model.derive().allItems, madeAnew(core.sessions));
    EXPECT_EQ(model.derive().allItems[0].title, "Quarterly numbers");
    EXPECT_EQ(model.derive().allItems[0].participants, std::vector<std::string>{"Ada"});
}

TEST_F(MeetingListModelTest, ASearchReusesTheRowsOnlyUntilTheArchiveOrTheFiltersChange)
{
    model.setQuery("budget");
    EXPECT_EQ(ids(model.derive().matchedResults()), (std::vector<std::string>{"2025-03-14-0900", "old-folder"}));
    // Keystrokes keep the rows; a new meeting in the archive, a renamed one and a group filter
    // must each show in the next search (rows keep the archive's order).
    model.setQuery("budget r");
    EXPECT_EQ(ids(model.derive().matchedResults()), (std::vector<std::string>{"2025-03-14-0900"}));
    core.sessions.push_back(session("2025-03-15-0800", "2025-03-15T08:00:00Z", "Budget retro", "g2"));
    ++core.revision;
    EXPECT_EQ(ids(model.derive().matchedResults()), (std::vector<std::string>{"2025-03-14-0900", "2025-03-15-0800"}));
    core.sessions[0].title = "Quarterly numbers";
    ++core.revision;
    model.setQuery("budget");
    EXPECT_EQ(ids(model.derive().matchedResults()), (std::vector<std::string>{"old-folder", "2025-03-15-0800"}));
    model.setGroupFilterID("g2");
    EXPECT_EQ(ids(model.derive().matchedResults()), (std::vector<std::string>{"2025-03-15-0800"}));
    model.setQuery("");
    EXPECT_EQ(ids(model.derive().filteredItems), (std::vector<std::string>{"2025-03-13-1500", "2025-03-15-0800"}));
}

TEST_F(MeetingListModelTest, AFacetNarrowsTheSameHitsUntilTheTextOrTheSpokenMatchesChange)
{
    readyOverlay();
    using Ids = std::vector<std::string>;
    model.setQuery("budget");
    EXPECT_EQ(ids(model.derive().matchedResults()), (Ids{"2025-03-14-0900", "old-folder"}));
    model.setMatchFacets({MeetingSearchFacet::spoken});
    EXPECT_EQ(ids(model.derive().matchedResults()), Ids{});
    EXPECT_EQ(ids(model.derive().searchResults), (Ids{"2025-03-14-0900", "old-folder"}));
    // Spoken matches arriving under a chosen facet are searched, not the hits kept from before.
    SegmentMatch line{1, "S1", 5'000, 9'000, "the budget for hiring"};
    model.setSegments(MeetingListModel::Segments{{"2025-03-13-1500", line}});
    EXPECT_EQ(ids(model.derive().matchedResults()), Ids{"2025-03-13-1500"});
    EXPECT_EQ(ids(model.derive().searchResults), (Ids{"2025-03-14-0900", "2025-03-13-1500", "old-folder"}));
    // New text under the same facets and matches.
    model.setQuery("hiring");
    EXPECT_EQ(ids(model.derive().matchedResults()), Ids{"2025-03-13-1500"});
    model.setMatchFacets({MeetingSearchFacet::titles, MeetingSearchFacet::people});
    EXPECT_EQ(ids(model.derive().matchedResults()), Ids{"2025-03-13-1500"});
    model.setQuery("linus");
    EXPECT_EQ(ids(model.derive().matchedResults()), Ids{"2025-03-10-1000"});
    // No facet: every hit, the spoken one included.
    model.setQuery("budget");
    model.setMatchFacets({});
    EXPECT_EQ(ids(model.derive().matchedResults()), (Ids{"2025-03-14-0900", "2025-03-13-1500", "old-folder"}));
    // A renamed meeting shows under a facet chosen before the rename.
    model.setMatchFacets({MeetingSearchFacet::titles});
    core.sessions[1].title = "Budget hiring";
    ++core.revision;
    EXPECT_EQ(ids(model.derive().matchedResults()), (Ids{"2025-03-14-0900", "2025-03-13-1500", "old-folder"}));
}

TEST_F(MeetingListModelTest, NotificationsFollowTheObservationRules)
{
    int overlayTold = 0, rangeTold = 0, queryTold = 0;
    model.overlay().observe([&](const auto&) { ++overlayTold; });
    model.dateRange().observe([&](const auto&) { ++rangeTold; });
    model.query().observe([&](const auto&) { ++queryTold; });
    model.setOverlay(MeetingOverlay::initial());
    EXPECT_EQ(overlayTold, 0);
    const MeetingListModel::DayPair days{at("2025-03-10T00:00:00Z"), at("2025-03-10T00:00:00Z")};
    model.setDateRange(days);
    model.setDateRange(days);
    EXPECT_EQ(rangeTold, 2);
    model.setQuery("x");
    model.setQuery("x");
    EXPECT_EQ(queryTold, 1);
}

TEST_F(MeetingListModelTest, ListStateFollowsTheSearchTextAndTheOverlayPhase)
{
    using State = ui::LoadState<MeetingListModel::Rows>;
    const auto rows = [&] { return std::get<MeetingListModel::Rows>(model.listState().state); };
    EXPECT_TRUE(std::holds_alternative<MeetingListModel::Rows>(model.listState().state));
    model.setQuery("  \n");
    const auto all = rows();
    ASSERT_EQ(all.size(), 5u);
    // The rows are the derivation's own, not copies of them.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], &model.derive().filteredItems[i]) << i;
    model.setQuery("budget");
    EXPECT_EQ(model.listState(), State::loading()); // not looked yet
    model.setOverlay({MeetingOverlay::Phase::loading, {}});
    EXPECT_EQ(model.listState(), State::loading());
    model.setOverlay({MeetingOverlay::Phase::unavailable, {}});
    EXPECT_EQ(model.listState(), State::unavailable({ui::Unavailability::IndexUnavailable{}}));
    model.setOverlay(MeetingOverlay{}.merged({}));
    const auto ready = rows();
    std::vector<std::string> readyIDs;
    for (const auto* item : ready) readyIDs.push_back(item->id);
    EXPECT_EQ(readyIDs, (std::vector<std::string>{"2025-03-14-0900", "old-folder"}));
    const auto& hits = model.derive().matchedResults();
    ASSERT_EQ(hits.size(), ready.size());
    for (std::size_t i = 0; i < ready.size(); ++i) EXPECT_EQ(ready[i], hits[i].item) << i;
}

TEST_F(MeetingListModelTest, EmptyFilterNamesTheTrimmedTextAndTheRangeWithItsYear)
{
    using Empty = ui::MeetingsEmpty;
    EXPECT_EQ(model.emptyFilter(), Empty::Filter{Empty::None{}});
    model.setQuery("  budget ");
    EXPECT_EQ(model.emptyFilter(), Empty::Filter{Empty::Query{"budget"}});
    model.setDateRange(MeetingListModel::DayPair{at("2025-03-15T00:00:00Z"), at("2025-03-12T00:00:00Z")});
    const auto both = std::get<Empty::QueryAndRange>(model.emptyFilter());
    EXPECT_EQ(both.text, "budget");
    EXPECT_NE(both.label.find("2025"), std::string::npos) << both.label;
    model.setQuery("   ");
    EXPECT_EQ(std::get<Empty::Range>(model.emptyFilter()).label, both.label);
}

TEST_F(MeetingListModelTest, AStoreThatNeverOpensMakesTheIndexUnavailableAfterTwentyLooks)
{
    core.storeOpen = false;
    model.setQuery("budget");
    bool done = false;
    model.refreshOverlay({}, [&] { done = true; });
    EXPECT_EQ(model.overlay()().phase, MeetingOverlay::Phase::loading);
    EXPECT_EQ(runTimers(), MeetingListModel::storeLooks);
    EXPECT_TRUE(done);
    EXPECT_EQ(model.overlay()().phase, MeetingOverlay::Phase::unavailable);
    EXPECT_EQ(model.listState(), ui::LoadState<MeetingListModel::Rows>::unavailable(
                                     {ui::Unavailability::IndexUnavailable{}}));
}

// A large archive's first index takes longer than the twenty looks: a search typed meanwhile
// used to fail with "the index couldn't be opened", and stay failed once it was there. While the
// index is built the list answers from the titles, says how far it is, and the search goes on
// to the spoken words once it is ready.
TEST_F(MeetingListModelTest, ASearchWhileTheIndexIsBuiltAnswersFromTheTitlesAndRunsOnWhenItIsReady)
{
    core.storeOpen = false;
    core.building = std::make_pair(std::size_t{0}, std::size_t{10'001});
    model.setQuery("budget");
    bool done = false;
    model.search("budget", {}, [&] { done = true; });
    for (int look = 0; look < 3 * MeetingListModel::storeLooks; ++look) {
        ASSERT_FALSE(core.timers.empty()) << "the list gave up on an index still being built";
        core.building->first = static_cast<std::size_t>(look) * 100;
        auto [delay, work] = std::move(core.timers.front());
        core.timers.pop_front();
        work();
    }
    EXPECT_FALSE(done);
    EXPECT_NE(model.overlay()().phase, MeetingOverlay::Phase::unavailable);
    ASSERT_TRUE(model.indexBuilding()());
    EXPECT_EQ(model.indexBuilding()()->second, 10'001u);
    const auto building = model.listState();
    const auto* rows = std::get_if<MeetingListModel::Rows>(&building.state);
    ASSERT_TRUE(rows) << "no answer while the index is built";
    std::vector<std::string> listed;
    for (const MeetingListItem* row : *rows) listed.push_back(row->id);
    EXPECT_EQ(listed, (std::vector<std::string>{"2025-03-14-0900", "old-folder"}));

    // Ready: the same search asks the index for the spoken words, without being typed again.
    core.building.reset();
    core.storeOpen = true;
    auto [delay, work] = std::move(core.timers.front());
    core.timers.pop_front();
    work();
    answerPendingParticipants();
    ASSERT_EQ(core.segmentAsks, std::vector<std::string>{"budget"});
    core.segmentAnswers.front()({MeetingListModel::Segments{}});
    core.segmentAnswers.pop_front();
    main.runPending();
    EXPECT_TRUE(done);
    EXPECT_EQ(model.overlay()().phase, MeetingOverlay::Phase::ready);
    EXPECT_FALSE(model.indexBuilding()());
}

TEST_F(MeetingListModelTest, AStoreOpeningDuringTheWaitIsUsedAtTheNextLook)
{
    core.storeOpen = false;
    model.refreshOverlay({});
    for (int look = 0; look < 3; ++look) {
        auto [delay, work] = std::move(core.timers.front());
        core.timers.pop_front();
        work();
    }
    core.storeOpen = true;
    auto [delay, work] = std::move(core.timers.front());
    core.timers.pop_front();
    work();
    EXPECT_TRUE(core.timers.empty());
    ASSERT_EQ(core.participantAsks.size(), 1u);
}

TEST_F(MeetingListModelTest, ParticipantsAreReadOnlyForUnknownFoldersUntilASpeakerEditMakesThemStale)
{
    readyOverlay();
    EXPECT_EQ(core.participantAsks.back().size(), 5u);
    EXPECT_EQ(model.participantsRevision()(), std::optional<std::int64_t>(0));
    // Two folders had nobody: they are asked for again, the known ones are not.
    model.refreshOverlay({});
    ASSERT_EQ(core.participantAsks.size(), 2u);
    EXPECT_EQ(core.participantAsks.back(), (std::vector<std::string>{"2025-02-27-1000", "old-folder"}));
    core.answerParticipants({{"2025-02-27-1000", "Alan"}, {"old-folder", "Edsger"}});
    main.runPending();
    // Now every folder is known: no query, the revision is recorded.
    model.refreshOverlay({});
    EXPECT_EQ(core.participantAsks.size(), 2u);
    // A speaker edit: every folder again, and the new names replace the old.
    core.speakerRevision = 7;
    model.refreshOverlay({});
    ASSERT_EQ(core.participantAsks.size(), 3u);
    EXPECT_EQ(core.participantAsks.back().size(), 5u);
    core.answerParticipants({{"2025-03-14-0900", "Barbara"}});
    main.runPending();
    EXPECT_EQ(model.overlay()().participants("2025-03-14-0900")->front().speakerName, "Barbara");
    EXPECT_EQ(model.overlay()().participants("old-folder")->front().speakerName, "Edsger");
    EXPECT_EQ(model.participantsRevision()(), std::optional<std::int64_t>(7));
    EXPECT_EQ(model.derive().allItems.front().participants, std::vector<std::string>{"Barbara"});
}

TEST_F(MeetingListModelTest, ACancelledOrFailedParticipantsReadLeavesTheRightOverlay)
{
    struct Case {
        const char* name;
        bool cancel;
        bool fail;
        MeetingOverlay::Phase phase;
    };
    for (const Case c : {Case{"cancelled, answered", true, false, MeetingOverlay::Phase::notLooked},
                         Case{"cancelled, failed", true, true, MeetingOverlay::Phase::notLooked},
                         Case{"failed", false, true, MeetingOverlay::Phase::unavailable}}) {
        model.setOverlay(MeetingOverlay::initial());
        ListTask task;
        model.refreshOverlay(task);
        EXPECT_EQ(model.overlay()().phase, MeetingOverlay::Phase::loading) << c.name;
        if (c.cancel) task.cancel();
        if (c.fail) {
            core.failParticipants();
        } else {
            core.answerParticipants({{"old-folder", "Ada"}});
        }
        main.runPending();
        EXPECT_EQ(model.overlay()().phase, c.phase) << c.name;
        EXPECT_FALSE(model.participantsRevision()()) << c.name;
    }
}

TEST_F(MeetingListModelTest, SearchResetsFacetsAsksForSpokenMatchesAndHandlesBlankAndFailedSearches)
{
    model.setMatchFacets({MeetingSearchFacet::titles});
    model.setSegments(MeetingListModel::Segments{});
    bool done = false;
    model.search("   ", {}, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(model.matchFacets()().empty());
    EXPECT_FALSE(model.segments()());
    EXPECT_TRUE(core.participantAsks.empty());
    EXPECT_TRUE(core.segmentAsks.empty());

    readyOverlay();
    model.setQuery("roadmap");
    done = false;
    model.search(" roadmap", {}, [&] { done = true; });
    answerPendingParticipants();
    ASSERT_EQ(core.segmentAsks, std::vector<std::string>{" roadmap"}); // untrimmed
    EXPECT_FALSE(model.segments()());
    SegmentMatch line{2, "S1", 61'000, 64'000, "the roadmap for spring"};
    core.segmentAnswers.front()({MeetingListModel::Segments{{"2025-02-27-1000", line}}});
    core.segmentAnswers.pop_front();
    main.runPending();
    EXPECT_TRUE(done);
    ASSERT_TRUE(model.segments()());
    EXPECT_EQ(ids(model.derive().matchedResults()), std::vector<std::string>{"2025-02-27-1000"});

    model.search("roadmap", {});
    answerPendingParticipants();
    core.segmentAnswers.front()(std::nullopt);
    core.segmentAnswers.pop_front();
    main.runPending();
    EXPECT_EQ(model.overlay()().phase, MeetingOverlay::Phase::unavailable);
    EXPECT_FALSE(model.segments()());
}

TEST_F(MeetingListModelTest, AStaleSearchIsDroppedWhenANewerOneStarts)
{
    readyOverlay();
    ListTask older;
    model.search("bud", older);
    ListTask newer;
    model.search("budget", newer);
    answerPendingParticipants();
    older.cancel();
    ASSERT_EQ(core.segmentAnswers.size(), 2u);
    // The newer answer arrives first; the older one after it must not overwrite it.
    core.segmentAnswers.back()({MeetingListModel::Segments{{"old-folder", SegmentMatch{1, "S1", 0, 1, "budget"}}}});
    core.segmentAnswers.front()({MeetingListModel::Segments{}});
    main.runPending();
    ASSERT_TRUE(model.segments()());
    EXPECT_EQ(model.segments()()->count("old-folder"), 1u);
}

TEST_F(MeetingListModelTest, RebuildReadsParticipantsAgainAndRepeatsTheSearchOnlyWithSearchText)
{
    for (const bool withText : {false, true}) {
        core.participantAsks.clear();
        core.segmentAsks.clear();
        model.setQuery(withText ? "budget" : " ");
        bool done = false;
        model.rebuild({}, [&] { done = true; });
        EXPECT_EQ(model.overlay()().phase, MeetingOverlay::Phase::notLooked);
        EXPECT_FALSE(model.participantsRevision()());
        core.rebuilds.front()(true);
        core.rebuilds.pop_front();
        main.runPending();
        while (!core.participantAnswers.empty()) {
            core.answerParticipants({});
            main.runPending();
        }
        // The search reads the participants again on its own before asking for spoken matches.
        EXPECT_EQ(core.participantAsks.size(), withText ? 2u : 1u) << withText;
        if (withText) {
            ASSERT_EQ(core.segmentAsks, std::vector<std::string>{"budget"});
            core.segmentAnswers.front()(MeetingListModel::Segments{});
            core.segmentAnswers.pop_front();
            main.runPending();
        } else {
            EXPECT_TRUE(core.segmentAsks.empty());
        }
        EXPECT_TRUE(done) << withText;
    }
    model.rebuild({});
    core.rebuilds.front()(false);
    core.rebuilds.pop_front();
    main.runPending();
    EXPECT_EQ(model.overlay()().phase, MeetingOverlay::Phase::unavailable);
}

TEST_F(MeetingListModelTest, UsageSizeIsShownInDecimalUnitsUnlessTheTaskWasCancelled)
{
    bool done = false;
    model.loadUsageSize({}, [&] { done = true; });
    ASSERT_TRUE(main.runUntil([&] { return done; }));
    EXPECT_EQ(model.usageSize()(), std::optional<std::string>("1.2 MB"));

    ListTask task;
    task.cancel();
    done = false;
    MeetingListModel other{core.services(), main, Calendar("UTC", 2), "en-GB"};
    other.loadUsageSize(task, [&] { done = true; });
    ASSERT_TRUE(main.runUntil([&] { return done; }));
    EXPECT_FALSE(other.usageSize()());

    const std::vector<std::pair<std::int64_t, std::string>> texts{
        {0, "0 bytes"}, {999, "999 bytes"}, {1000, "1.0 kB"}, {123'456'789, "123 MB"}, {4'200'000'000, "4.2 GB"}};
    for (const auto& [bytes, text] : texts) EXPECT_EQ(MeetingListModel::byteCountText(bytes, "en"), text) << bytes;
}

} // namespace
} // namespace vellumo
