#include "language/ModelCatalogs.h"

#include "models/ModelDownloadCopy.h"

namespace vellumo {

ModelCatalogs ModelCatalogs::stub(std::exception_ptr failure, std::function<void(std::stop_token)> pause,
                                  std::shared_ptr<StubState> state)
{
    ModelCatalogs catalogs;
    catalogs.state = [state](const ModelKey& key) {
        std::lock_guard lock(state->lock);
        return state->ready.contains(key) ? ModelState::ready(1) : ModelState::absent();
    };
    catalogs.download = [state, failure, pause](const ModelKey& key, const ModelProgressHandler& progress,
                                                std::stop_token stop) {
        if (progress) progress(ModelDownloadProgress{0, ModelDownloadCopy::preparing()});
        if (pause) pause(stop);
        if (failure) std::rethrow_exception(failure);
        if (progress) progress(ModelDownloadProgress{1, ModelDownloadCopy::ready()});
        std::lock_guard lock(state->lock);
        state->ready.insert(key);
    };
    return catalogs;
}

} // namespace vellumo

#include "downloads/DownloadCancellation.h"
#include "language/EmbeddingModelCatalog.h"
#include "language/LanguageModelCatalog.h"
#include "transcription/DiarizerModelCatalog.h"
#include "transcription/EngineKindFactory.h"
#include "transcription/TranscriptionEngine.h"
#include "transcription/WhisperModelCatalog.h"

namespace vellumo {

ModelCatalogs::SpeechCatalogFactory ModelCatalogs::standardSpeechCatalogs()
{
    return [](const ModelKey& key) -> std::unique_ptr<SpeechModelCatalog> {
        if (auto kind = key.engineKind()) return EngineKindFactory::catalog(*kind);
        if (key.which() == ModelKey::Case::liveDraft) return std::make_unique<WhisperModelCatalog>(WhisperModel::largeV3Turbo());
        if (key.which() == ModelKey::Case::diarizer) return std::make_unique<DiarizerModelCatalog>();
        return nullptr;
    };
}

ModelCatalogs ModelCatalogs::live(SpeechCatalogFactory speechCatalogs)
{
    ModelCatalogs catalogs;
    catalogs.state = [speechCatalogs](const ModelKey& key) -> ModelState {
        switch (key.which()) {
        case ModelKey::Case::language: return LanguageModelCatalog(*key.languageKind()).state();
        case ModelKey::Case::embedding: return EmbeddingModelCatalog().state();
        default: {
            auto catalog = speechCatalogs ? speechCatalogs(key) : nullptr;
            return catalog ? catalog->state() : ModelState::absent();
        }
        }
    };
    catalogs.download = [speechCatalogs](const ModelKey& key, const ModelProgressHandler& progress, std::stop_token stop) {
        switch (key.which()) {
        case ModelKey::Case::language: LanguageModelCatalog(*key.languageKind()).download(progress, stop); return;
        case ModelKey::Case::embedding: EmbeddingModelCatalog().download(progress, stop); return;
        default: {
            auto catalog = speechCatalogs ? speechCatalogs(key) : nullptr;
            if (!catalog) throw std::runtime_error("no catalog for the model " + key.id());
            auto cancellation = std::make_shared<DownloadCancellation>();
            std::stop_callback cancelOnStop(stop, [cancellation] { cancellation->cancel(); });
            catalog->download(progress, cancellation).get();
        }
        }
    };
    return catalogs;
}

} // namespace vellumo
