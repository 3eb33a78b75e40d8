/*
 * Builds a session's embedding manifest: the transcript is read and cut into lines and chunks, the
 * chunks are embedded, and the result is written in one atomic step at the end. Nothing is written
 * before that step, so a failure on the way leaves an existing manifest as it was. Failures leave
 * as exceptions, with a model that cannot be prepared set apart as ModelUnavailable.
 */
#include "search/SemanticIndexWriter.h"

#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/SessionFiles.h"
#include "search/ChunkEmbedding.h"
#include "search/EmbeddingManifest.h"
#include "search/ModelUnavailable.h"
#include "search/TranscriptChunker.h"
#include "sessions/SessionMeta.h"
#include "sessions/Transcript.h"

#include <algorithm>

namespace vellumo {

namespace {

constexpr const char* transcriptFile = SessionFiles::transcript.data();

Transcript readTranscript(const std::filesystem::path& folder)
{
    auto outcome = Transcript::read(folder);
    switch (outcome.kind) {
    case Transcript::ReadOutcome::Kind::file:
        return std::move(*outcome.transcript);
    case Transcript::ReadOutcome::Kind::absent:
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), transcriptFile);
    case Transcript::ReadOutcome::Kind::unreadable:
        throw std::system_error(outcome.error, transcriptFile);
    case Transcript::ReadOutcome::Kind::malformed:
        break;
    }
    throw SemanticIndexWriter::TranscriptUndecodable();
}

// The recorded length bounds the chunks as it does for the ingest, which reads
// the same "meta.json"; unknown when it cannot be read.
std::int64_t recordedMS(const std::filesystem::path& folder)
{
    try {
        const long long seconds = SessionMeta::read(folder).durationSeconds;
        // Clamping before the multiplication keeps it from overflowing and turns a negative length
        // into 0. The extra second makes up for the integer division: a limit of 90500 ms would
        // give 90 + 1 seconds, so 91000 ms.
        return std::clamp<std::int64_t>(seconds, 0, TranscriptChunker::maxLineMS / 1000 + 1) * 1000;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

void SemanticIndexWriter::write(const std::filesystem::path& folder, EmbeddingEngine& engine,
                                const std::function<void()>& beforePrepare, const Clock& clock)
{
    const Transcript transcript = readTranscript(folder);
    const auto lines = TranscriptChunker::lines(transcript.segments, recordedMS(folder), folder.filename().string());
    const auto chunks = TranscriptChunker::chunks(lines, TranscriptChunker::windowMS);

    std::vector<EmbeddingEngine::Vector> vectors(chunks.size());
    // Without chunks the engine is never prepared, but a manifest with an empty list is still
    // written, so the session does not stay without one.
    if (!chunks.empty()) {
        if (beforePrepare)
            beforePrepare();
        // Only preparation is wrapped; an error from embedding passes through unchanged, and the
        // coordinator treats the two differently.
        try {
            engine.prepare();
        } catch (...) {
            throw ModelUnavailable(std::current_exception());
        }
        std::vector<std::string> documents;
        documents.reserve(chunks.size());
        for (const auto& chunk : chunks)
            documents.push_back(ChunkEmbedding::document(chunk.text));
        ChunkEmbedding::embed(engine, documents, [&](const std::vector<std::size_t>& positions, std::vector<EmbeddingEngine::Vector>& batch) {
            // Batches come in order of length, so each vector goes to its own chunk's slot:
            // positions 2 and 0 put batch[0] in vectors[2] and batch[1] in vectors[0].
            for (std::size_t i = 0; i < positions.size(); ++i)
                vectors[positions[i]] = std::move(batch[i]);
        });
    }

    const auto attributes = FileSystem::current().attributes(folder / transcriptFile);
    if (!attributes)
        throw std::system_error(std::make_error_code(std::errc::io_error), "attributes of transcript.json");

    EmbeddingManifest manifest;
    manifest.model = engine.model();
    manifest.dimensions = engine.dimensions();
    manifest.variant = "original";
    manifest.windowMS = TranscriptChunker::windowMS;
    manifest.source = {static_cast<std::int64_t>(attributes->size), attributes->modificationTime};
    manifest.createdAt = Iso8601::format(clock.now());
    manifest.chunks.reserve(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i)
        manifest.chunks.push_back({chunks[i].startMS, chunks[i].endMS, chunks[i].firstSegment, chunks[i].lastSegment,
                                   std::move(vectors[i])});
    if (auto error = writeFileAtomically(folder / EmbeddingManifest::fileName, manifest.jsonData()))
        throw std::system_error(error, EmbeddingManifest::fileName);
}

} // namespace vellumo
