#include "search/ChunkEmbedding.h"

#include "search/EmbeddingBatching.h"
#include "search/SemanticIndexError.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

namespace vellumo {

std::string ChunkEmbedding::document(std::string_view chunkText)
{
    std::string text(documentPrefix);
    text += chunkText;
    return text;
}

std::int64_t ChunkEmbedding::characterCount(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !characters) {
        utext_close(utext);
        return static_cast<std::int64_t>(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).countChar32());
    }
    characters->setText(utext, status);
    std::int64_t count = 0;
    for (int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next())
        ++count;
    utext_close(utext);
    return count;
}

void ChunkEmbedding::embed(EmbeddingEngine& engine, const std::vector<std::string>& documents, const BatchHandler& stored,
                           const std::function<bool()>& stopRequested)
{
    std::vector<std::int64_t> lengths;
    lengths.reserve(documents.size());
    for (const std::string& document : documents)
        lengths.push_back(characterCount(document));
    const std::int64_t dimensions = engine.dimensions();
    for (const auto& batch : EmbeddingBatching::batches(lengths, maxBatch)) {
        if (stopRequested && stopRequested())
            return;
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
        stored(batch, vectors);
    }
}

} // namespace vellumo
