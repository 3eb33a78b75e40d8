#pragma once

#include <stdexcept>

namespace vellumo {

// What went wrong while filling the semantic index, beyond the database's own errors.
class SemanticIndexError : public std::runtime_error {
public:
    enum class Kind {
        invalidChunk,          // a chunk row read for embedding has no integer id
        invalidEmbeddingBatch, // the engine returned another number of vectors, or a vector of another length
    };

    explicit SemanticIndexError(Kind kind);

    Kind kind() const { return kind_; }
    bool operator==(const SemanticIndexError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

} // namespace vellumo
