#pragma once

#include "downloads/FileDigest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One whisper model of the fixed catalogue: the engine and model names a whisper engine
// on it reports, and its weights file.
struct WhisperModel {
    // One downloadable file.
    struct File {
        // The file name in the model folder; also the last component of `url`.
        std::string name;
        std::string url;
        // The exact size in bytes.
        std::int64_t bytes = 0;
        // The publisher's digest; absent for a file checked against the SHA-256 the
        // model hub reports when serving it (and then that one must be present).
        std::optional<ExpectedDigest> digest;
        bool operator==(const File&) const = default;
    };

    std::string engine;
    std::string identifier;
    File weights;

    static const WhisperModel& largeV3Q5();
    static const WhisperModel& largeV3F16();
    // The live-draft model.
    static const WhisperModel& largeV3Turbo();
    // The three entries, in the order above.
    static std::vector<WhisperModel> all();

    bool operator==(const WhisperModel&) const = default;
};

// <data root>/SpeechModels/<identifier>: the entry's default folder (not created here).
std::filesystem::path speechModelsFolder(const WhisperModel& model);

} // namespace vellumo
