#pragma once

#include "foundation/SessionFiles.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// "embeddings.json": the chunk vectors the semantic-index writer keeps in a session folder.
struct EmbeddingManifest {
    struct Chunk {
        std::int64_t startMS = 0;
        std::int64_t endMS = 0;
        std::int64_t firstSegment = 0;
        std::int64_t lastSegment = 0;
        std::vector<float> vector;
        bool operator==(const Chunk&) const = default;
    };
    struct Source {
        std::int64_t size = 0;
        double mtime = 0;
        bool operator==(const Source&) const = default;
    };

    // Why a file could not be taken.
    class Problem : public std::runtime_error {
    public:
        enum class Kind { malformed, undecodableVector, wrongVectorWidth };
        Problem(Kind kind, std::int64_t expected = 0, std::int64_t actual = 0);
        Kind kind;
        std::int64_t expected;
        std::int64_t actual;
    };

    static constexpr const char* fileName = SessionFiles::embeddings.data();

    std::string model;
    std::int64_t dimensions = 0;
    std::string variant; // "original" or "corrected"
    std::int64_t windowMS = 0;
    Source source;
    // UTC, whole seconds, "Z"; a stored time that does not read comes back as the epoch.
    std::string createdAt;
    std::vector<Chunk> chunks;

    bool operator==(const EmbeddingManifest&) const = default;

    // Throws Problem.
    static EmbeddingManifest parse(std::string_view data);
    // Compact JSON with sorted keys, vectors as base64 of their little-endian floats.
    std::string jsonData() const;
};

} // namespace vellumo
