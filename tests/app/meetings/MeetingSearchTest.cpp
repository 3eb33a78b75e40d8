/*
 * Checks searching the meetings list, from folding text to the hits, counts and evidence shown for
 * a query, and how the list's rows get their names and titles. A query is matched against row
 * titles and participant names, while spoken matches arrive ready-made in a map keyed by meeting
 * id. Hits point into the searched row vector, and counts, filter and evidence work from those
 * hits. Throughout, participants that are not known are kept apart from a known but empty list,
 * because an unknown must not be reported as zero matches.
 */
#include "LibraryTestSupport.h"
#include "meetings/MeetingSearch.h"

#include <gtest/gtest.h>

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Passing nullopt for people builds a row whose participants are not known; passing an empty
// vector builds one known to have none.
MeetingListItem row(std::string id, std::string title, std::optional<std::vector<std::string>> people)
{
    MeetingListItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    // The flag carries the difference, since the participants vector ends up empty in both cases.
    item.participantsAreKnown = people.has_value();
    item.participants = people.value_or(std::vector<std::string>{});
    return item;
}

Participant participant(std::string label, std::optional<std::string> id, std::optional<std::string> name, double seconds)
{
    Participant p;
    p.label = std::move(label);
    p.speakerID = std::move(id);
    p.speakerName = std::move(name);
    p.speechSeconds = seconds;
    return p;
}

TEST(MeetingSearch, FoldsCaseAndMarksButKeepsBlanksAndPunctuation)
{
    struct Case {
        const char* text;
        const char* locale;
        const char* folded;
    } cases[] = {
        {"Café Sync", enUS, "cafe sync"},
        {"CAFÉ", deDE, "cafe"},
        {"Straße", deDE, "strasse"},
        {"Ångström, Zoë!", enUS, "angstrom, zoe!"},
        {"e\u0301", enUS, "e"}, // decomposed é
        {"  Team  ", enUS, "  team  "},
        {"İSTANBUL", "tr-TR", "istanbul"},
        {"ISTANBUL", "tr-TR", "\u0131stanbul"}, // Turkish capital I lowers to dotless ı
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingSearch::fold(c.text, c.locale), c.folded) << c.text;
}

TEST(MeetingSearch, HitsByTitlePeopleAndSpokenLines)
{
    const std::vector<MeetingListItem> rows = {
        row("a", "Café Sync", std::vector<std::string>{"Bob"}),
        row("b", "Weekly", std::vector<std::string>{"CAFÉ", "Anna"}),
        row("c", "Team Ann sync", std::vector<std::string>{"Anna", "Joanne", "Bob"}),
        row("d", "Ann sync", std::nullopt),
        row("e", "Budget", std::vector<std::string>{}),
    };
    // The entry for zz belongs to no row and must not add a hit. The first number of a match is
    // its line count, which the evidence text shows as "3 lines".
    const std::map<std::string, SegmentMatch> spoken = {{"e", {3, "S1", 61000, 64000, "the café budget"}},
                                                        {"zz", {1, "S1", 0, 1, "unrelated"}}};

    // Row a matches by title, b by the name CAFÉ and e only by its spoken match; the hits keep the
    // order of the rows.
    auto found = MeetingSearch::hits(rows, spoken, "cafe", enUS);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].item->id, "a");
    EXPECT_TRUE(found[0].matchedTitle);
    EXPECT_EQ(found[0].matchedPeople, 0);
    EXPECT_EQ(found[1].item->id, "b");
    EXPECT_FALSE(found[1].matchedTitle);
    EXPECT_EQ(found[1].matchedPeople, 1);
    EXPECT_EQ(found[2].item->id, "e");
    EXPECT_EQ(found[2].segment, spoken.at("e"));
    EXPECT_EQ(found[2].evidence(enUS), "3 lines");
    EXPECT_EQ(found[1].evidence(enUS), "Matched a name");
    // Unknown participants keep the people count unknown, even though other rows matched names.
    EXPECT_EQ(MeetingSearch::counts(found, rows), (MeetingSearchCounts{1, 1, std::nullopt}));

    // The needle keeps its leading blank: "Ann sync" does not match, "Team Ann sync" does.
    auto ann = MeetingSearch::hits(rows, {}, " ann", enUS);
    // Names are searched one by one, so Anna at the start of a name has no blank before it and row
    // b drops out.
    ASSERT_EQ(ann.size(), 1u);
    EXPECT_EQ(ann[0].item->id, "c");
    auto plain = MeetingSearch::hits(rows, {}, "ann", enUS);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].item->id, "b");
    EXPECT_EQ(plain[1].item->id, "c");
    EXPECT_EQ(plain[1].matchedPeople, 2); // Anna and Joanne
    EXPECT_EQ(plain[1].evidence(enUS), "Matched title and 2 names");
    EXPECT_EQ(plain[2].item->id, "d");
    // This tests for an absent value, not for zero: an optional holding 0 would fail here. Row d
    // matched by title, but its people remain unknown.
    EXPECT_FALSE(plain[2].matchedPeople);
    EXPECT_FALSE(plain[2].matches(MeetingSearchFacet::people));

    // Each hit is the searched list's own row, not a copy; hits still compare by the rows'
    // values, so the same search over an equal list gives equal hits and a renamed row does not.
    for (const MeetingSearchHit& hit : found)
        EXPECT_TRUE(hit.item >= rows.data() && hit.item < rows.data() + rows.size()) << hit.item->id;
    std::vector<MeetingListItem> copied = rows;
    // The copied rows sit at other addresses, so equality here shows that the rows are compared by
    // value and not by pointer.
    EXPECT_EQ(MeetingSearch::hits(copied, spoken, "cafe", enUS), found);
    // Café folds to the same text as CAFÉ, so the row still matches with one name; only the
    // changed row value makes the hits unequal.
    copied[1].participants = {"Café", "Anna"};
    EXPECT_NE(MeetingSearch::hits(copied, spoken, "cafe", enUS), found);

    // Known participants everywhere: the people count is known.
    const std::vector<MeetingListItem> known(rows.begin(), rows.begin() + 3);
    // The fields are titles, spoken and people. People counts rows rather than names: b has one
    // matching name and c has two, which gives 2 and not 3.
    EXPECT_EQ(MeetingSearch::counts(MeetingSearch::hits(known, {}, "ann", enUS), known), (MeetingSearchCounts{1, 0, 2}));
    // With no hits the people count is 0 rather than unknown, since the participants of these rows
    // are known.
    EXPECT_EQ(MeetingSearch::counts({}, known), (MeetingSearchCounts{0, 0, 0}));
}

TEST(MeetingSearch, BlankQueryKeepsEveryRowWithNothingMatched)
{
    const std::vector<MeetingListItem> rows = {row("a", "One", std::vector<std::string>{"Ann"}), row("b", "Two", std::nullopt)};
    // Whitespace alone counts as blank. The spoken entry for row a is ignored too, so its hit
    // carries no segment, while matchedPeople still tells known (0) from unknown (empty).
    auto all = MeetingSearch::hits(rows, {{"a", {1, "S1", 0, 1, "x"}}}, " \n\t", enUS);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (MeetingSearchHit{&rows[0], false, 0, std::nullopt}));
    EXPECT_EQ(all[1], (MeetingSearchHit{&rows[1], false, std::nullopt, std::nullopt}));
    EXPECT_FALSE(all[0].evidence(enUS));
}

TEST(MeetingSearch, UntitledRowsAreSearchedByTheTitleTheyShow)
{
    Session untitled;
    untitled.id = "x";
    untitled.startedAt = at("2026-03-12T14:05:00+01:00");
    // The session has no title, so the search runs on the generated one. In Berlin the start is
    // 14:05, which enUS writes on a 12-hour clock, hence the query "2:05".
    const auto rows = MeetingListItem::build({untitled}, MeetingOverlay::Phase::notLooked, {}, {}, enUS, berlin());
    EXPECT_EQ(MeetingSearch::hits(rows, {}, "untitled", enUS).size(), 1u);
    EXPECT_EQ(MeetingSearch::hits(rows, {}, "2:05", enUS).size(), 1u);
}

TEST(MeetingSearch, FacetFilterWidensAndEvidenceJoinsBoth)
{
    const MeetingListItem item = row("a", "x", std::vector<std::string>{});
    const MeetingSearchHit titleOnly{&item, true, 0, std::nullopt};
    const MeetingSearchHit spokenOnly{&item, false, 0, SegmentMatch{1, "S1", 0, 1, "x"}};
    const MeetingSearchHit peopleOnly{&item, false, 1, std::nullopt};
    const MeetingSearchHit both{&item, true, 1, SegmentMatch{2, "S1", 0, 1, "x"}};
    const std::vector<MeetingSearchHit> hits = {titleOnly, spokenOnly, peopleOnly, both};

    // An empty set of facets means no filter, not an empty result.
    EXPECT_EQ(MeetingSearch::filter(hits, {}), hits);
    // Several facets combine as a union: a hit stays if it matches at least one, so only titleOnly
    // drops out.
    EXPECT_EQ(MeetingSearch::filter(hits, {MeetingSearchFacet::spoken, MeetingSearchFacet::people}),
              (std::vector<MeetingSearchHit>{spokenOnly, peopleOnly, both}));
    EXPECT_EQ(MeetingSearch::filter(hits, {MeetingSearchFacet::titles}), (std::vector<MeetingSearchHit>{titleOnly, both}));

    EXPECT_EQ(both.evidence(enUS), "Matched title and a name · 2 lines");
    EXPECT_EQ(both.evidence(deDE), "Matched title und a name · 2 lines"); // the list is joined as the locale joins
    EXPECT_EQ(titleOnly.evidence(enUS), "Matched title");
    EXPECT_EQ(spokenOnly.evidence(enUS), "1 line");

    EXPECT_EQ(MeetingSearchFacets::fromRawValue("spoken"), MeetingSearchFacet::spoken);
    // Raw values are matched exactly, including case, and an unknown one gives an empty result
    // instead of a default facet.
    EXPECT_FALSE(MeetingSearchFacets::fromRawValue("Spoken"));
    EXPECT_EQ(MeetingSearchFacets::label(MeetingSearchFacet::people), "People");
}

TEST(MeetingSearch, SpeakerNameAndMatchTime)
{
    const std::vector<Participant> participants = {participant("S1", std::nullopt, std::nullopt, 5),
                                                   participant("S1", "p1", "Ann", 9), participant("S2", "p2", "Bob", 1)};
    EXPECT_EQ(MeetingSearch::speakerName("S1", participants), "S1"); // the first with the label, which has no name
    EXPECT_EQ(MeetingSearch::speakerName("S2", participants), "Bob");
    // A label that no participant carries is returned as it stands, so a line always has a speaker
    // to show.
    EXPECT_EQ(MeetingSearch::speakerName("S9", participants), "S9");
    // Parts of a second are dropped, not rounded: 3,599,999 ms stays at 59:59, and the hours field
    // appears only from 3,600,000 ms.
    EXPECT_EQ(MeetingSearch::matchTime({1, "S1", 3599999, 0, ""}), "59:59");
    EXPECT_EQ(MeetingSearch::matchTime({1, "S1", 3600000, 0, ""}), "1:00:00");
}

TEST(MeetingListItem, ParticipantsOverlayAndTitles)
{
    const std::vector<Participant> people = {
        participant("mic", "p1", "Ann", 100), participant("S1", "p1", "Ann", 300), // one person on two tracks
        participant("S2", std::nullopt, "Guest", 50), participant("S3", std::nullopt, "Guest", 60),
        participant("S4", std::nullopt, std::nullopt, 900), participant("S5", "p2", "Bea", 50),
    };
    // S4 speaks longest but has no name, so it is left out. The two Guest entries have no id and
    // still collapse into one name.
    EXPECT_EQ(MeetingListItem::participantNames(people), (std::vector<std::string>{"Ann", "Guest", "Bea"}));

    Session session;
    session.id = "s";
    std::map<std::string, std::vector<Participant>> map = {{"s", people}, {"empty", {}}};
    // The map already holds people for this session, yet in each of these phases the row must
    // report them as unknown.
    for (auto phase : {MeetingOverlay::Phase::notLooked, MeetingOverlay::Phase::loading, MeetingOverlay::Phase::unavailable}) {
        auto rows = MeetingListItem::build({session}, phase, map, {}, enUS, berlin());
        EXPECT_FALSE(rows[0].participantsAreKnown);
        EXPECT_TRUE(rows[0].participants.empty());
    }
    Session missing = session, empty = session;
    missing.id = "other";
    empty.id = "empty";
    // Once the phase is ready, the map decides: a session missing from it stays unknown, while one
    // with an empty list is known to have no participants.
    auto ready = MeetingListItem::build({session, missing, empty}, MeetingOverlay::Phase::ready, map, {}, enUS, berlin());
    EXPECT_EQ(ready[0].participants, (std::vector<std::string>{"Ann", "Guest", "Bea"}));
    EXPECT_TRUE(ready[0].participantsAreKnown);
    EXPECT_FALSE(ready[1].participantsAreKnown);
    EXPECT_TRUE(ready[2].participantsAreKnown);
    EXPECT_TRUE(ready[2].participants.empty());

    MeetingOverlay overlay = MeetingOverlay{MeetingOverlay::Phase::unavailable, {{"A", {people[0]}}, {"B", {people[1]}}}};
    // Merging replaces whole entries by key, so A gets only the new list and B keeps its old one.
    // The result becomes ready although the overlay it started from was unavailable.
    const MeetingOverlay merged = overlay.merged({{"A", {people[2]}}});
    EXPECT_EQ(merged.phase, MeetingOverlay::Phase::ready);
    EXPECT_EQ(merged.participants("A"), (std::vector<Participant>{people[2]}));
    EXPECT_EQ(merged.participants("B"), (std::vector<Participant>{people[1]}));
    EXPECT_FALSE(merged.participants("C"));
    EXPECT_FALSE(overlay.participants("A")); // not ready
    EXPECT_EQ(MeetingOverlay::initial(), MeetingOverlay{});

    // Only a missing or empty title gets the generated text; a title of blanks is kept as it is.
    // The second field tells whether the title was generated.
    EXPECT_EQ(MeetingListItem::rowTitle(std::string("   "), std::nullopt), (MeetingListItem::RowTitle{"   ", false}));
    EXPECT_EQ(MeetingListItem::rowTitle(std::string(""), std::nullopt), (MeetingListItem::RowTitle{"Untitled meeting", true}));
    EXPECT_EQ(MeetingListItem::rowTitle(std::nullopt, at("2026-03-12T14:05:00+01:00"), deDE, berlin()),
              (MeetingListItem::RowTitle{"Untitled meeting at 14:05", true}));
}

} // namespace
