#pragma once

#include "language/TextStream.h"
#include "models/ModelState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vellumo {

// A request's instructions and material. A missing system text differs from an empty one.
struct Prompt {
    std::optional<std::string> system;
    std::string user;
    bool operator==(const Prompt&) const = default;
};

struct GenerationParameters {
    double temperature = 0.2;
    std::int64_t maxResponseTokens = 4096;
    bool thinking = false;
    // The reply quotes its request at length (the review writes every line back): the local engine
    // guesses its next tokens from the prompt and checks them in one pass. The reply is the same.
    bool draftFromPrompt = false;

    // The largest context window among the local language models: the upper bound of
    // every tuning record's reply cap.
    static std::int64_t responseTokenCeiling();

    bool operator==(const GenerationParameters&) const = default;
};

// Thrown by a call whose stop token was triggered; the stop is the caller's, so it is
// never recorded or retried as a failure of the model.
class LanguageCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the language request was cancelled"; }
};

// The one way language-model work reaches a model, whichever engine serves it. Engines
// are shared: several callers may generate or stream at once. Calls run on the calling
// thread and block; the stop token cancels them.
class LanguageEngine {
public:
    virtual ~LanguageEngine() = default;

    // The identifier written into the provenance of what the model produced.
    virtual std::string model() const = 0;
    virtual std::int64_t contextTokens() const = 0;

    // Makes the engine ready, downloading what it needs; a failure leaves it unprepared.
    virtual void prepare(const ModelProgressHandler& onProgress) = 0;
    void prepare() { prepare(ModelProgressHandler{}); }

    // The whole reply.
    virtual std::string generate(const Prompt& prompt, const GenerationParameters& parameters,
                                 std::stop_token stop) = 0;
    std::string generate(const Prompt& prompt, const GenerationParameters& parameters = {})
    {
        return generate(prompt, parameters, std::stop_token{});
    }

    // Returns at once; the reply arrives in order through the stream, which ends with the
    // error that stopped it. Dropping the stream cancels the generation.
    virtual std::unique_ptr<TextStream> stream(const Prompt& prompt, const GenerationParameters& parameters) = 0;
    std::unique_ptr<TextStream> stream(const Prompt& prompt) { return stream(prompt, GenerationParameters{}); }

    // Releases the model; an unloaded engine can be prepared again.
    virtual void unload() = 0;
};

} // namespace vellumo
