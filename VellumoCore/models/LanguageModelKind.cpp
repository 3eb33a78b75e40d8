#include "models/LanguageModelKind.h"

#include <algorithm>

#include "Strings.h"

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

std::int64_t LanguageModelKinds::largestContextTokens()
{
    static const std::int64_t largest = [] {
        std::int64_t value = 0;
        for (auto kind : all) value = std::max(value, contextTokens(kind));
        return value;
    }();
    return largest;
}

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

namespace vellumo {

std::uint64_t requiredMemory(LanguageModelKind kind) { return std::uint64_t(requiredMemoryGiB(kind)) << 30; }

bool fits(LanguageModelKind kind, std::uint64_t physicalMemory) { return physicalMemory >= requiredMemory(kind); }

std::string_view repositoryID(LanguageModelKind kind)
{
    return kind == LanguageModelKind::gemma4_12b ? "mlx-community/gemma-4-12B-it-4bit" : "mlx-community/Qwen3.5-4B-4bit";
}

std::string_view displayName(LanguageModelKind kind)
{
    return kind == LanguageModelKind::gemma4_12b ? "Gemma 4 12B · 4-bit" : "Qwen3.5 4B · 4-bit";
}

std::int64_t downloadBytes(LanguageModelKind kind)
{
    return kind == LanguageModelKind::gemma4_12b ? 6'800'000'000 : 3'000'000'000;
}

std::int64_t contextTokens(LanguageModelKind) { return 262'144; }

std::string choiceLine(LanguageModelKind kind)
{
    if (kind == LanguageModelKind::gemma4_12b)
        return Strings::localized("model.choice.large", "Choice line of the large local language model: size and memory.");
    return Strings::localized("model.choice.small", "Choice line of the small local language model: size and speed.");
}

std::string firstRunLine(LanguageModelKind kind)
{
    if (kind == LanguageModelKind::gemma4_12b)
        return Strings::localized("model.firstRun.large", "First-run line of the large local language model.");
    return Strings::localized("model.firstRun.small", "First-run line of the small local language model.");
}

std::optional<std::string> memoryNote(LanguageModelKind kind, std::uint64_t physicalMemory)
{
    if (fits(kind, physicalMemory)) return std::nullopt;
    int marketed = kind == LanguageModelKind::gemma4_12b ? 16 : 8;
    return Strings::format("model.memoryNote", "How much memory a local language model needs, in whole gigabytes.",
                           {marketed});
}

std::string displayNameForModelID(std::string_view modelID)
{
    if (auto kind = languageModelKindFromString(modelID)) return std::string(displayName(*kind));
    return std::string(modelID);
}

} // namespace vellumo
