#pragma once

#include "search/EmbeddingEngine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// How chunk texts become vectors, for every writer of the semantic index:
// the document prefix, batches of like length, and the check of each reply.
struct ChunkEmbedding {
    static constexpr std::int64_t maxBatch = 128;
    static constexpr std::string_view documentPrefix = "title: none | text: ";

    // The document embedded for a chunk's text.
    static std::string document(std::string_view chunkText);
    // User-perceived characters (extended grapheme clusters) of a text.
    static std::int64_t characterCount(std::string_view text);

    // Embeds the documents in batches of at most `maxBatch` positions of like
    // length, one engine call per batch, in batch order. After each batch,
    // `stored` is given the batch's positions and their vectors; before each,
    // `stopRequested` (when given) may end the work early. Throws the
    // engine's error unchanged, and SemanticIndexError::invalidEmbeddingBatch
    // when a reply has the wrong number of vectors or a vector the wrong length.
    using BatchHandler = std::function<void(const std::vector<std::size_t>& positions, std::vector<EmbeddingEngine::Vector>& vectors)>;
    static void embed(EmbeddingEngine& engine, const std::vector<std::string>& documents, const BatchHandler& stored,
                      const std::function<bool()>& stopRequested = {});
};

} // namespace vellumo
