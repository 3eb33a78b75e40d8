#pragma once

#include "language/HelperClient.h"
#include "language/LanguageEngine.h"
#include "models/HelperModel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vellumo {

// A language engine whose model runs behind an OpenAI-compatible chat-completions
// interface: the Helper's, on the loopback interface. Holds no state between calls; each
// generate or stream is one request.
class OpenAICompatibleEngine : public LanguageEngine {
public:
    struct Configuration {
        std::string model;           // as the rest of the system knows it ("helper:provider/model")
        std::int64_t contextTokens = 200'000;
        std::string baseURL;         // requests go to "<baseURL>/v1/chat/completions"
        std::optional<std::string> token;
        std::string wireModel;       // the model name sent in the body
        // What prepare checks; throws when the model cannot be used.
        std::function<void()> readiness;
        std::optional<std::string> providerDisplayName; // replaces the message of provider errors
        // A request fails when no byte moves for this long.
        std::chrono::seconds timeout{660};
    };

    explicit OpenAICompatibleEngine(Configuration configuration) : configuration_(std::move(configuration)) {}
    using LanguageEngine::generate;
    using LanguageEngine::prepare;
    using LanguageEngine::stream;

    std::string model() const override { return configuration_.model; }
    std::int64_t contextTokens() const override { return configuration_.contextTokens; }
    // Runs the readiness check; reports no progress.
    void prepare(const ModelProgressHandler& onProgress) override;
    std::string generate(const Prompt& prompt, const GenerationParameters& parameters, std::stop_token stop) override;
    std::unique_ptr<TextStream> stream(const Prompt& prompt, const GenerationParameters& parameters) override;
    void unload() override {}

    // The chat request's body: model, messages (a non-empty system text first, then the
    // user text), temperature, stream, max_tokens; the thinking flag is not sent.
    std::string requestBody(const Prompt& prompt, const GenerationParameters& parameters, bool stream) const;

private:
    HelperError substituted(HelperError error) const;

    Configuration configuration_;
};

// Makes engines for Helper models.
struct HelperEngines {
    std::function<std::shared_ptr<LanguageEngine>(const HelperModel&)> make;

    // An engine for the model; without credentials its prepare fails with notPaired.
    static std::shared_ptr<OpenAICompatibleEngine> makeEngine(const HelperModel& model,
                                                              const std::optional<HelperCredentials>& credentials);
    // Loads the credentials at the moment each engine is made.
    static HelperEngines live(const SettingsStore& settings, SecretStore& secrets);
    // Whether the Helper offers the model ready for use; throws the HelperError that says why not.
    static void checkReadiness(const HelperModel& model, const HelperCredentials& credentials);
};

// Wraps an engine and remembers the Helper failures it sees, so a caller whose task
// failed can tell why. The first connection failure is kept for good and fails every
// later call at once; a request failure describes only the latest request. The engine
// must outlive the streams it hands out.
class HelperFailureRecordingEngine : public LanguageEngine {
public:
    explicit HelperFailureRecordingEngine(std::shared_ptr<LanguageEngine> base) : base_(std::move(base)) {}
    using LanguageEngine::generate;
    using LanguageEngine::prepare;
    using LanguageEngine::stream;

    std::string model() const override { return base_->model(); }
    std::int64_t contextTokens() const override { return base_->contextTokens(); }
    void prepare(const ModelProgressHandler& onProgress) override;
    std::string generate(const Prompt& prompt, const GenerationParameters& parameters, std::stop_token stop) override;
    std::unique_ptr<TextStream> stream(const Prompt& prompt, const GenerationParameters& parameters) override;
    void unload() override { base_->unload(); }

    std::optional<HelperError> recorded() const;
    std::optional<HelperError> requestError() const;

private:
    void record(std::exception_ptr error);

    std::shared_ptr<LanguageEngine> base_;
    mutable std::mutex lock_;
    std::optional<HelperError> recorded_;
    std::optional<HelperError> requestError_;
};

} // namespace vellumo
