/*
 * Pins down how a transcript is cut into chunks that fit a model's limits, and how a summarising
 * run carries that plan out. The chunking test works on pure arithmetic, with inputs placed
 * exactly on a limit and just past it. The pipeline tests hand the run a ResponderEngine whose
 * lambda picks a reply from the prompt text, then compare the outcome, the chunk records, the
 * progress pairs and the prompts the engine kept. Small ceilings in SummaryParameters force
 * chunking where a test needs it; otherwise the short transcripts go out in a single request.
 */
#include "summarising/SummaryChunking.h"
#include "summarising/SummaryPipeline.h"

#include "language/LanguageEngine.h"
#include "ResponderEngine.h"

#include <gtest/gtest.h>

using namespace vellumo;
using test::ResponderEngine;
using test::startsWith;

namespace {

// n segments whose prompt lines ("s: " + text) total `perLine` characters each, counting the break.
std::vector<Transcript::Segment> segmentsOfSize(int n, int perLine)
{
    // The text is perLine - 4 long because "s: " takes three characters and the line break one.
    // With perLine 100 that is 96 + 3 + 1. A perLine below 4 would turn negative and be converted
    // to a huge string length.
    std::vector<Transcript::Segment> result;
    for (int i = 0; i < n; ++i) result.push_back({"s", i * 1000, i * 1000 + 500, std::string(perLine - 4, 'x'), {}, {}});
    return result;
}

// Works only on a chunked plan: std::get throws std::bad_variant_access if the plan came out as a
// single pass, which fails the calling test.
std::vector<std::size_t> chunkSizes(const SummaryPlan& plan)
{
    std::vector<std::size_t> sizes;
    for (const auto& chunk : std::get<SummaryPlan::Chunked>(plan.value).chunks) sizes.push_back(chunk.size());
    return sizes;
}

// Satisfies the summary parser, so a run that receives it ends in Produced with the title "T".
const char* const goodSummary = R"({"title": "T", "summary": "S", "topics": ["a"], "highlights": [1]})";

// Builds a valid notes reply from the text between the prompt's heading line and the next colon. A
// chunk starting with "s: x0" therefore yields the single note "s", which is what the fold prompt
// is searched for later.
std::string notesReply(const Prompt& prompt)
{
    // The chunk's first line names the segment it starts at.
    auto from = prompt.user.find('\n') + 1;
    return R"({"notes": [")" + prompt.user.substr(from, prompt.user.find(':', from) - from) + R"("]})";
}

} // namespace

TEST(SummaryChunking, BudgetsAndPlansFollowTheLimits)
{
    // The first two results equal (context - 4096) * 3 - 3000: 258,048 * 3 - 3000 = 771,144 and
    // 12,288 * 3 - 3000 = 33,864, the latter still under its 60,000 cap.
    EXPECT_EQ(SummaryChunking::characterBudget(262'144, 4096, INT64_MAX), 771'144);
    EXPECT_EQ(SummaryChunking::characterBudget(16'384, 4096, 60'000), 33'864);
    // A reply allowance larger than the context gives zero, not a negative budget.
    EXPECT_EQ(SummaryChunking::characterBudget(4000, 4096, INT64_MAX), 0);
    // Subtracting -5 from INT64_MAX, or tripling it, would overflow; the result has to stop at the
    // cap instead.
    EXPECT_EQ(SummaryChunking::characterBudget(INT64_MAX, -5, INT64_MAX), INT64_MAX);

    SummaryLimits standard = SummaryLimits::standard();
    auto exact = segmentsOfSize(1200, 100); // exactly 120,000 characters
    EXPECT_TRUE(std::holds_alternative<SummaryPlan::SinglePass>(
        SummaryChunking::plan(exact, 262'144, 4096, standard)->value));
    // One extra character makes 120,001, which is enough to leave the single pass.
    exact.back().text += "y";
    auto chunked = SummaryChunking::plan(exact, 262'144, 4096, standard);
    std::vector<std::size_t> expected(9, 120);
    // The tenth group of 120 lines now needs 12,001 characters, so its last line moves to a chunk
    // of its own: 119 and 1.
    expected.insert(expected.end(), {119, 1});
    EXPECT_EQ(chunkSizes(*chunked), expected) << "120 lines of 100 fill 12,000 exactly; the longer last line spills";

    // 40,000 characters are well under the 120,000 ceiling, yet the smaller context still forces
    // chunks. 338 lines take 33,800 of the 33,864 budget and a 339th would need 33,900, leaving 62
    // for the second chunk.
    SummaryLimits helper{120'000, 60'000, 600};
    auto sized = SummaryChunking::plan(segmentsOfSize(400, 100), 16'384, 4096, helper);
    EXPECT_EQ(chunkSizes(*sized), (std::vector<std::size_t>{338, 62})) << "the 33,864 budget caps chunks";
    // The budget is zero here, but a line that cannot fit still gets a chunk to itself, so no
    // segment is lost.
    EXPECT_EQ(chunkSizes(*SummaryChunking::plan(segmentsOfSize(3, 10), 100, 4096, standard)),
              (std::vector<std::size_t>{1, 1, 1}));
    // An empty transcript has no plan at all, which callers must check before dereferencing.
    EXPECT_FALSE(SummaryChunking::plan({}, 262'144, 4096, standard));

    // Lines of 100, 100 and 50 characters, each counting one more for its break.
    std::vector<IndexedSegment> lines{{0, "s", std::string(97, 'a')}, {1, "s", std::string(97, 'b')},
                                      {2, "s", std::string(47, 'c')}};
    auto sizes = [](const std::vector<std::vector<IndexedSegment>>& chunks) {
        std::vector<std::size_t> s;
        for (const auto& c : chunks) s.push_back(c.size());
        return s;
    };
    // The lines cost 101, 101 and 51. A limit of 202 holds the first two exactly; at 201 the
    // second moves on and joins the third, 152 together.
    EXPECT_EQ(sizes(SummaryChunking::chunks(lines, 202, 120)), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(sizes(SummaryChunking::chunks(lines, 201, 120)), (std::vector<std::size_t>{1, 2}));
    // The character limit is far away here, so the count of 120 lines per chunk does the cutting.
    EXPECT_EQ(sizes(SummaryChunking::chunks(SummaryChunking::lines(segmentsOfSize(250, 10)), 1'000'000, 120)),
              (std::vector<std::size_t>{120, 120, 10}));
    // Even a count limit of zero lets one line into each chunk; otherwise the split could not
    // advance.
    EXPECT_EQ(sizes(SummaryChunking::chunks(lines, 10, 0)), (std::vector<std::size_t>{1, 1, 1}));

    // Characters are counted as a reader sees them, not as bytes or code points: a letter with its
    // combining accent is one, an emoji with its skin tone is one, and so is a CR LF pair.
    EXPECT_EQ(SummaryChunking::characters("Zoë"), 3);
    EXPECT_EQ(SummaryChunking::characters("e\u0301\U0001F44D\U0001F3FD"), 2);
    EXPECT_EQ(SummaryChunking::characters("a\r\nb"), 3);
}

TEST(SummaryPipeline, ASinglePassSummarisesTheWholeTranscriptInOneRequest)
{
    auto engine = std::make_shared<ResponderEngine>([](const Prompt&, std::stop_token) { return goodSummary; });
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    SummaryParameters parameters;
    parameters.temperature = 0.5;
    SummaryRun run = SummaryPipeline::run(segmentsOfSize(10, 50), parameters, engine, {},
                                          [&](auto done, auto total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(std::holds_alternative<SummaryRun::Produced>(run.outcome));
    EXPECT_EQ(std::get<SummaryRun::Produced>(run.outcome).draft.title, "T");
    EXPECT_TRUE(run.chunks.empty());
    // Progress is reported before the request and not again after it, so a finished single pass
    // leaves just {0, 1}.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}}));
    ASSERT_EQ(engine->prompts().size(), 1u);
    EXPECT_TRUE(startsWith(engine->prompts()[0].user, "Meeting transcript:\ns: "));
    EXPECT_EQ(engine->prompts()[0].system, parameters.summarySystemPrompt);
    EXPECT_EQ(engine->parameters()[0], (GenerationParameters{0.5, 4096, false}));
}

TEST(SummaryPipeline, AChunkThatFailsIsSkippedAndTheOthersAreFolded)
{
    // Three chunks on a small context; the second chunk's notes never parse.
    auto engine = std::make_shared<ResponderEngine>(
        [](const Prompt& prompt, std::stop_token) -> std::string {
            // The fold prompt is recognised by its opening words, which separates it from the
            // chunk prompts.
            if (startsWith(prompt.user, "Notes taken")) return goodSummary;
            if (prompt.user.find("\ns: 1") != std::string::npos || prompt.user.find("s: y") != std::string::npos)
                return "I cannot do that";
            return notesReply(prompt);
        },
        262'144);
    std::vector<Transcript::Segment> segments;
    for (int i = 0; i < 6; ++i) segments.push_back({"s", 0, 1, (i == 2 || i == 3) ? "y" + std::to_string(i) : "x" + std::to_string(i), {}, {}});
    SummaryParameters parameters;
    // A quality ceiling of zero rules out the single pass, and two segments per chunk turn six
    // segments into three chunks.
    parameters.qualityCeiling = 0;
    parameters.chunkSegmentCeiling = 2;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::vector<std::string> skipped;
    SummaryRun run = SummaryPipeline::run(
        segments, parameters, engine, [&](const std::string& detail) { skipped.push_back(detail); },
        [&](auto done, auto total) { progress.emplace_back(done, total); });

    // The total of 4 is three chunks plus the fold, and a failed chunk still advances the count.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
    // The number in the message is the index of the chunk's first segment, not the chunk's
    // position, which would be 1.
    EXPECT_EQ(skipped, (std::vector<std::string>{"summary chunk at 2 skipped: noJSONObject"}));
    ASSERT_EQ(run.chunks.size(), 3u);
    EXPECT_EQ(run.failedChunkCount(), 1);
    EXPECT_EQ(run.chunks[1].firstSegmentIndex, 2);
    EXPECT_EQ(run.chunks[1].segmentCount, 2);
    EXPECT_FALSE(run.chunks[1].notes);
    EXPECT_TRUE(run.chunks[2].notes);
    EXPECT_TRUE(std::holds_alternative<SummaryRun::Produced>(run.outcome));
    auto prompts = engine->prompts();
    // One request for each good chunk, two for the failing one and one for the fold make five.
    EXPECT_EQ(prompts.size(), 5u) << "two attempts for the failing chunk";
    const std::string& fold = prompts.back().user;
    // Parts are numbered over the surviving chunks, so the third chunk appears as Part 2 and no
    // gap shows.
    EXPECT_NE(fold.find("\nPart 1:\n- s\n\nPart 2:\n- s"), std::string::npos) << fold;
    EXPECT_EQ(fold.find("Part 3"), std::string::npos);
}

TEST(SummaryPipeline, ExhaustionRejectionAndCancellationEndTheRunWithoutThrowing)
{
    SummaryParameters chunkEach;
    chunkEach.qualityCeiling = 0;
    chunkEach.chunkSegmentCeiling = 1;
    // The return type is spelled out because a body that only throws would be deduced as void.
    auto failing = std::make_shared<ResponderEngine>([](const Prompt&, std::stop_token) -> std::string {
        throw std::runtime_error("engine down");
    });
    SummaryRun exhausted = SummaryPipeline::run(segmentsOfSize(3, 20), chunkEach, failing);
    EXPECT_TRUE(std::holds_alternative<SummaryRun::ChunksExhausted>(exhausted.outcome));
    EXPECT_EQ(exhausted.failedChunkCount(), 3);
    EXPECT_EQ(*exhausted.chunks[0].failure, "engine down");
    // Three chunks with two attempts each make six; a fold would have been a seventh request.
    EXPECT_EQ(failing->prompts().size(), 6u) << "no reduce request";

    auto prose = std::make_shared<ResponderEngine>([](const Prompt&, std::stop_token) { return "Here is a summary."; });
    SummaryRun rejected = SummaryPipeline::run(segmentsOfSize(3, 20), SummaryParameters(), prose);
    EXPECT_EQ(std::get<SummaryRun::Rejected>(rejected.outcome).reason, "noJSONObject");
    EXPECT_EQ(prose->prompts().size(), 2u);

    // Cancelled after the first chunk: the rest get no record and nothing is folded.
    std::stop_source stop;
    auto stopping = std::make_shared<ResponderEngine>([&](const Prompt& prompt, std::stop_token) {
        // The stop arrives while the first reply is being made, so that chunk is still recorded
        // and the loop ends before the second.
        stop.request_stop();
        return notesReply(prompt);
    });
    SummaryRun cancelled = SummaryPipeline::run(segmentsOfSize(3, 20), chunkEach, stopping, {}, {}, stop.get_token());
    EXPECT_TRUE(std::holds_alternative<SummaryRun::ChunksExhausted>(cancelled.outcome));
    EXPECT_EQ(cancelled.chunks.size(), 1u);
    EXPECT_EQ(stopping->prompts().size(), 1u);

    std::stop_source already;
    already.request_stop();
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    SummaryRun before = SummaryPipeline::run(segmentsOfSize(3, 20), SummaryParameters(), prose, {},
                                             [&](auto d, auto t) { progress.emplace_back(d, t); }, already.get_token());
    // A run stopped before it starts reports progress once and ends as ChunksExhausted, although
    // its plan had no chunks.
    EXPECT_TRUE(std::holds_alternative<SummaryRun::ChunksExhausted>(before.outcome));
    EXPECT_EQ(progress.size(), 1u);

    SummaryRun empty = SummaryPipeline::run({}, SummaryParameters(), prose);
    EXPECT_TRUE(std::holds_alternative<SummaryRun::ChunksExhausted>(empty.outcome));
}
