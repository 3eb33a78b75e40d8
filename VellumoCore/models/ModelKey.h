#pragma once

#include "models/EmbeddingModelKind.h"
#include "models/LanguageModelKind.h"
#include "models/TranscriptionEngineKind.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace vellumo {

// Which set of model files a download means. The cases keep their order: it is the
// key's case number.
class ModelKey {
public:
    enum class Case { speech, diarizer, liveDraft, language, embedding };

    static ModelKey speech(TranscriptionEngineKind kind) { return ModelKey(Payload(std::in_place_index<0>, kind)); }
    static ModelKey diarizer() { return ModelKey(Payload(std::in_place_index<1>)); }
    static ModelKey liveDraft() { return ModelKey(Payload(std::in_place_index<2>)); }
    static ModelKey language(LanguageModelKind kind) { return ModelKey(Payload(std::in_place_index<3>, kind)); }
    static ModelKey embedding(EmbeddingModelKind kind = EmbeddingModelKind::embeddingGemma300M4Bit)
    {
        return ModelKey(Payload(std::in_place_index<4>, kind));
    }

    // The eight keys: speech of each engine kind, diarizer, live draft, language of
    // each model kind, embedding.
    static std::array<ModelKey, 8> allCases();

    Case which() const { return static_cast<Case>(payload_.index()); }
    std::optional<TranscriptionEngineKind> engineKind() const;
    std::optional<LanguageModelKind> languageKind() const;
    std::optional<EmbeddingModelKind> embeddingKind() const;

    // Stable text identity: "speech.<engine>", "diarizer", "speech.live-draft",
    // "language.<kind>", "embedding.<kind>".
    std::string id() const;
    // The model's localised name in download lists and notices.
    std::string title() const;

    bool operator==(const ModelKey&) const = default;

private:
    struct NoPayload {
        bool operator==(const NoPayload&) const = default;
    };
    struct NoPayload2 {
        bool operator==(const NoPayload2&) const = default;
    };
    using Payload = std::variant<TranscriptionEngineKind, NoPayload, NoPayload2, LanguageModelKind, EmbeddingModelKind>;

    explicit ModelKey(Payload payload) : payload_(payload) {}

    Payload payload_;
};

} // namespace vellumo

template <>
struct std::hash<vellumo::ModelKey> {
    std::size_t operator()(const vellumo::ModelKey& key) const noexcept;
};
