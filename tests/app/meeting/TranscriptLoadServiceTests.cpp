#include "meeting/MeetingPageDocument.h"

#include "MeetingTestDoubles.h"
#include "TestSupport.h"

#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "transcription/LiveTranscriptFile.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vellumo {
namespace {

std::string numberedLines(int count, const std::string& between)
{
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n" + between;
    return text;
}

TEST(TranscriptLoadService, LogTailKeepsTheLastFortyNonEmptyLines)
{
    struct Case {
        std::string log;
        std::string tail;
    };
    std::string last40;
    for (int i = 61; i <= 100; ++i) last40 += (i > 61 ? "\n" : "") + ("line " + std::to_string(i));
    const std::vector<Case> cases{
        {numberedLines(100, ""), last40},
        {numberedLines(3, "\n\n"), "line 1\nline 2\nline 3"},
        {"one\ntwo", "one\ntwo"},
        {"", ""},
        {"ok\n\xff\xfe broken\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptLoadService::logTail(c.log), c.tail) << c.log.substr(0, 40);
}

class TranscriptLoadServiceFolder : public ::testing::Test {
protected:
    void person(const std::string& id, const std::string& name, SpeakerState state)
    {
        SpeakerRecord record;
        record.id = id;
        record.name = name;
        record.state = state;
        record.createdAt = record.updatedAt = "2026-01-01T00:00:00Z";
        SpeakerFiles::write(record, SpeakerFiles::folder(support.path()));
    }
    void bind(const std::map<std::string, std::string>& labels)
    {
        Bindings bindings;
        for (const auto& [label, id] : labels) bindings.labels[label] = {id, "manual", std::nullopt, "2026-01-01T00:00:00Z"};
        test::writeText(folder.path() / Bindings::fileName, bindings.encode());
    }
    test::TempDir folder;
    test::TempDir support;
};

TEST_F(TranscriptLoadServiceFolder, AnEmptyFolderGivesAnEmptyResultButStillTheKnownPeople)
{
    person("p1", "bob", SpeakerState::named);
    person("p2", "Alice", SpeakerState::named);
    person("p3", "alice", SpeakerState::named);
    person("p4", "Ghost", SpeakerState::ignored);
    const auto result = TranscriptLoadService::read(folder.path(), support.path());
    EXPECT_FALSE(result.original.has_value());
    EXPECT_FALSE(result.document().has_value());
    EXPECT_EQ(result.meetingFile.kind, MeetingFile::ReadOutcome::Kind::absent);
    EXPECT_TRUE(result.speakerNames.empty());
    EXPECT_EQ(result.logTail, "");
    EXPECT_EQ(result.ownerCandidates, (std::vector<std::string>{"Alice", "alice", "bob"}));
}

TEST_F(TranscriptLoadServiceFolder, SpeakerNamesComeFromBoundPeopleWhoAreNotIgnored)
{
    person("named", " Dana ", SpeakerState::named);
    person("maybe", "Eli", SpeakerState::provisional);
    person("gone", "Fay", SpeakerState::ignored);
    bind({{"me", "named"}, {"them-1", "maybe"}, {"them-2", "gone"}, {"them-3", "nobody"}});
    const auto names = TranscriptLoadService::speakerNames(folder.path(), support.path());
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"me", " Dana "}, {"them-1", "Eli"}}));
}

TEST_F(TranscriptLoadServiceFolder, DamagedFilesLeaveOnlyTheirOwnPartOut)
{
    Transcript transcript;
    transcript.createdAt = "2026-03-01T10:00:00Z";
    transcript.segments = {{"me", 0, 1000, "Hi.", std::nullopt, std::nullopt}};
    test::writeText(folder.path() / "transcript.json", transcript.encode());
    test::writeText(folder.path() / "summary.json", "{\"nope\": 1}");
    test::writeText(folder.path() / "transcript.edits.json", "{ broken");
    test::writeText(folder.path() / "meeting.json", "[1,");
    const auto result = TranscriptLoadService::read(folder.path(), support.path());
    ASSERT_TRUE(result.original.has_value());
    EXPECT_FALSE(result.summary.has_value());
    EXPECT_FALSE(result.transcriptEdits.has_value());
    EXPECT_EQ(result.meetingFile.kind, MeetingFile::ReadOutcome::Kind::malformed);
    EXPECT_TRUE(result.document().has_value());
}

// After Stop the page showed only the waiting box, though the live transcript was saved: the
// live lines are read, on the meeting's time line, until a transcript exists.
TEST_F(TranscriptLoadServiceFolder, TheLiveLinesStandInUntilATranscriptExists)
{
    LiveTranscriptFile live;
    live.engine = "whisper";
    live.tracks["mic"].segments = {{1000, 2000, "Good morning.", 0.9f, 0.8f}, {5000, 6000, "Let us start.", {}, {}}};
    live.tracks["system"].segments = {{2500, 3500, "Morning, all.", {}, {}}};
    live.write(folder.path());
    test::writeText(folder.path() / "meta.json", R"({"start_offset_ms":{"mic":0,"system":400}})");

    const auto before = TranscriptLoadService::read(folder.path(), support.path());
    ASSERT_FALSE(before.original);
    std::vector<std::tuple<std::string, std::int64_t, std::string>> lines;
    for (const auto& line : before.liveLines) lines.emplace_back(line.speaker, line.startMs, line.text);
    EXPECT_EQ(lines, (std::vector<std::tuple<std::string, std::int64_t, std::string>>{
                         {"me", 1000, "Good morning."}, {"them", 2900, "Morning, all."}, {"me", 5000, "Let us start."}}));

    Transcript transcript;
    transcript.createdAt = "2026-03-01T10:00:00Z";
    transcript.segments = {{"me", 0, 1000, "Good morning, everyone.", std::nullopt, std::nullopt}};
    test::writeText(folder.path() / "transcript.json", transcript.encode());
    EXPECT_TRUE(TranscriptLoadService::read(folder.path(), support.path()).liveLines.empty()) << "the transcript replaces them";

    test::writeText(folder.path() / "transcript.json", "{ damaged");
    test::writeText(folder.path() / LiveTranscriptFile::fileName, "{ damaged too");
    EXPECT_TRUE(TranscriptLoadService::read(folder.path(), support.path()).liveLines.empty());
}

TEST(MeetingPageDocument, EqualityAndTheLinesAVersionShows)
{
    MeetingPageDocument a;
    a.original.createdAt = "2026-03-01T10:00:00Z";
    a.original.languages = std::map<std::string, std::string>{{"me", "en"}, {"them", "de"}};
    a.original.segments = {{"me", 0, 1000, "Hi.", std::nullopt, std::nullopt},
                           {"them", 1000, 2000, "Hallo.", std::nullopt, std::nullopt}};
    auto b = a;
    EXPECT_EQ(a, b);
    b.logTail = "x";
    EXPECT_NE(a, b) << "the log tail counts";
    b = a;
    b.reviewed = CorrectedTranscript{};
    EXPECT_NE(a, b) << "a reviewed transcript counts";

    // Without a reviewed transcript the reviewed version shows the machine's lines.
    EXPECT_EQ(a.segments(TranscriptVersion::reviewed), a.original.segments);
    // Corrections made on another transcript are not laid over this one.
    TranscriptEdits edits;
    edits.editedFrom = "2025-01-01T00:00:00Z";
    edits.segmentCount = 2;
    edits.lines["0"].text = "Hello.";
    a.transcriptEdits = edits;
    EXPECT_EQ(a.segments(TranscriptVersion::original)[0].text, "Hi.");
    a.transcriptEdits->editedFrom = a.original.createdAt;
    EXPECT_EQ(a.segments(TranscriptVersion::original)[0].text, "Hello.");
}

TEST(TranscriptLoadResult, AReviewedTranscriptWithAnotherLineCountIsDropped)
{
    TranscriptLoadResult result;
    result.original = Transcript{};
    result.original->segments.resize(3);
    result.reviewed = CorrectedTranscript{};
    result.reviewed->segments.resize(2);
    ASSERT_TRUE(result.document().has_value());
    EXPECT_FALSE(result.document()->reviewed.has_value());
    result.reviewed->segments.resize(3);
    EXPECT_TRUE(result.document()->reviewed.has_value());
}

} // namespace
} // namespace vellumo
