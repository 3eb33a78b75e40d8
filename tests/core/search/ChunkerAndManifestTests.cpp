/*
 * Pins down how transcript lines are cut into chunks by time window, how segments become those
 * lines, and how an embeddings manifest is parsed. Table cases go straight to the chunker with an
 * expected result; a separate test takes segments through lines() and then chunks(), checking the
 * log on the way. The manifest test builds JSON text with a helper, then spoils one thing at a
 * time to see which kind of problem the parser reports.
 */
#include "foundation/Base64.h"
#include "search/EmbeddingManifest.h"
#include "search/TranscriptChunker.h"
#include "speakers/VectorCoding.h"
#include "log/PipelineLog.h"
#include "TestSupport.h"

#include <climits>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace vellumo;
using Line = TranscriptChunker::Line;
using Chunk = TranscriptChunker::Chunk;

namespace {

// A line reads ordinal, speaker, start, end, text, with times in milliseconds. An expected chunk
// reads window start, window end, first ordinal, last ordinal, then the joined text.
struct ChunkCase {
    const char* name;
    std::vector<Line> lines;
    std::int64_t window;
    std::vector<Chunk> expected;
};

class TranscriptChunkerCases : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(TranscriptChunkerCases, CutsAsExpected)
{
    const ChunkCase& c = GetParam();
    EXPECT_EQ(TranscriptChunker::chunks(c.lines, c.window), c.expected);
    // Input order never matters.
    std::vector<Line> reversed(c.lines.rbegin(), c.lines.rend());
    // The same result for reversed input means chunks() has to order lines itself, by start and
    // then by ordinal, instead of relying on its caller.
    EXPECT_EQ(TranscriptChunker::chunks(reversed, c.window), c.expected);
}

// Windows sit on multiples of the window length, beginning at the first start divided by that
// length and cut toward zero: 45000 / 30000 gives 1, so the first window opens at 30000, and
// -50000 gives -1, so it opens at -30000 and a line ending at -40000 falls outside. A line joins a
// window when it starts before the window's end and ends after its start. Hence 30000 to 30000
// matches neither neighbour, while 45000 to 45000 lies inside 30000 to 60000.
const ChunkCase chunkCases[] = {
    {"noLines", {}, 30000, {}},
    {"zeroWindow", {{0, "A", 0, 4000, "hi"}}, 0, {}},
    {"negativeWindow", {{0, "A", 0, 4000, "hi"}}, -30000, {}},
    {"twoLinesOneChunk", {{0, "A", 0, 4000, "hi"}, {1, "B", 5000, 9000, "yes"}}, 30000, {{0, 30000, 0, 1, "A: hi\nB: yes"}}},
    {"lineAcrossABoundaryIsInBoth",
     {{0, "A", 29000, 31000, "x"}},
     30000,
     {{0, 30000, 0, 0, "A: x"}, {30000, 60000, 0, 0, "A: x"}}},
    {"touchingAWindowIsNotOverlapping",
     {{0, "A", 25000, 30000, "end"}, {1, "B", 30000, 35000, "start"}},
     30000,
     {{0, 30000, 0, 0, "A: end"}, {30000, 60000, 1, 1, "B: start"}}},
    {"silentWindowsAreSkipped",
     {{0, "A", 10000, 15000, "a"}, {1, "B", 95000, 99000, "b"}},
     30000,
     {{0, 30000, 0, 0, "A: a"}, {90000, 120000, 1, 1, "B: b"}}},
    {"firstWindowFromTheRoundedFirstStart", {{0, "A", 45000, 50000, "late"}}, 30000, {{30000, 60000, 0, 0, "A: late"}}},
    {"zeroLengthOnABoundaryBelongsNowhere",
     {{0, "A", 0, 1000, "a"}, {1, "B", 30000, 30000, "edge"}, {2, "C", 45000, 45000, "inside"}},
     30000,
     {{0, 30000, 0, 0, "A: a"}, {30000, 60000, 2, 2, "C: inside"}}},
    {"equalStartsOrderByOrdinal",
     {{5, "b", 0, 30000, "second"}, {4, "a", 0, 1000, "first"}},
     30000,
     {{0, 30000, 4, 5, "a: first\nb: second"}}},
    {"emptySpeaker", {{0, "", 0, 1000, "text"}}, 30000, {{0, 30000, 0, 0, ": text"}}},
    // A negative start is rounded toward zero: the line's part before 0 has no window of its own.
    {"smallNegativeStart", {{0, "A", -5000, 4000, "early"}}, 30000, {{0, 30000, 0, 0, "A: early"}}},
    {"largeNegativeStart",
     {{0, "A", -45000, -20000, "before"}, {1, "B", 1000, 2000, "after"}},
     30000,
     {{-30000, 0, 0, 0, "A: before"}, {0, 30000, 1, 1, "B: after"}}},
    {"everythingBeforeTheFirstWindow", {{0, "A", -50000, -40000, "gone"}}, 30000, {}},
    // Times further than a day from zero are damage; they make no windows at all.
    {"endBeyondADayIsIgnored",
     {{0, "A", 0, 1000, "ok"}, {1, "B", 2000, 100000000000LL, "broken"}},
     30000,
     {{0, 30000, 0, 0, "A: ok"}}},
    {"extremeTimesAreIgnored",
     {{0, "A", INT64_MIN, INT64_MAX, "x"}, {1, "B", INT64_MAX, INT64_MAX, "y"}, {2, "C", 1000, 2000, "z"}},
     30000,
     {{0, 30000, 2, 2, "C: z"}}},
};

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TranscriptChunkerCases, ::testing::ValuesIn(chunkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Of the seven segments, those at positions 1, 2, 4 and 6 have times that cannot belong to a
// one-minute recording, which gives the four lines named in the log record.
TEST(TranscriptChunker, LinesKeepPositionsAndLeaveOutImpossibleTimesWithOneRecord)
{
    auto target = std::make_shared<test::CollectingLogTarget>();
    PipelineLog::install({target});
    std::vector<Transcript::Segment> segments = {
        {"A", 0, 4000, "hello", {}, {}},
        {"B", 5000, 100000000000LL, "end far beyond a day", {}, {}},
        {"B", 1000000000000000000LL, 1000000000000000001LL, "start beyond a day", {}, {}},
        {"A", 61000, 62000, "after the recording", {}, {}},
        {"A", -90000000, 1000, "start a day before", {}, {}},
        {"C", 10000, 12000, "kept", {}, {}},
    };
    // A minute recorded: 61 s lies within the margin past the end, 20 minutes does not.
    segments.push_back({"A", 20 * 60 * 1000 + 1, 20 * 60 * 1000 + 500, "twenty minutes later", {}, {}});
    auto lines = TranscriptChunker::lines(segments, 60000, "2026.03.04-0900");
    // Flush comes before the target is taken out, so the record is delivered before the checks
    // read it. Installing an empty list keeps later tests from logging into this target.
    PipelineLog::flush();
    PipelineLog::install({});

    std::vector<std::int64_t> ordinals;
    for (const Line& line : lines)
        ordinals.push_back(line.ordinal);
    // An ordinal is the position in the original segments. Dropped lines leave gaps instead of
    // renumbering the rest, so a chunk's ordinals still point at the right segments.
    EXPECT_EQ(ordinals, (std::vector<std::int64_t>{0, 3, 5}));
    EXPECT_EQ(lines[1], (Line{3, "A", 61000, 62000, "after the recording"}));
    auto records = target->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].session, "2026.03.04-0900");
    EXPECT_EQ(records[0].privacy, PipelinePrivacy::safe);
    EXPECT_NE(records[0].message.find("4 line(s)"), std::string::npos) << records[0].message;
    EXPECT_EQ(records[0].message.find("beyond"), std::string::npos) << "no transcript text in a safe record";

    // Without a known duration only the day bound applies.
    auto unknown = TranscriptChunker::lines(segments, 0, "x");
    // A duration of 0 means unknown. Position 6, just past twenty minutes, now stays along with 0,
    // 3 and 5.
    EXPECT_EQ(unknown.size(), 4u);
    // Four lines give three chunks because those at 0 s and 10 s share the first window.
    auto chunks = TranscriptChunker::chunks(unknown, TranscriptChunker::windowMS);
    EXPECT_EQ(chunks.size(), 3u); // the windows at 0, at 60 s and at 20 minutes
}

// The declared dimensions are passed apart from the vector, so a test can make the two disagree.
std::string manifestJson(int dims, std::vector<float> vector, std::string variant = "original")
{
    nlohmann::json chunk = {{"start_ms", 0}, {"end_ms", 30000}, {"first_segment", 0}, {"last_segment", 1},
                            {"vector", base64Encode(VectorCoding::encode(vector))}};
    // The inner braces around chunk make a one-element array, since an object is not a name and
    // value pair.
    nlohmann::json doc = {{"model", "m"}, {"dimensions", dims}, {"variant", variant}, {"window_ms", 30000},
                          {"source", {{"size", 10}, {"mtime", 1.5}}}, {"created_at", "2025-01-01T00:00:00Z"},
                          {"chunks", {chunk}}};
    return doc.dump();
}

TEST(EmbeddingManifest, ParsesAndNamesEachProblem)
{
    auto manifest = EmbeddingManifest::parse(manifestJson(2, {0.5f, 1.0f}));
    // These values are exact in binary, so plain equality is enough.
    EXPECT_EQ(manifest.chunks.at(0).vector, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(manifest.source.mtime, 1.5);

    // Yields an empty optional when parsing succeeds, so a text accepted by mistake fails the
    // comparison instead of passing unnoticed.
    auto kindOf = [](const std::string& text) {
        try {
            EmbeddingManifest::parse(text);
        } catch (const EmbeddingManifest::Problem& problem) {
            return std::optional(problem.kind);
        }
        return std::optional<EmbeddingManifest::Problem::Kind>{};
    };
    using Kind = EmbeddingManifest::Problem::Kind;
    EXPECT_EQ(kindOf("{"), Kind::malformed);
    EXPECT_EQ(kindOf(manifestJson(2, {1.0f}, "other")), Kind::malformed);
    EXPECT_EQ(kindOf(manifestJson(3, {1.0f, 2.0f})), Kind::wrongVectorWidth);
    // Starts from a manifest whose one float matches its declared width, leaving the encoding as
    // the only thing wrong. Three characters without padding are not a whole base64 group.
    auto broken = nlohmann::json::parse(manifestJson(1, {1.0f}));
    broken["chunks"][0]["vector"] = "AAA";
    EXPECT_EQ(kindOf(broken.dump()), Kind::undecodableVector);
}

} // namespace
