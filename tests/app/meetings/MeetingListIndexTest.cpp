// The meetings list's whole read path over a real archive: sessions from the
// folders, participants and transcript hits from the index, then the search.
#include "../../core/store/StoreTestSupport.h"

#include "LibraryTestSupport.h"
#include "meetings/MeetingSearch.h"
#include "queries/PeopleQueries.h"
#include "sessions/SessionStore.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

struct MeetingListIndexTest : StoreTest {};

TEST_F(MeetingListIndexTest, SearchFindsTitlesPeopleAndSpokenLinesWithFolding)
{
    const auto a = makeMeeting("2025.03.12-1400", "mtg_a",
                               {line("S1", 0, 2000, "hello"), line("S2", 5000, 7000, "see you at the CAFÉ later"),
                                line("S1", 9000, 9500, "cafe"), line("S2", 12000, 14000, "no match")});
    const auto b = makeMeeting("2025.03.13-0900", "mtg_b", {line("S1", 0, 1000, "budget")});
    writeText(b / "meeting.json", R"({"title": "Café planning"})");
    const auto c = makeMeeting("2025.03.14-1000", "mtg_c", {line("S1", 0, 1000, "numbers"), line("S2", 2000, 3000, "more")});
    store->sync().get();
    const SpeakerRecord chloe = store->createSpeaker("Cafébar Chloé").get();
    store->bindLabel("mtg_c", "S2", chloe.id, "manual", std::nullopt).get();

    // What the list model does: rows from the sessions, participants in bulk, hits from the index.
    const std::vector<Session> listed = SessionStore::listSessions(sessions);
    ASSERT_EQ(listed.size(), 3u);
    std::vector<std::string> folders;
    for (const Session& session : listed)
        folders.push_back(session.id);
    std::map<std::string, std::vector<Participant>> participants;
    for (auto& [folder, participant] : BulkParticipants::load(folders, *look))
        participants[folder].push_back(participant);
    const MeetingOverlay overlay = MeetingOverlay::initial().merged(participants);
    const auto rows = MeetingListItem::build(listed, overlay.phase, overlay.participantsByFolder, {}, enUS, berlin());
    const auto spoken = store->segmentMatches("cafe").get();

    const auto hits = MeetingSearch::hits(rows, spoken, "cafe", enUS);
    std::map<std::string, MeetingSearchHit> byFolder;
    for (const auto& hit : hits)
        byFolder.emplace(hit.item->id, hit);
    ASSERT_EQ(byFolder.size(), 3u);
    // Two lines of meeting a say it, one accented; the best is the short one.
    ASSERT_TRUE(byFolder.at(a.filename().string()).segment);
    EXPECT_EQ(byFolder.at(a.filename().string()).segment->lineCount, 2);
    EXPECT_EQ(byFolder.at(a.filename().string()).segment->text, "cafe");
    EXPECT_TRUE(byFolder.at(b.filename().string()).matchedTitle);
    EXPECT_EQ(byFolder.at(c.filename().string()).matchedPeople, 1);
    EXPECT_EQ(byFolder.at(c.filename().string()).evidence(enUS), "Matched a name");
    EXPECT_EQ(MeetingSearch::counts(hits, rows), (MeetingSearchCounts{1, 1, 1}));
    EXPECT_EQ(MeetingSearch::speakerName("S2", overlay.participants(c.filename().string()).value()), "Cafébar Chloé");
}

} // namespace
