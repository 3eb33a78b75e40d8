/*
 * Provides a scripted language engine for tests: generate() records the prompt and its parameters,
 * then passes the prompt to a function chosen by the test. Counters for prepare and unload let
 * tests check whether the model was touched at all. Recording and reading share one mutex, so a
 * test may look at the prompts while a run is in progress.
 */
#pragma once

#include "language/LanguageEngine.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::test {

// An engine that answers each prompt through a function of the prompt, with a context
// size the test chooses, and records what it was asked.
class ResponderEngine : public LanguageEngine {
public:
    using Responder = std::function<std::string(const Prompt&, std::stop_token)>;

    explicit ResponderEngine(Responder respond, std::int64_t context = 262'144, std::string model = "scripted-model")
        : respond_(std::move(respond)), context_(context), model_(std::move(model))
    {
    }
    using LanguageEngine::generate;
    using LanguageEngine::prepare;
    using LanguageEngine::stream;

    std::string model() const override { return model_; }
    std::int64_t contextTokens() const override { return context_; }
    void prepare(const ModelProgressHandler&) override
    {
        // Counted before the error is thrown, so a failed attempt shows up in prepares too.
        ++prepares;
        if (prepareError) std::rethrow_exception(prepareError);
    }
    std::string generate(const Prompt& prompt, const GenerationParameters& parameters, std::stop_token stop) override
    {
        {
            std::lock_guard lock(mutex_);
            prompts_.push_back(prompt);
            parameters_.push_back(parameters);
        }
        // Called after the lock is released, so a responder may block on a gate while the test
        // reads prompts(). The prompt is already recorded even if the responder throws.
        return respond_(prompt, stop);
    }
    std::unique_ptr<TextStream> stream(const Prompt&, const GenerationParameters&) override
    {
        throw std::logic_error("not streamed here");
    }
    void unload() override { ++unloads; }

    std::vector<Prompt> prompts()
    {
        std::lock_guard lock(mutex_);
        return prompts_;
    }
    std::vector<GenerationParameters> parameters()
    {
        std::lock_guard lock(mutex_);
        return parameters_;
    }

    std::atomic<int> prepares{0};
    std::atomic<int> unloads{0};
    // Has no lock, so set it before the engine is in use. While it is non-null, prepare() fails
    // with it.
    std::exception_ptr prepareError;

private:
    Responder respond_;
    std::int64_t context_;
    std::string model_;
    std::mutex mutex_;
    std::vector<Prompt> prompts_;
    std::vector<GenerationParameters> parameters_;
};

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
inline bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace vellumo::test
