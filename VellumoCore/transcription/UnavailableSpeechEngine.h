#pragma once

#include "transcription/TranscriptionEngine.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vellumo {

// Thrown by an engine kind this build cannot run.
class EngineUnavailable : public std::runtime_error {
public:
    explicit EngineUnavailable(const std::string& engine)
        : std::runtime_error("the " + engine + " speech engine is not available in this build")
    {
    }
};

// Stands in for an engine kind that is not built yet, so a setting that names it fails
// visibly at prepare instead of quietly transcribing with another engine.
class UnavailableSpeechEngine : public TranscriptionEngine {
public:
    UnavailableSpeechEngine(std::string name, std::string model) : name_(std::move(name)), model_(std::move(model)) {}

    std::string name() const override { return name_; }
    std::string model() const override { return model_; }
    using TranscriptionEngine::prepare;
    std::future<void> prepare(ModelProgressHandler progress) override;
    std::future<TranscriptionResult> transcribe(const std::filesystem::path& file, std::vector<double> changePoints,
                                                std::optional<std::string> session,
                                                std::function<void(double)> progress) override;
    std::future<void> release() override;

private:
    std::string name_;
    std::string model_;
};

} // namespace vellumo
