/*
 * Gives each kind of indexing error its fixed message when the error is built, so what() and
 * kind() agree.
 */
#include "search/SemanticIndexError.h"

namespace vellumo {

namespace {

const char* describe(SemanticIndexError::Kind kind)
{
    switch (kind) {
    case SemanticIndexError::Kind::invalidChunk:
        return "a transcript chunk has no integer id";
    case SemanticIndexError::Kind::invalidEmbeddingBatch:
        return "the embedding engine returned a batch of the wrong size or vector length";
    }
    // Reached only by a value outside the enumeration.
    return "semantic index error";
}

} // namespace

SemanticIndexError::SemanticIndexError(Kind kind)
    : std::runtime_error(describe(kind))
    , kind_(kind)
{
}

} // namespace vellumo
