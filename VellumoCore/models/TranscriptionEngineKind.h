#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vellumo {

// The speech engines, in this order. Settings store the id text under
// "transcriptionEngine"; analytics reports it.
enum class TranscriptionEngineKind { parakeet, whisper, whisperF16 };

struct TranscriptionEngineKinds {
    static constexpr std::array<TranscriptionEngineKind, 3> all{
        TranscriptionEngineKind::parakeet, TranscriptionEngineKind::whisper, TranscriptionEngineKind::whisperF16};
};

// "parakeet-streaming", "whisper-cpp", "whisper-cpp-f16".
std::string_view toString(TranscriptionEngineKind kind);
// None for any other text.
std::optional<TranscriptionEngineKind> transcriptionEngineKindFromString(std::string_view text);

} // namespace vellumo
