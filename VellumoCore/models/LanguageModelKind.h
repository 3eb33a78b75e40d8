#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
};

// "qwen3.5-4b-4bit-mlx", "gemma4-12b-it-4bit-mlx".
std::string_view toString(LanguageModelKind kind);
std::optional<LanguageModelKind> languageModelKindFromString(std::string_view text);

// Whole gibibytes of physical memory the model needs: 7 and 15.
unsigned requiredMemoryGiB(LanguageModelKind kind);

} // namespace vellumo
