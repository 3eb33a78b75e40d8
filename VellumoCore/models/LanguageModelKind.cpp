#include "models/LanguageModelKind.h"

namespace vellumo {

std::string_view toString(LanguageModelKind kind)
{
    return kind == LanguageModelKind::gemma4_12b ? "gemma4-12b-it-4bit-mlx" : "qwen3.5-4b-4bit-mlx";
}

std::optional<LanguageModelKind> languageModelKindFromString(std::string_view text)
{
    for (auto kind : LanguageModelKinds::all)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

unsigned requiredMemoryGiB(LanguageModelKind kind) { return kind == LanguageModelKind::gemma4_12b ? 15 : 7; }

LanguageModelKind LanguageModelKinds::recommended(std::uint64_t physicalMemory)
{
    std::uint64_t gib = physicalMemory >> 30;
    LanguageModelKind best = LanguageModelKind::qwen3_5_4b; // the smallest, when nothing fits
    unsigned bestNeed = 0;
    for (auto kind : all) {
        unsigned need = requiredMemoryGiB(kind);
        if (need <= gib && need >= bestNeed) {
            best = kind;
            bestNeed = need;
        }
    }
    return best;
}

} // namespace vellumo
