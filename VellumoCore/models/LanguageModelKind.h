#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// The local language models, in this order.
enum class LanguageModelKind { qwen3_5_4b, gemma4_12b };

struct LanguageModelKinds {
    static constexpr std::array<LanguageModelKind, 2> all{LanguageModelKind::qwen3_5_4b, LanguageModelKind::gemma4_12b};

    // The model for a computer with this much physical memory: the largest whose need
    // fits, and the smallest when none fits, since a machine below every need can at
    // best run the lightest model.
    static LanguageModelKind recommended(std::uint64_t physicalMemory);
    // The largest context window among the kinds, in tokens: the upper bound of every
    // tuning record's reply cap.
    static std::int64_t largestContextTokens();
};

// "qwen3.5-4b-4bit-mlx", "gemma4-12b-it-4bit-mlx".
std::string_view toString(LanguageModelKind kind);
std::optional<LanguageModelKind> languageModelKindFromString(std::string_view text);

// Whole gibibytes of physical memory the model needs: 7 and 15.
unsigned requiredMemoryGiB(LanguageModelKind kind);
// The same need in bytes.
std::uint64_t requiredMemory(LanguageModelKind kind);
// Whether a computer with this much memory meets the kind's need.
bool fits(LanguageModelKind kind, std::uint64_t physicalMemory);

// "mlx-community/Qwen3.5-4B-4bit", "mlx-community/gemma-4-12B-it-4bit".
std::string_view repositoryID(LanguageModelKind kind);
// "Qwen3.5 4B · 4-bit", "Gemma 4 12B · 4-bit".
std::string_view displayName(LanguageModelKind kind);
// Decimal bytes of the download.
std::int64_t downloadBytes(LanguageModelKind kind);
// Context window in tokens.
std::int64_t contextTokens(LanguageModelKind kind);
// The short lines of the model choice and of the first-run download, localised.
std::string choiceLine(LanguageModelKind kind);
std::string firstRunLine(LanguageModelKind kind);
// None when the memory meets the need; otherwise "Needs 8 GB of memory" (16 for the
// large model: the marketed size, not the threshold).
std::optional<std::string> memoryNote(LanguageModelKind kind, std::uint64_t physicalMemory);
// A kind's identifier gives its display name; any other text comes back unchanged.
std::string displayNameForModelID(std::string_view modelID);

} // namespace vellumo
