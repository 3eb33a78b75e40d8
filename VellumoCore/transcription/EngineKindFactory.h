#pragma once

#include "models/TranscriptionEngineKind.h"
#include "transcription/TranscriptionEngine.h"

#include <memory>

namespace vellumo {

// What the "transcriptionEngine" setting's kind turns into: the catalog of its model files
// and a new, unprepared engine. Nothing is downloaded or loaded here.
struct EngineKindFactory {
    static std::unique_ptr<SpeechModelCatalog> catalog(TranscriptionEngineKind kind);
    static std::unique_ptr<TranscriptionEngine> makeEngine(TranscriptionEngineKind kind);
};

} // namespace vellumo
