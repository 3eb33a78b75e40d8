#include "downloads/ModelDownloadSizes.h"

namespace vellumo {

std::int64_t estimatedDownloadBytes(const ModelKey& key)
{
    switch (key.which()) {
    case ModelKey::Case::speech:
        switch (*key.engineKind()) {
        case TranscriptionEngineKind::parakeet: return 480'000'000;
        case TranscriptionEngineKind::whisper: return 1'100'000'000;
        case TranscriptionEngineKind::whisperF16: return 3'100'000'000;
        }
        return 0;
    case ModelKey::Case::diarizer: return 21'827'584;
    case ModelKey::Case::liveDraft: return 1'624'555'275;
    case ModelKey::Case::language:
        return *key.languageKind() == LanguageModelKind::qwen3_5_4b ? 3'000'000'000 : 6'800'000'000;
    case ModelKey::Case::embedding: return 207'839'232;
    }
    return 0;
}

} // namespace vellumo
