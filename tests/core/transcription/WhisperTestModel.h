#pragma once

// A model folder the whisper catalog counts as ready: the random-weight test model under an entry
// of its exact size, and the real voice-activity weights.

#include "transcription/WhisperModel.h"
#include "transcription/WhisperModelCatalog.h"

#include "TestSupport.h"

#include <filesystem>
#include <optional>

namespace vellumo::test {

inline std::filesystem::path inferenceDataDir()
{
    return std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests" / "data" / "inference";
}

struct TestModelFolder {
    TempDir dir;
    WhisperModel model;
    std::optional<WhisperModelCatalog> catalog;

    bool make()
    {
        const auto voice = fixture("whisper/for-tests-silero-v6.2.0-ggml.bin");
        if (!voice) return false;
        const auto weights = inferenceDataDir() / "tiny-a.bin";
        model = {"whisper-cpp-test", "whisper-tiny-test",
                 {"tiny-a.bin", "https://example.invalid/tiny-a.bin",
                  static_cast<std::int64_t>(std::filesystem::file_size(weights)), std::nullopt}};
        const auto folder = dir / "SpeechModels" / model.identifier;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(weights, folder / "tiny-a.bin");
        std::filesystem::copy_file(*voice, folder / WhisperModelCatalog::voiceActivityFile().name);
        catalog.emplace(model, folder);
        return catalog->state().isReady();
    }
};

} // namespace vellumo::test
