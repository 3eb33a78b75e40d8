// Filling the semantic index: chunk texts embedded off the store's executor,
// their vectors stored batch by batch on it.
#include "store/Store.h"

#include "foundation/Clock.h"
#include "log/PipelineLog.h"
#include "search/ChunkEmbedding.h"
#include "search/EmbeddingEngine.h"
#include "search/SemanticIndexError.h"
#include "speakers/VectorCoding.h"
#include "database/Connection.h"

#include <fmt/format.h>

#include <chrono>

namespace vellumo {

namespace {

struct StaleChunk {
    std::optional<std::int64_t> id;
    std::optional<std::string> text; // as embedded; compared again before storing
};

} // namespace

std::future<std::int64_t> Store::refreshSemanticIndex(std::shared_ptr<EmbeddingEngine> engine)
{
    // Driven from a thread of its own so that the executor is free while the engine works.
    return background_.start([this, engine = std::move(engine)](std::stop_token stop) {
        return refreshSemanticIndexNow(*engine, stop);
    });
}

std::int64_t Store::refreshSemanticIndexNow(EmbeddingEngine& engine, const std::stop_token& stop)
{
    const std::string model = engine.model();
    const std::int64_t dimensions = engine.dimensions();

    std::vector<StaleChunk> chunks = perform([&](Connection& connection) {
        std::vector<StaleChunk> rows;
        for (const Row& row : connection.query("SELECT tc.id AS chunk_id, tc.text AS text\n"
                                               "FROM transcript_chunks tc\n"
                                               "LEFT JOIN chunk_vectors cv ON cv.chunk_id = tc.id\n"
                                               "WHERE cv.chunk_id IS NULL OR cv.model != ? OR cv.dim != ?\n"
                                               "ORDER BY tc.id ASC",
                                               {model, dimensions}))
            rows.push_back({row.int64("chunk_id"), row.string("text")});
        return rows;
    }).get();

    const auto started = clock_.uptime();
    std::vector<std::string> documents;
    documents.reserve(chunks.size());
    for (const StaleChunk& chunk : chunks)
        documents.push_back(ChunkEmbedding::document(chunk.text.value_or("")));
    if (documents.empty())
        return 0;

    std::int64_t stored = 0;
    std::int64_t changed = 0;
    const auto stopRequested = [&] { return stop.stop_requested(); };
    ChunkEmbedding::embed(engine, documents, [&](const std::vector<std::size_t>& batch, std::vector<EmbeddingEngine::Vector>& vectors) {
        // Other operations ran while the engine worked: an ingest may have
        // replaced this meeting's chunks, even under the same row ids. A
        // vector is stored only for a chunk that still holds the text it was
        // made from; the others are left for the next refresh.
        auto [kept, skipped] = perform([&](Connection& connection) {
            std::int64_t keptHere = 0, skippedHere = 0;
            connection.transaction([&] {
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    const StaleChunk& chunk = chunks[batch[i]];
                    if (!chunk.id)
                        throw SemanticIndexError(SemanticIndexError::Kind::invalidChunk);
                    auto now = connection.query("SELECT text FROM transcript_chunks WHERE id = ?", {*chunk.id});
                    if (now.empty() || now.front().string("text") != chunk.text) {
                        ++skippedHere;
                        continue;
                    }
                    connection.run("INSERT INTO chunk_vectors (chunk_id, model, dim, vector)\n"
                                   "VALUES (?, ?, ?, ?)\n"
                                   "ON CONFLICT(chunk_id) DO UPDATE SET\n"
                                   "  model = excluded.model, dim = excluded.dim, vector = excluded.vector",
                                   {*chunk.id, model, dimensions, VectorCoding::encode(vectors[i])});
                    ++keptHere;
                }
            });
            return std::pair{keptHere, skippedHere};
        }).get();
        stored += kept;
        changed += skipped;
    }, stopRequested);

    if (changed > 0)
        PipelineLog::log(PipelineStage::store, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe,
                         "semantic index: " + std::to_string(changed) + " chunks changed while embedding; left for the next refresh");
    if (stored >= 1) {
        const double seconds = std::chrono::duration<double>(clock_.uptime() - started).count();
        const double rate = seconds > 0 ? static_cast<double>(stored) / seconds : 0.0;
        PipelineLog::log(PipelineStage::store, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe,
                         fmt::format("semantic index: {} chunks in {:.1f}s ({:.1f}/s)", stored, seconds, rate));
    }
    return stored;
}

} // namespace vellumo
