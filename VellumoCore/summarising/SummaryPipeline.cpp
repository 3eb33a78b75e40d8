/*
 * Turns a transcript into one summary, either in a single pass or by taking notes chunk by chunk
 * and folding them together. The plan picks the route, and both routes end in one material that
 * the last runner call reads. What the runner throws is caught and kept as text, so a failed chunk
 * loses its own notes while the rest of the run goes on.
 */
#include "summarising/SummaryPipeline.h"

#include "language/LanguageTaskRunner.h"
#include "summarising/SummaryChunking.h"
#include "summarising/SummaryReply.h"

#include <algorithm>
#include <chrono>

namespace vellumo {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Chunks that were not reached after a stop have no record, so they do not count as failed.
std::int64_t SummaryRun::failedChunkCount() const
{
    return std::count_if(chunks.begin(), chunks.end(), [](const Chunk& chunk) { return chunk.failure.has_value(); });
}

SummaryRun SummaryPipeline::run(const std::vector<Transcript::Segment>& segments, const SummaryParameters& parameters,
                                const std::shared_ptr<LanguageEngine>& engine, const ChunkSkipped& onChunkSkipped,
                                const Progress& onProgress, std::stop_token stop)
{
    // At least one attempt is made, even when the parameters ask for zero or fewer.
    LanguageTaskRunner runner(engine, std::max<std::int64_t>(1, parameters.maxAttempts),
                              GenerationParameters{parameters.temperature, parameters.maxResponseTokens,
                                                   parameters.thinking});
    auto progress = [&](std::int64_t done, std::int64_t total) {
        if (onProgress) onProgress(done, total);
    };
    const std::int64_t contextTokens = engine->contextTokens();
    std::optional<SummaryPlan> plan =
        SummaryChunking::plan(segments, contextTokens, parameters.maxResponseTokens, parameters.limits());

    // Starting out as exhausted means the early returns below need not set an outcome.
    SummaryRun run{SummaryRun::ChunksExhausted{}, {}, 0};
    if (!plan) {
        progress(0, 1);
        return run;
    }

    std::optional<SummaryMaterial> material;
    if (auto* single = std::get_if<SummaryPlan::SinglePass>(&plan->value)) {
        progress(0, 1);
        if (stop.stop_requested()) return run;
        material = SummaryMaterial::transcript(std::move(single->lines));
    } else {
        auto& chunks = std::get<SummaryPlan::Chunked>(plan->value).chunks;
        // The extra unit stands for the final fold: three chunks report 0/4, 1/4, 2/4 and 3/4, and
        // the fold comes after 3/4.
        const auto total = static_cast<std::int64_t>(chunks.size()) + 1;
        progress(0, total);
        ChunkNotesTask notesTask{parameters.notesSystemPrompt};
        std::vector<ChunkNotes> notes;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (stop.stop_requested()) break;
            const auto started = std::chrono::steady_clock::now();
            const auto& chunk = chunks[i];
            SummaryRun::Chunk record;
            record.firstSegmentIndex = chunk.empty() ? -1 : chunk.front().index;
            record.segmentCount = static_cast<std::int64_t>(chunk.size());
            try {
                ChunkNotes chunkNotes = runner.run(notesTask, chunk, stop);
                // Copied first and moved second, because both the fold and the chunk's record need
                // the notes.
                notes.push_back(chunkNotes);
                record.notes = std::move(chunkNotes);
            } catch (...) {
                record.failure = SummaryReply::errorText(std::current_exception());
            }
            record.seconds = secondsSince(started);
            if (record.failure && onChunkSkipped)
                onChunkSkipped("summary chunk at " + std::to_string(record.firstSegmentIndex) + " skipped: "
                               + *record.failure);
            run.chunks.push_back(std::move(record));
            progress(static_cast<std::int64_t>(i) + 1, total);
        }
        // One chunk with notes is enough to go on. A stop that arrives during the last chunk is
        // noticed here, and the records made so far are still returned.
        if (stop.stop_requested() || notes.empty()) return run;
        material = SummaryMaterial::notes(std::move(notes));
    }

    const auto started = std::chrono::steady_clock::now();
    try {
        run.outcome = SummaryRun::Produced{runner.run(MeetingSummaryTask{parameters.summarySystemPrompt}, *material, stop)};
    } catch (...) {
        run.outcome = SummaryRun::Rejected{SummaryReply::errorText(std::current_exception())};
    }
    run.reduceSeconds = secondsSince(started);
    return run;
}

} // namespace vellumo
