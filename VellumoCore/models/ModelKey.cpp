#include "models/ModelKey.h"

#include "Strings.h"

#include <functional>

namespace vellumo {

std::array<ModelKey, 8> ModelKey::allCases()
{
    return {speech(TranscriptionEngineKind::parakeet), speech(TranscriptionEngineKind::whisper),
            speech(TranscriptionEngineKind::whisperF16), diarizer(), liveDraft(),
            language(LanguageModelKind::qwen3_5_4b), language(LanguageModelKind::gemma4_12b), embedding()};
}

std::optional<TranscriptionEngineKind> ModelKey::engineKind() const
{
    if (auto kind = std::get_if<TranscriptionEngineKind>(&payload_)) return *kind;
    return std::nullopt;
}

std::optional<LanguageModelKind> ModelKey::languageKind() const
{
    if (auto kind = std::get_if<LanguageModelKind>(&payload_)) return *kind;
    return std::nullopt;
}

std::optional<EmbeddingModelKind> ModelKey::embeddingKind() const
{
    if (auto kind = std::get_if<EmbeddingModelKind>(&payload_)) return *kind;
    return std::nullopt;
}

std::string ModelKey::id() const
{
    switch (which()) {
    case Case::speech: return "speech." + std::string(toString(*engineKind()));
    case Case::diarizer: return "diarizer";
    case Case::liveDraft: return "speech.live-draft";
    case Case::language: return "language." + std::string(toString(*languageKind()));
    case Case::embedding: return "embedding." + std::string(toString(*embeddingKind()));
    }
    return {};
}

std::string ModelKey::title() const
{
    switch (which()) {
    case Case::speech:
        return Strings::localized("model.name.transcription", "Download title for the speech-to-text model.");
    case Case::language:
        return Strings::localized("model.name.summary", "Download title for the model used by summaries and Ask.");
    case Case::diarizer:
        return Strings::localized("model.name.speakers", "Download title for the speaker-identification model.");
    case Case::liveDraft:
        return Strings::localized("model.name.livePreview",
                                  "Download title for the model that drafts live text while recording.");
    case Case::embedding:
        return Strings::localized("model.name.search", "Download title for the semantic-search model.");
    }
    return {};
}

} // namespace vellumo

std::size_t std::hash<vellumo::ModelKey>::operator()(const vellumo::ModelKey& key) const noexcept
{
    std::size_t seed = static_cast<std::size_t>(key.which());
    std::string payload;
    if (auto kind = key.engineKind()) payload = vellumo::toString(*kind);
    if (auto kind = key.languageKind()) payload = vellumo::toString(*kind);
    if (auto kind = key.embeddingKind()) payload = vellumo::toString(*kind);
    return seed * 1'000'003u ^ std::hash<std::string>{}(payload);
}
