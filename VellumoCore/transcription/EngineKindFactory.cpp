#include "transcription/EngineKindFactory.h"

#include "foundation/AppPaths.h"
#include "transcription/ParakeetModelCatalog.h"
#include "transcription/UnavailableSpeechEngine.h"
#include "transcription/WhisperEngine.h"
#include "transcription/WhisperModelCatalog.h"

namespace vellumo {

namespace {

// The transducer engine is not built yet; its kind reports itself unavailable.
constexpr const char* parakeetModel = "parakeet-tdt-0.6b-v3";

} // namespace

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
        return std::make_unique<UnavailableSpeechEngine>(std::string(toString(kind)), parakeetModel);
    case TranscriptionEngineKind::whisper:
        return std::make_unique<WhisperEngine>(WhisperModel::largeV3Q5());
    case TranscriptionEngineKind::whisperF16:
        return std::make_unique<WhisperEngine>(WhisperModel::largeV3F16());
    }
    return std::make_unique<WhisperEngine>(WhisperModel::largeV3F16());
}

} // namespace vellumo
