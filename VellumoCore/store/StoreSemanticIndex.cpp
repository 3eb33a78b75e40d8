// Filling the semantic index: chunk texts embedded off the store's executor,
// their vectors stored batch by batch on it.
#include "store/Store.h"

#include "foundation/Clock.h"
#include "log/PipelineLog.h"
#include "search/EmbeddingBatching.h"
#include "search/EmbeddingEngine.h"
#include "search/SemanticIndexError.h"
#include "speakers/VectorCoding.h"
#include "database/Connection.h"

#include <fmt/format.h>

#include <chrono>

namespace vellumo {

namespace {

constexpr std::int64_t maxBatch = 128;
constexpr const char* documentPrefix = "title: none | text: ";

// Characters as code points: what a length band needs, without decoding.
std::int64_t characterCount(const std::string& text)
{
    std::int64_t count = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80)
            ++count;
    return count;
}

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
    std::vector<std::int64_t> lengths;
    documents.reserve(chunks.size());
    lengths.reserve(chunks.size());
    for (const StaleChunk& chunk : chunks) {
        documents.push_back(documentPrefix + chunk.text.value_or(""));
        lengths.push_back(characterCount(documents.back()));
    }
    const auto batches = EmbeddingBatching::batches(lengths, maxBatch);
    if (batches.empty())
        return 0;

    std::int64_t stored = 0;
    std::int64_t changed = 0;
    for (const auto& batch : batches) {
        if (stop.stop_requested())
            break;
        std::vector<std::string> texts;
        texts.reserve(batch.size());
        for (std::size_t position : batch)
            texts.push_back(documents[position]);
        std::vector<EmbeddingEngine::Vector> vectors = engine.embed(std::move(texts)).get();
        if (vectors.size() != batch.size())
            throw SemanticIndexError(SemanticIndexError::Kind::invalidEmbeddingBatch);
        for (const auto& vector : vectors)
            if (static_cast<std::int64_t>(vector.size()) != dimensions)
                throw SemanticIndexError(SemanticIndexError::Kind::invalidEmbeddingBatch);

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
    }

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
