#include "queries/PeopleQueries.h"
#include "queries/Queries.h"

#include "database/SQLiteError.h"
#include "sessions/SessionMeta.h"

#include "AskIndexFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vellumo;
using vellumo::test::AskIndex;

namespace {

std::vector<std::string> ids(const std::vector<Person>& people)
{
    std::vector<std::string> out;
    for (const Person& person : people)
        out.push_back(person.id);
    return out;
}

} // namespace

TEST(PeopleQueries, OrdersSelfFirstThenSpeakingTimeThenNameWithTallies)
{
    AskIndex index;
    index.meeting("m1", AskIndex::day(1));
    index.meeting("m2", AskIndex::day(2));
    index.speaker("me", "Me", "named", true);
    index.speaker("ann", "Ann");
    index.speaker("bob", "Bob");
    index.speaker("cy", "Cy", "ignored");
    index.speaker("dee", "Dee");
    index.participation("m1", "mic_0", "me", 10);
    index.participation("m1", "system_0", "ann", 300);
    index.participation("m1", "system_1", "ann", 50); // two labels in one meeting count one meeting
    index.participation("m2", "system_0", "bob", 200);
    index.participation("m2", "system_1", "dee", 200);

    auto people = PeopleQueries::people(*index.db);
    EXPECT_EQ(ids(people), (std::vector<std::string>{"me", "ann", "bob", "dee", "cy"}));
    EXPECT_EQ(people[0], (Person{"me", "Me", SpeakerState::named, true, 1, 10}));
    EXPECT_EQ(people[1], (Person{"ann", "Ann", SpeakerState::named, false, 1, 350}));
    // Named or ignored without meetings: listed with zero tallies.
    EXPECT_EQ(people[4], (Person{"cy", "Cy", SpeakerState::ignored, false, 0, 0}));
}

TEST(PeopleQueries, ProvisionalPersonNeedsAMeetingAndOneVoicedLine)
{
    AskIndex index;
    index.meeting("m1", AskIndex::day(1));
    index.speaker("lonely", "Speaker 9", "provisional");
    index.speaker("quiet", "Speaker 2", "provisional");
    index.participation("m1", "system_0", "quiet", 12);
    index.segment("m1", 0, "system_0", 0, 1499, "one two three four");     // too short
    index.segment("m1", 1, "system_0", 2000, 9000, "only two");             // too few words
    index.segment("m1", 2, "system_0", 9000, 12000, "in the corrected one", "corrected");

    auto listed = ids(PeopleQueries::people(*index.db));
    EXPECT_EQ(listed, std::vector<std::string>{});
    EXPECT_TRUE(PeopleQueries::voicedProvisionalIDs(*index.db).empty());

    // Exactly 1500 ms and three words separated by any white space is voiced.
    index.segment("m1", 3, "system_0", 20000, 21500, "yes\u00A0we\tcan");
    EXPECT_EQ(ids(PeopleQueries::people(*index.db)), std::vector<std::string>{"quiet"});
    EXPECT_EQ(PeopleQueries::voicedProvisionalIDs(*index.db), std::set<std::string>{"quiet"});
}

TEST(PeopleQueries, UnknownStateReadsAsNamed)
{
    AskIndex index;
    index.speaker("odd", "Odd", "weird");
    auto people = PeopleQueries::people(*index.db);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].state, SpeakerState::named);
}

TEST(PeopleQueries, PersonMeetingsMergeLabelsNewestFirst)
{
    AskIndex index;
    index.meeting("old", AskIndex::day(1), 3600, "Kick-off");
    index.meeting("new", AskIndex::day(5));
    index.meeting("other", AskIndex::day(6));
    index.summary("new", "Summary title");
    index.speaker("ann", "Ann");
    index.participation("old", "system_0", "ann", 30);
    index.participation("new", "system_1", "ann", 20.5);
    index.participation("new", "mic_0", "ann", 4.5);
    index.participation("other", "system_0", std::nullopt, 99);

    auto meetings = PeopleQueries::meetings("ann", *index.db);
    ASSERT_EQ(meetings.size(), 2u);
    EXPECT_EQ(meetings[0], (PersonMeeting{"new", "folder-new", "Summary title", AskIndex::at(AskIndex::day(5)),
                                          {"mic_0", "system_1"}, 25}));
    EXPECT_EQ(meetings[1], (PersonMeeting{"old", "folder-old", "Kick-off", AskIndex::at(AskIndex::day(1)), {"system_0"}, 30}));
    EXPECT_TRUE(PeopleQueries::meetings("nobody", *index.db).empty());
}

// A label without a tally in "speakers.json" (stored as 0) speaks for as long as its
// original lines last; a tally, where there is one, wins over the lines.
TEST(PeopleQueries, SpeakingTimeFallsBackToTheLabelsLinesWhereNoTallyWasStored)
{
    AskIndex index;
    index.meeting("m1", AskIndex::day(1));
    index.meeting("m2", AskIndex::day(2));
    index.speaker("ann", "Ann");
    index.participation("m1", "system_0", "ann", 0);
    index.segment("m1", 0, "system_0", 0, 3000, "first line of hers");
    index.segment("m1", 1, "system_0", 3000, 4500, "second line");
    index.segment("m1", 2, "system_1", 4500, 9000, "someone else's line");
    index.segment("m1", 3, "system_0", 9000, 60000, "the corrected variant is not counted", "corrected");
    index.participation("m1", "system_1", std::nullopt, 0);
    index.participation("m2", "system_0", "ann", 7.25); // a tally: its lines are not counted
    index.segment("m2", 0, "system_0", 0, 60000, "a long line");

    struct Case {
        const char* what;
        double seconds;
        double expected;
    };
    auto people = PeopleQueries::people(*index.db);
    ASSERT_EQ(people.size(), 1u);
    auto meetings = PeopleQueries::meetings("ann", *index.db);
    ASSERT_EQ(meetings.size(), 2u);
    auto bulk = BulkParticipants::load({"folder-m1"}, *index.db);
    ASSERT_EQ(bulk.size(), 2u);
    auto onThePage = Queries::participants("m1", *index.db);
    ASSERT_EQ(onThePage.size(), 2u);
    for (const Case& c : std::initializer_list<Case>{
             {"the person's total", people[0].speechSeconds, 4.5 + 7.25},
             {"a meeting with lines only", meetings[1].speechSeconds, 4.5},
             {"a meeting with a tally", meetings[0].speechSeconds, 7.25},
             {"a listed participant", bulk[0].second.speechSeconds, 4.5},
             {"an unbound participant", bulk[1].second.speechSeconds, 4.5},
             {"a meeting page's participant", onThePage[0].speechSeconds, 4.5},
         })
        EXPECT_DOUBLE_EQ(c.seconds, c.expected) << c.what;
}

TEST(PeopleQueries, SpeakerIdIsBoundNotSpliced)
{
    AskIndex index;
    index.meeting("m1", AskIndex::day(1));
    index.speaker("ann", "Ann");
    index.participation("m1", "system_0", "ann", 30);
    EXPECT_TRUE(PeopleQueries::meetings("' OR 1=1 --", *index.db).empty());
}

TEST(PeopleQueries, FailingStatementThrows)
{
    AskIndex index;
    index.db->execute("DROP TABLE participations");
    EXPECT_THROW(PeopleQueries::people(*index.db), SQLiteError);
    EXPECT_THROW(PeopleQueries::meetings("ann", *index.db), SQLiteError);
}

TEST(BulkParticipants, IndexedFoldersMatchExactlyAndParticipantsComeByFolderThenLabel)
{
    AskIndex index;
    index.meeting("m1", AskIndex::day(1)); // folder "folder-m1"
    index.meeting("m2", AskIndex::day(2));
    index.meeting("m3", AskIndex::day(3));
    index.speaker("ann", "Ann");
    index.participation("m2", "system_1", std::nullopt, 5, "system");
    index.participation("m2", "mic_0", "ann", 12.5, "mic");
    index.participation("m1", "system_0", "ann", 3);

    EXPECT_TRUE(BulkParticipants::indexedFolders({"Folder-m1", "folder-m", "nope", "folder-m1' OR '1'='1"}, *index.db).empty());
    auto indexed = BulkParticipants::indexedFolders({"folder-m3", "folder-m1", "missing"}, *index.db);
    std::sort(indexed.begin(), indexed.end());
    EXPECT_EQ(indexed, (std::vector<std::string>{"folder-m1", "folder-m3"}));

    auto loaded = BulkParticipants::load({"folder-m2", "folder-m1", "folder-m3"}, *index.db);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].first, "folder-m1");
    EXPECT_EQ(loaded[1].first, "folder-m2");
    EXPECT_EQ(loaded[1].second.label, "mic_0");
    EXPECT_EQ(loaded[1].second.track, "mic");
    EXPECT_EQ(loaded[1].second.speakerName, "Ann");
    EXPECT_EQ(loaded[1].second.speechSeconds, 12.5);
    EXPECT_EQ(loaded[2].second.label, "system_1");
    EXPECT_EQ(loaded[2].second.speakerID, std::nullopt);
    EXPECT_EQ(loaded[2].second.speakerName, std::nullopt);
}

namespace {

// Session folders under index.dir / "Sessions" holding the "meta.json" of a meeting.
struct VoiceSampleArchive {
    AskIndex index;
    std::filesystem::path sessions = index.dir / "Sessions";

    void meta(const std::string& folder, const std::vector<SessionMeta::WrittenTrack>& tracks)
    {
        std::filesystem::create_directories(sessions / folder);
        SessionMeta::write(sessions / folder, "id", AskIndex::at(AskIndex::day(1)), AskIndex::at(AskIndex::day(1) + 3600),
                           3600, tracks);
    }
    VoiceSamples samples(const std::string& speaker = "ann")
    {
        return PeopleQueries::voiceSamples(speaker, sessions, *index.db);
    }
};

} // namespace

TEST(PeopleQueries, VoiceSamplesSayWhyThereAreNone)
{
    VoiceSampleArchive archive;
    auto& index = archive.index;
    index.meeting("m1", AskIndex::day(1));
    index.speaker("ann", "Ann");
    index.participation("m1", "them", "ann");
    EXPECT_EQ(archive.samples(), VoiceSamples({}, ClipAbsence::noLines));
    EXPECT_EQ(archive.samples().status(), false);

    // Lines of the corrected transcript are not hers to sample.
    index.segment("m1", 0, "them", 0, 9000, "a long corrected line", "corrected");
    EXPECT_EQ(archive.samples().absence, ClipAbsence::noLines);

    index.segment("m1", 1, "them", 0, 1499, "one two three four");
    index.segment("m1", 2, "them", 2000, 9000, "two words");
    EXPECT_EQ(archive.samples(), VoiceSamples({}, ClipAbsence::linesTooShort));

    // A voiced line, but no "meta.json", then one without the line's track.
    index.segment("m1", 3, "them", 10000, 14000, "now we are talking");
    EXPECT_EQ(archive.samples(), VoiceSamples({}, ClipAbsence::audioMissing));
    archive.meta("folder-m1", {{"mic", "mic.opus", 0}});
    EXPECT_EQ(archive.samples().absence, ClipAbsence::audioMissing);
    archive.meta("folder-m1", {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
    EXPECT_EQ(archive.samples().clips.size(), 1u);
    EXPECT_EQ(archive.samples().status(), true);
    EXPECT_EQ(VoiceSamples::empty().status(), std::nullopt);
    // Clips drop an absence given with them.
    EXPECT_EQ(VoiceSamples(archive.samples().clips, ClipAbsence::noLines).absence, std::nullopt);
}

TEST(PeopleQueries, VoiceClipsAreWindowsOfTheTrackFiles)
{
    VoiceSampleArchive archive;
    auto& index = archive.index;
    index.meeting("m1", AskIndex::day(3), 3600, "Planning");
    index.meeting("m2", AskIndex::day(2));
    index.summary("m2", "From the summary");
    index.speaker("ann", "Ann");
    index.speaker("bob", "Bob");
    index.participation("m1", "me", "ann", 60, "mic");
    index.participation("m2", "them-2", "ann");
    index.participation("m2", "them-1", "bob");
    index.segment("m1", 42, "me", 10000, 22000, "a long line from the middle");
    index.segment("m2", 7, "them-2", 200, 5200, "starts before the track does");
    index.segment("m2", 8, "them-1", 6000, 12000, "somebody else says this");
    archive.meta("folder-m1", {{"mic", "mic.opus", 500}, {"system", "system.opus", 0}});
    archive.meta("folder-m2", {{"mic", "mic.opus", 0}, {"system", "system.opus", 1000}});

    VoiceSamples samples = archive.samples();
    ASSERT_EQ(samples.clips.size(), 2u);
    std::sort(samples.clips.begin(), samples.clips.end(), [](auto& a, auto& b) { return a.id < b.id; });
    EXPECT_EQ(samples.clips[0], (VoiceClip{"m1#42", "m1", "folder-m1", "Planning", AskIndex::at(AskIndex::day(3)), "mic.opus",
                                           11500, 19500, "a long line from the middle"}));
    EXPECT_EQ(samples.clips[1], (VoiceClip{"m2#7", "m2", "folder-m2", "From the summary", AskIndex::at(AskIndex::day(2)),
                                           "system.opus", 0, 4200, "starts before the track does"}));
    EXPECT_EQ(samples.absence, std::nullopt);
}

TEST(PeopleQueries, VoiceClipsNeverNameAFileOutsideTheirSessionFolder)
{
    VoiceSampleArchive archive;
    auto& index = archive.index;
    index.speaker("ann", "Ann");
    // A folder name from the index that climbs out of the sessions root, beside one that
    // holds a track file name climbing out of its folder, and one with a track in a subfolder.
    index.db->run("INSERT INTO meetings (id, folder, started_at, status) VALUES ('up', '../outside', 0, 'ready')");
    index.meeting("climb", AskIndex::day(1));
    index.meeting("nested", AskIndex::day(2));
    index.meeting("fine", AskIndex::day(3));
    for (const char* meeting : {"up", "climb", "nested", "fine"}) {
        index.participation(meeting, "them", "ann");
        index.segment(meeting, 1, "them", 0, 4000, "one two three four");
    }
    archive.meta("../outside", {{"system", "system.opus", 0}});
    archive.meta("folder-climb", {{"system", "../../secret.opus", 0}});
    archive.meta("folder-nested", {{"system", "sub/system.opus", 0}});
    archive.meta("folder-fine", {{"system", "system.opus", 0}});

    VoiceSamples samples = archive.samples();
    ASSERT_EQ(samples.clips.size(), 1u);
    EXPECT_EQ(samples.clips[0].id, "fine#1");

    index.db->run("DELETE FROM meetings WHERE id = 'fine'");
    EXPECT_EQ(archive.samples(), VoiceSamples({}, ClipAbsence::audioMissing));
}
