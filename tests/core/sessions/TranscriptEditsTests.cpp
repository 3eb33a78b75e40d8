#include "sessions/TranscriptEdits.h"

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "log/PipelineLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellumo;
using vellumo::test::readText;
using vellumo::test::TempDir;
using vellumo::test::writeText;
using Kind = TranscriptEdits::ReadOutcome::Kind;

namespace {

// Lines 0..n-1 spoken alternately by A (even) and C (odd), texts "line i".
Transcript transcript(int count = 12, std::string createdAt = "2025-03-04T09:15:27Z")
{
    Transcript t;
    t.engine = "e";
    t.model = "m";
    t.createdAt = std::move(createdAt);
    for (int i = 0; i < count; ++i) {
        t.segments.push_back({i % 2 ? "C" : "A", i * 1000, i * 1000 + 900, "line " + std::to_string(i), {}, {}});
    }
    return t;
}

void save(const std::filesystem::path& folder, const Transcript& t, const TranscriptChange& change)
{
    TranscriptEdits::modify(folder, t, [&](TranscriptEdits& e) { e.apply(change, t); });
}

TranscriptEdits stored(const std::filesystem::path& folder)
{
    auto outcome = TranscriptEdits::read(folder);
    EXPECT_EQ(outcome.kind, Kind::file);
    return outcome.edits;
}

} // namespace

TEST(TranscriptEdits, EditsAreCleanedUpAgainstTheTranscript)
{
    using L = TranscriptLineEdit;
    using C = TranscriptChange;
    struct Case {
        const char* name;
        std::vector<TranscriptChange> changes;
        std::map<std::string, TranscriptLineEdit> lines;
        std::map<std::string, std::string> labels;
    } cases[] = {
        {"text is trimmed", {C::text(1, "  fixed words\n")}, {{"1", L{"fixed words", {}}}}, {}},
        {"text equal to the line leaves nothing", {C::text(1, " line 1 ")}, {}, {}},
        {"whitespace-only text is refused and the earlier edit stays",
         {C::text(1, "first"), C::text(1, "   ")}, {{"1", L{"first", {}}}}, {}},
        {"text out of range is ignored", {C::text(12, "x"), C::text(-1, "x")}, {}, {}},
        {"pin to the own label leaves nothing", {C::speaker(3, "C")}, {}, {}},
        {"pin keeps an earlier text", {C::text(3, "new"), C::speaker(3, "B")}, {{"3", L{"new", "B"}}}, {}},
        {"an empty label is refused", {C::speaker(3, "")}, {}, {}},
        {"remap then remap back leaves no remap", {C::speakerEverywhere("A", "B"), C::speakerEverywhere("A", "A")}, {}, {}},
        {"restoring a remapped line pins it to its own label",
         {C::speakerEverywhere("A", "B"), C::restoreLine(4)}, {{"4", L{{}, "A"}}}, {{"A", "B"}}},
        {"a pin on another speaker's line survives a remap",
         {C::speaker(3, "Z"), C::speakerEverywhere("A", "B")}, {{"3", L{{}, "Z"}}}, {{"A", "B"}}},
        {"a remap drops pins on that speaker's lines but keeps their text",
         {C::text(2, "edited"), C::speaker(2, "Z"), C::speaker(4, "Y"), C::speakerEverywhere("A", "B")},
         {{"2", L{"edited", {}}}}, {{"A", "B"}}},
        {"a pin equal to the remapped label is dropped",
         {C::speakerEverywhere("A", "B"), C::speaker(4, "B")}, {}, {{"A", "B"}}},
        {"restoring a line drops all its edits", {C::text(7, "x"), C::speaker(7, "Q"), C::restoreLine(7)}, {}, {}},
        {"restore clears everything", {C::text(7, "x"), C::speakerEverywhere("A", "B"), C::restore()}, {}, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Transcript t = transcript();
        for (const auto& change : c.changes) save(dir.path(), t, change);
        auto outcome = TranscriptEdits::read(dir.path());
        if (c.lines.empty() && c.labels.empty()) {
            EXPECT_EQ(outcome.kind, Kind::absent) << c.name;  // an empty overlay leaves no file
            continue;
        }
        ASSERT_EQ(outcome.kind, Kind::file) << c.name;
        EXPECT_EQ(outcome.edits.lines, c.lines) << c.name;
        EXPECT_EQ(outcome.edits.labels, c.labels) << c.name;
        EXPECT_EQ(outcome.edits.editedFrom, t.createdAt) << c.name;
        EXPECT_EQ(outcome.edits.segmentCount, 12) << c.name;
    }
}

TEST(TranscriptEdits, ComparisonsUseCanonicalEquivalence)
{
    TempDir dir;
    Transcript t = transcript(2);
    t.segments[0].text = "caf\u00E9";
    t.segments[1].speaker = "Jos\u00E9";
    save(dir.path(), t, TranscriptChange::text(0, "cafe\u0301"));  // decomposed é
    save(dir.path(), t, TranscriptChange::speaker(1, "Jose\u0301"));
    EXPECT_EQ(TranscriptEdits::read(dir.path()).kind, Kind::absent);
}

TEST(TranscriptEdits, LaidOverSegmentsPinsWinOverRemaps)
{
    Transcript t = transcript();
    TranscriptEdits e;
    e.editedFrom = t.createdAt;
    e.segmentCount = 12;
    e.apply(TranscriptChange::speakerEverywhere("A", "B"), t);
    e.apply(TranscriptChange::restoreLine(4), t);
    e.apply(TranscriptChange::text(6, "new words"), t);

    auto shown = e.applied(t.segments);
    ASSERT_EQ(shown.size(), 12u);
    EXPECT_EQ(shown[0].speaker, "B");
    EXPECT_EQ(shown[4].speaker, "A");
    EXPECT_EQ(shown[6].speaker, "B");
    EXPECT_EQ(shown[6].text, "new words");
    EXPECT_EQ(shown[6].startMs, 6000);
    EXPECT_EQ(shown[1].speaker, "C");
    EXPECT_TRUE(e.matches(t));

    // A count that differs returns the segments unchanged.
    Transcript longer = transcript(13);
    EXPECT_EQ(e.applied(longer.segments), longer.segments);
    EXPECT_FALSE(e.matches(longer));
    EXPECT_FALSE(e.matches(transcript(12, "2025-03-05T00:00:00Z")));

    auto marks = TranscriptEditMarks::compute(e);
    EXPECT_EQ(marks.changedLines, (std::set<std::int64_t>{4, 6}));
    EXPECT_EQ(marks.remappedLabels, (std::set<std::string>{"A"}));
}

TEST(TranscriptEdits, RemapsFindTheirLinesByCanonicalFormAtAnySize)
{
    // Many non-ASCII labels, each remapped, stored decomposed while the lines use the
    // composed form (and one stored both ways: the first key in order wins).
    constexpr int count = 3000;
    Transcript t;
    t.createdAt = "2025-03-04T09:15:27Z";
    TranscriptEdits e;
    e.editedFrom = t.createdAt;
    for (int i = 0; i < count; ++i) {
        t.segments.push_back({"Jos\u00E9 " + std::to_string(i), i * 10, i * 10 + 5, "x", {}, {}});
        e.labels["Jose\u0301 " + std::to_string(i)] = "P" + std::to_string(i);
    }
    e.labels["Jos\u00E9 7"] = "exact";
    t.segments.push_back({"nobody", 0, 1, "x", {}, {}});
    e.segmentCount = count + 1;
    e.lines["5"] = TranscriptLineEdit{std::nullopt, "Jose\u0301 5"};

    auto shown = e.applied(t.segments);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(count + 1));
    EXPECT_EQ(shown[0].speaker, "P0");
    EXPECT_EQ(shown[7].speaker, "exact");
    EXPECT_EQ(shown[count - 1].speaker, "P" + std::to_string(count - 1));
    EXPECT_EQ(shown[count].speaker, "nobody");
    EXPECT_EQ(shown[5].speaker, "Jose\u0301 5"); // a pin wins

    // Pruning drops a pin that shows what the remap would show anyway.
    e.lines["9"] = TranscriptLineEdit{std::nullopt, "P9"};
    e.prune(t.segments);
    EXPECT_EQ(e.lines.count("9"), 0u);
    EXPECT_EQ(e.lines.count("5"), 1u);
}

TEST(TranscriptEdits, FileFormatIsSortedAndLeavesOutAbsentParts)
{
    TempDir dir;
    Transcript t = transcript();
    save(dir.path(), t, TranscriptChange::text(10, "ten"));
    save(dir.path(), t, TranscriptChange::speaker(2, "Z"));
    std::string text = readText(dir / "transcript.edits.json");
    EXPECT_LT(text.find("\"10\""), text.find("\"2\""));  // sorted as text
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json, nlohmann::json::parse(R"({"edited_from":"2025-03-04T09:15:27Z","segment_count":12,
        "lines":{"10":{"text":"ten"},"2":{"speaker":"Z"}},"labels":{}})"));

    // Reading: null counts as absent, unknown keys are ignored, a missing "labels" is damage.
    writeText(dir / "transcript.edits.json",
              R"({"edited_from":"x","segment_count":3,"lines":{"1":{"text":null,"speaker":"B"}},"labels":{},"v":2})");
    auto outcome = TranscriptEdits::read(dir.path());
    ASSERT_EQ(outcome.kind, Kind::file);
    EXPECT_EQ(outcome.edits.lines.at("1"), (TranscriptLineEdit{{}, "B"}));
    for (const char* damaged : {R"({"edited_from":"x","segment_count":3,"lines":{}})",
                                R"({"edited_from":"x","segment_count":"3","lines":{},"labels":{}})",
                                R"({"edited_from":"x","segment_count":3,"lines":{"1":{"text":5}},"labels":{}})",
                                R"({"edited_from":"x","segment_count":3,"lines":{},"labels":{"A":null}})", "{"}) {
        writeText(dir / "transcript.edits.json", damaged);
        EXPECT_EQ(TranscriptEdits::read(dir.path()).kind, Kind::malformed) << damaged;
    }
}

TEST(TranscriptEdits, AStaleOverlayIsReplacedByTheNextEdit)
{
    TempDir dir;
    Transcript old = transcript(12, "2025-01-01T00:00:00Z");
    save(dir.path(), old, TranscriptChange::text(1, "old fix"));
    save(dir.path(), old, TranscriptChange::speakerEverywhere("A", "B"));

    Transcript fresh = transcript(12);
    EXPECT_FALSE(stored(dir.path()).matches(fresh));
    save(dir.path(), fresh, TranscriptChange::text(2, "new fix"));
    TranscriptEdits e = stored(dir.path());
    EXPECT_EQ(e.editedFrom, fresh.createdAt);
    EXPECT_EQ(e.lines, (std::map<std::string, TranscriptLineEdit>{{"2", {"new fix", {}}}}));
    EXPECT_TRUE(e.labels.empty());
}

TEST(TranscriptEdits, PruneDropsKeysThatNameNoLine)
{
    Transcript t = transcript(3);
    TranscriptEdits e;
    e.lines = {{"", {"x", {}}}, {"abc", {"x", {}}}, {"-1", {"x", {}}}, {"3", {"x", {}}},
               {"99999999999999999999", {"x", {}}}, {"+1", {"kept", {}}}, {"2", {" line 2 ", "A"}}};
    e.prune(t.segments);
    // "+1" reads as line 1; line 2's text and pin repeat what it shows anyway.
    EXPECT_EQ(e.lines, (std::map<std::string, TranscriptLineEdit>{{"+1", {"kept", {}}}}));
    EXPECT_EQ(transcriptEditPosition("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(transcriptEditPosition("9223372036854775808"));
    EXPECT_FALSE(transcriptEditPosition("1 "));
}

// A damaged overlay may hold the user's only copy of their corrections: it is
// reported, never overwritten, and moved aside (not deleted) when the user starts over.
TEST(TranscriptEditsDamage, UnreadableFileIsReportedAndKept)
{
    TempDir dir;
    Transcript t = transcript();
    save(dir.path(), t, TranscriptChange::text(1, "precious"));
    std::string before = readText(dir / "transcript.edits.json");

    vellumo::test::FaultyFileSystem faulty;
    faulty.failOperation("readFile", "transcript.edits.json");
    {
        FileSystem::Override use(faulty);
        auto outcome = TranscriptEdits::read(dir.path());
        EXPECT_EQ(outcome.kind, Kind::unreadable);
        EXPECT_EQ(outcome.error, std::make_error_code(std::errc::io_error));
        try {
            save(dir.path(), t, TranscriptChange::text(2, "other"));
            FAIL() << "saving over an unreadable overlay must refuse";
        } catch (const TranscriptEditsError& error) {
            EXPECT_EQ(error.kind(), TranscriptEditsError::Kind::unreadable);
            EXPECT_EQ(error.location(), dir / "transcript.edits.json");
        }
    }
    EXPECT_EQ(readText(dir / "transcript.edits.json"), before);
}

TEST(TranscriptEditsDamage, StartingOverMovesTheDamagedFileAside)
{
    TempDir dir;
    Transcript t = transcript();
    writeText(dir / "transcript.edits.json", "{\"edited_from\": truncated");
    EXPECT_THROW(save(dir.path(), t, TranscriptChange::text(1, "x")), TranscriptEditsError);
    EXPECT_EQ(readText(dir / "transcript.edits.json"), "{\"edited_from\": truncated");

    struct Records : PipelineLogTarget {
        std::vector<PipelineLogRecord> seen;
        void write(const PipelineLogRecord& record) override { seen.push_back(record); }
    };
    auto records = std::make_shared<Records>();
    PipelineLog::install({records});
    ManualClock clock(*Iso8601::parse("2025-03-04T09:15:27Z"));
    auto moved = TranscriptEdits::discardIfMalformed(dir.path(), clock);
    PipelineLog::flush();
    PipelineLog::install({});
    ASSERT_TRUE(moved);
    ASSERT_EQ(records->seen.size(), 1u);
    EXPECT_EQ(records->seen[0].severity, PipelineSeverity::warn);
    EXPECT_EQ(records->seen[0].message,
              "transcript.edits.json was damaged and has been moved aside as transcript.edits.json.damaged-20250304T091527Z");
    EXPECT_EQ(*moved, dir / "transcript.edits.json.damaged-20250304T091527Z");
    EXPECT_EQ(readText(*moved), "{\"edited_from\": truncated");

    save(dir.path(), t, TranscriptChange::text(1, "x"));
    EXPECT_EQ(stored(dir.path()).lines.at("1").text, "x");

    // A second damaged file in the same second gets its own name; a sound file is left alone.
    writeText(dir / "transcript.edits.json", "[]");
    EXPECT_EQ(*TranscriptEdits::discardIfMalformed(dir.path(), clock),
              dir / "transcript.edits.json.damaged-20250304T091527Z-2");
    save(dir.path(), t, TranscriptChange::text(1, "y"));
    EXPECT_FALSE(TranscriptEdits::discardIfMalformed(dir.path(), clock));
    EXPECT_EQ(stored(dir.path()).lines.at("1").text, "y");
}

TEST(TranscriptEditsDamage, RestoringAllMovesADamagedFileAsideAndDeletesASoundOne)
{
    TempDir dir;
    ManualClock clock(*Iso8601::parse("2025-03-04T09:15:27Z"));
    writeText(dir / "transcript.edits.json", "garbage");
    TranscriptEdits::discard(dir.path(), clock);
    EXPECT_FALSE(std::filesystem::exists(dir / "transcript.edits.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "transcript.edits.json.damaged-20250304T091527Z"));

    Transcript t = transcript();
    save(dir.path(), t, TranscriptChange::text(1, "x"));
    TranscriptEdits::discard(dir.path(), clock);
    EXPECT_EQ(TranscriptEdits::read(dir.path()).kind, Kind::absent);
    TranscriptEdits::discard(dir.path(), clock);  // nothing there: no error
}

TEST(TranscriptEditsDamage, WriteAndMoveFailuresReachTheCallerAndKeepTheFile)
{
    TempDir dir;
    Transcript t = transcript();
    save(dir.path(), t, TranscriptChange::text(1, "kept"));
    std::string before = readText(dir / "transcript.edits.json");

    vellumo::test::FaultyFileSystem faulty;
    faulty.failWhen = [](const std::string& op, const std::filesystem::path& path) {
        return (op == "writeFileAtomically" || op == "removeFile") && path.filename() == "transcript.edits.json";
    };
    {
        FileSystem::Override use(faulty);
        EXPECT_THROW(save(dir.path(), t, TranscriptChange::text(2, "more")), std::system_error);
        EXPECT_THROW(save(dir.path(), t, TranscriptChange::restoreLine(1)), std::system_error);
    }
    EXPECT_EQ(readText(dir / "transcript.edits.json"), before);

    writeText(dir / "transcript.edits.json", "garbage");
    vellumo::test::FaultyFileSystem noRename;
    noRename.failOperation("rename");
    FileSystem::Override use(noRename);
    EXPECT_THROW(TranscriptEdits::discardIfMalformed(dir.path()), std::system_error);
    EXPECT_EQ(readText(dir / "transcript.edits.json"), "garbage");
}
