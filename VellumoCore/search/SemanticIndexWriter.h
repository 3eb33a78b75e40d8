#pragma once

#include "search/EmbeddingEngine.h"

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace vellumo {

class Clock;

// Makes a session folder's "embeddings.json": the original transcript cut
// into chunks exactly as the index's ingest cuts it, each chunk embedded.
struct SemanticIndexWriter {
    // "transcript.json" is there but does not decode.
    class TranscriptUndecodable : public std::runtime_error {
    public:
        TranscriptUndecodable() : std::runtime_error("transcript.json does not decode") {}
    };

    // Reads, cuts and embeds; writes the manifest atomically only once every
    // chunk has its vector, so a failed run leaves the old file as it was.
    // `beforePrepare` runs just before the engine is prepared, which happens
    // only when there is a chunk. Throws std::system_error for files,
    // TranscriptUndecodable, ModelUnavailable when preparing fails, the
    // engine's own errors, and SemanticIndexError for a wrong reply.
    static void write(const std::filesystem::path& folder, EmbeddingEngine& engine,
                      const std::function<void()>& beforePrepare, const Clock& clock);
};

} // namespace vellumo
