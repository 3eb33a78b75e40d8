#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vellumo {

// The local embedding model; there is one.
enum class EmbeddingModelKind { embeddingGemma300M4Bit };

struct EmbeddingModelKinds {
    static constexpr std::array<EmbeddingModelKind, 1> all{EmbeddingModelKind::embeddingGemma300M4Bit};
};

// "embeddinggemma-300m-4bit-mlx".
std::string_view toString(EmbeddingModelKind kind);
std::optional<EmbeddingModelKind> embeddingModelKindFromString(std::string_view text);
// "mlx-community/embeddinggemma-300m-4bit".
std::string_view repositoryID(EmbeddingModelKind kind);
std::string_view displayName(EmbeddingModelKind kind);
std::int64_t downloadBytes(EmbeddingModelKind kind);
// The length of the model's vectors: 768. The index takes only manifests of this model and width.
std::int64_t dimensions(EmbeddingModelKind kind);

} // namespace vellumo
