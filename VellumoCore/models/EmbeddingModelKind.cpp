#include "models/EmbeddingModelKind.h"

namespace vellumo {

std::string_view toString(EmbeddingModelKind) { return "embeddinggemma-300m-4bit-mlx"; }

std::optional<EmbeddingModelKind> embeddingModelKindFromString(std::string_view text)
{
    for (auto kind : EmbeddingModelKinds::all)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

std::string_view repositoryID(EmbeddingModelKind) { return "mlx-community/embeddinggemma-300m-4bit"; }
std::string_view displayName(EmbeddingModelKind) { return "EmbeddingGemma 300M · 4-bit"; }
std::int64_t downloadBytes(EmbeddingModelKind) { return 207'839'232; }

std::int64_t dimensions(EmbeddingModelKind) { return 768; }

} // namespace vellumo
