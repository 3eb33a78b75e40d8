// Chunk vectors from the semantic-index writer's "embeddings.json".
#include "store/MeetingIngestSteps.h"

#include "foundation/FileSystem.h"
#include "log/PipelineLog.h"
#include "models/EmbeddingModelKind.h"
#include "search/EmbeddingManifest.h"
#include "speakers/VectorCoding.h"
#include "database/Connection.h"

#include <fmt/format.h>

namespace vellumo::MeetingIngest {

namespace {

// The one local embedding model the writer uses: its identifier and width.
const std::string embeddingModel{toString(EmbeddingModelKind::embeddingGemma300M4Bit)};
const std::int64_t embeddingDimensions = dimensions(EmbeddingModelKind::embeddingGemma300M4Bit);

// One stored chunk as the manifest check sees it: its time span, its first and last segment, and
// the row id, which is needed only when the vector is written.
struct Bounds {
    std::int64_t start, end, first, last;
    std::optional<std::int64_t> id;
};

// A NULL column becomes -1, so the row can still be compared field by field; it then fits a
// manifest chunk only if that chunk has -1 in the same place.
std::int64_t orMinusOne(const Row& row, const char* column)
{
    return row.int64(column).value_or(-1);
}

// Logs and deletes a manifest the index cannot use; the writer makes it anew.
void discard(const std::filesystem::path& folder, const std::vector<PipelineLogRecord>& records)
{
    // The records go out before the file is removed, so the reason is logged even when the removal
    // fails.
    for (const auto& record : records)
        PipelineLog::emit(record);
    FileSystem::current().removeFile(folder / EmbeddingManifest::fileName);
}

// Builds a record without emitting it, so discard can take a list of them and the parse failure
// below can give each of its two records its own privacy.
PipelineLogRecord record(const std::filesystem::path& folder, PipelineSeverity severity, PipelinePrivacy privacy,
                         std::string message)
{
    return PipelineLogRecord{std::chrono::system_clock::now(), PipelineStage::store, severity,
                             folder.filename().string(), std::move(message), privacy};
}

} // namespace

// Pairs the manifest's vectors with the meeting's original chunks by position and stores them. The
// chunk rows must be written first, because the manifest is checked against them. True means only
// that the file has been dealt with: it is also the answer when the manifest was absent, ignored
// or discarded.
bool ingestEmbeddings(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    FileRead read = readFile(folder / EmbeddingManifest::fileName);
    if (read.missing())
        return true;
    if (!read.ok()) {
        PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, folder.filename().string(), PipelinePrivacy::safe,
                         "embeddings manifest could not be read (" + read.error.message() + "); read again at the next sync");
        return false;
    }

    std::vector<Bounds> rows;
    // This order is what pairs row i with manifest chunk i. The id breaks ties between chunks that
    // start at the same millisecond, so the pairing does not vary between runs.
    for (const Row& row : connection.query("SELECT id, start_ms, end_ms, first_segment, last_segment FROM transcript_chunks "
                                           "WHERE meeting_id = ? AND variant = ? ORDER BY start_ms ASC, id ASC",
                                           {id, original}))
        rows.push_back({orMinusOne(row, "start_ms"), orMinusOne(row, "end_ms"), orMinusOne(row, "first_segment"),
                        orMinusOne(row, "last_segment"), row.int64("id")});

    EmbeddingManifest manifest;
    try {
        manifest = EmbeddingManifest::parse(read.contents);
    } catch (const EmbeddingManifest::Problem& problem) {
        // Perhaps a writer of another version: left in place until a new one is written.
        const std::string prefix = "embeddings manifest unreadable; ignored and kept: ";
        PipelineLog::emit(record(folder, PipelineSeverity::warn, PipelinePrivacy::safe, prefix + PipelineLog::errorTypeName(problem)));
        PipelineLog::emit(record(folder, PipelineSeverity::warn, PipelinePrivacy::sensitive, prefix + problem.what()));
        // Nothing was stored, yet the answer is true: the same bytes would fail to parse again, so
        // a retry is of no use until the file changes.
        return true;
    }

    // Equal counts are required before the loop starts, which also keeps manifest.chunks[i] in
    // range. With 12 manifest chunks and 13 rows the loop is not entered; with 13 and 13, one
    // differing time or segment number is enough to reject the whole manifest.
    bool describesChunks = manifest.variant == original && manifest.chunks.size() == rows.size();
    for (std::size_t i = 0; describesChunks && i < rows.size(); ++i) {
        const auto& chunk = manifest.chunks[i];
        describesChunks = chunk.startMS == rows[i].start && chunk.endMS == rows[i].end
            && chunk.firstSegment == rows[i].first && chunk.lastSegment == rows[i].last;
    }
    if (!describesChunks) {
        discard(folder, {record(folder, PipelineSeverity::info, PipelinePrivacy::safe,
                                fmt::format("embeddings manifest no longer describes this transcript; discarded (variant {}, "
                                            "{} manifest chunks vs {} rows)",
                                            manifest.variant, manifest.chunks.size(), rows.size()))});
        return true;
    }
    // Tested after the chunks, so a manifest that fails both checks is logged as out of date, not
    // as another model's.
    if (manifest.model != embeddingModel || manifest.dimensions != embeddingDimensions) {
        discard(folder, {record(folder, PipelineSeverity::info, PipelinePrivacy::safe,
                                fmt::format("embeddings manifest was written by a different model; discarded ({} at {}d, "
                                            "expected {} at {}d)",
                                            manifest.model, manifest.dimensions, embeddingModel, embeddingDimensions))});
        return true;
    }

    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].id)
            continue;
        // A chunk that already has a vector gets it replaced, so ingesting the same manifest twice
        // still leaves one row per chunk.
        connection.run("INSERT INTO chunk_vectors (chunk_id, model, dim, vector) VALUES (?, ?, ?, ?) "
                       "ON CONFLICT(chunk_id) DO UPDATE SET model = excluded.model, dim = excluded.dim, vector = excluded.vector",
                       {*rows[i].id, manifest.model, embeddingDimensions, VectorCoding::encode(manifest.chunks[i].vector)});
    }
    return true;
}

} // namespace vellumo::MeetingIngest
