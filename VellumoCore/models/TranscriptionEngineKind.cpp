#include "models/TranscriptionEngineKind.h"

namespace vellumo {

std::string_view toString(TranscriptionEngineKind kind)
{
    switch (kind) {
    case TranscriptionEngineKind::parakeet: return "parakeet-streaming";
    case TranscriptionEngineKind::whisper: return "whisper-cpp";
    case TranscriptionEngineKind::whisperF16: return "whisper-cpp-f16";
    }
    return "whisper-cpp-f16";
}

std::optional<TranscriptionEngineKind> transcriptionEngineKindFromString(std::string_view text)
{
    for (auto kind : TranscriptionEngineKinds::all)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

} // namespace vellumo
