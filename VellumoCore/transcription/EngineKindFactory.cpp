#include "transcription/EngineKindFactory.h"

#include "transcription/ParakeetEngine.h"
#include "transcription/ParakeetModelCatalog.h"
#include "transcription/WhisperEngine.h"
#include "transcription/WhisperModelCatalog.h"

namespace vellumo {

std::unique_ptr<SpeechModelCatalog> EngineKindFactory::catalog(TranscriptionEngineKind kind)
{
    switch (kind) {
    case TranscriptionEngineKind::parakeet:
        return std::make_unique<ParakeetModelCatalog>();
    case TranscriptionEngineKind::whisper:
        return std::make_unique<WhisperModelCatalog>(WhisperModel::largeV3Q5());
    case TranscriptionEngineKind::whisperF16:
        return std::make_unique<WhisperModelCatalog>(WhisperModel::largeV3F16());
    }
    return std::make_unique<WhisperModelCatalog>(WhisperModel::largeV3F16());
}

std::unique_ptr<TranscriptionEngine> EngineKindFactory::makeEngine(TranscriptionEngineKind kind)
{
    switch (kind) {
    case TranscriptionEngineKind::parakeet:
        return std::make_unique<ParakeetEngine>(std::shared_ptr<SpeechModelCatalog>(catalog(kind)));
    case TranscriptionEngineKind::whisper:
        return std::make_unique<WhisperEngine>(WhisperModel::largeV3Q5());
    case TranscriptionEngineKind::whisperF16:
        return std::make_unique<WhisperEngine>(WhisperModel::largeV3F16());
    }
    return std::make_unique<WhisperEngine>(WhisperModel::largeV3F16());
}

} // namespace vellumo
