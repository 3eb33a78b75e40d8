#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace vellumo {

// A text-embedding model, whichever runtime serves it. Engines may be shared
// between callers and must accept overlapping calls.
class EmbeddingEngine {
public:
    using Vector = std::vector<float>;

    virtual ~EmbeddingEngine() = default;

    // The model's identifier, stored with every vector it makes.
    virtual std::string model() const = 0;
    // The length of every vector it returns.
    virtual std::int64_t dimensions() const = 0;
    // Loads the model, blocking until it is ready; throws when it cannot be.
    // An engine that needs no loading does nothing.
    virtual void prepare() {}
    // Releases the model; a later `prepare` loads it again. Never throws.
    virtual void unload() noexcept {}
    // One vector per text, in the order of the texts. The engine's failure
    // arrives through the future. A wrong count or length is the caller's to
    // reject (SemanticIndexError::invalidEmbeddingBatch).
    virtual std::future<std::vector<Vector>> embed(std::vector<std::string> texts) = 0;
};

} // namespace vellumo
