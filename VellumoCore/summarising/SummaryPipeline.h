#pragma once

#include "language/LanguageEngine.h"
#include "sessions/Transcript.h"
#include "summaries/SummaryParameters.h"
#include "summarising/ChunkNotesTask.h"
#include "summarising/MeetingSummaryTask.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vellumo {

// The result of one summary run: its outcome, a record per chunk tried, and the time
// the final step took.
struct SummaryRun {
    struct Produced {
        SummaryDraft draft;
        bool operator==(const Produced&) const = default;
    };
    struct Rejected {
        std::string reason;
        bool operator==(const Rejected&) const = default;
    };
    // Nothing to fold: no chunk produced notes, or the run was cancelled.
    struct ChunksExhausted {
        bool operator==(const ChunksExhausted&) const = default;
    };
    using Outcome = std::variant<Produced, Rejected, ChunksExhausted>;

    struct Chunk {
        // -1 for an empty chunk.
        std::int64_t firstSegmentIndex = -1;
        std::int64_t segmentCount = 0;
        double seconds = 0;
        // Exactly one of these is present.
        std::optional<ChunkNotes> notes;
        std::optional<std::string> failure;
        bool operator==(const Chunk&) const = default;
    };

    Outcome outcome;
    std::vector<Chunk> chunks;
    double reduceSeconds = 0;

    std::int64_t failedChunkCount() const;
};

// Summarises a transcript on one engine: one pass when it fits, else notes per chunk
// folded into one summary. Never throws; every failure ends up in the run. Chunks run
// one after another; the stop token is looked at before each chunk and before the
// final step.
struct SummaryPipeline {
    using ChunkSkipped = std::function<void(const std::string&)>;
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

    static SummaryRun run(const std::vector<Transcript::Segment>& segments, const SummaryParameters& parameters,
                          const std::shared_ptr<LanguageEngine>& engine, const ChunkSkipped& onChunkSkipped = {},
                          const Progress& onProgress = {}, std::stop_token stop = {});
};

} // namespace vellumo
