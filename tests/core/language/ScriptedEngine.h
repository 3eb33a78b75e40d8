/*
 * Plays back a queue of replies, one per request: a string is returned and an exception is thrown.
 * Streaming goes through the same path as generate, so both use up the queue and log their
 * prompts. Gates and hooks let a test hold a call at a known point while it looks at the counters.
 */
#pragma once

#include "language/LanguageEngine.h"

#include "Gate.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vellumo::test {

// An engine that answers from a script and records what it was asked.
class ScriptedEngine : public LanguageEngine {
public:
    using Reply = std::variant<std::string, std::exception_ptr>;

    explicit ScriptedEngine(std::string model = "scripted") : model_(std::move(model)) {}
    using LanguageEngine::generate;
    using LanguageEngine::prepare;
    using LanguageEngine::stream;

    std::string model() const override { return model_; }
    std::int64_t contextTokens() const override { return 8192; }

    void prepare(const ModelProgressHandler& onProgress) override
    {
        {
            // Counted before the gate and the error, so an attempt that is waiting or about to
            // fail already shows. The lock ends here, leaving the counters readable meanwhile.
            std::lock_guard lock(mutex_);
            ++prepares;
        }
        if (onProgress) onProgress(ModelDownloadProgress{0.5, "half"});
        if (prepareGate) prepareGate->wait();
        if (prepareError) std::rethrow_exception(prepareError);
    }

    std::string generate(const Prompt& prompt, const GenerationParameters& parameters, std::stop_token stop) override
    {
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            // Logged before the queue is checked, so a request beyond the script's end is recorded
            // too.
            prompts.push_back(prompt);
            parameterLog.push_back(parameters);
            if (replies.empty()) throw std::runtime_error("script exhausted");
            reply = replies.front();
            replies.pop_front();
        }
        // Runs without the lock and after the reply is taken, so it may block, or throw in place
        // of the reply.
        if (onGenerate) onGenerate(stop);
        if (auto error = std::get_if<std::exception_ptr>(&reply)) std::rethrow_exception(*error);
        return std::get<std::string>(reply);
    }

    std::unique_ptr<TextStream> stream(const Prompt& prompt, const GenerationParameters& parameters) override
    {
        // Fetched before the stream exists, so a scripted error is thrown by this call and not by
        // the first read. The hook receives a stop token that never fires.
        std::string whole = generate(prompt, parameters, {});
        return TextStream::start([whole](std::stop_token, TextStream::Sink& sink) {
            // One piece per char: "ok" arrives as "o" and "k", and an empty reply gives no pieces.
            for (char c : whole) sink.yield(std::string(1, c));
        });
    }

    void unload() override
    {
        // Waits before counting, so unlike prepares, an unload held at the gate does not show yet.
        if (unloadGate) unloadGate->wait();
        std::lock_guard lock(mutex_);
        ++unloads;
    }

    int prepareCount()
    {
        std::lock_guard lock(mutex_);
        return prepares;
    }
    int unloadCount()
    {
        std::lock_guard lock(mutex_);
        return unloads;
    }

    std::string model_;
    std::mutex mutex_;
    std::deque<Reply> replies;
    std::vector<Prompt> prompts;
    std::vector<GenerationParameters> parameterLog;
    std::function<void(std::stop_token)> onGenerate;
    // Not owned: the test keeps the gate alive, and null means no waiting.
    Gate* prepareGate = nullptr;
    Gate* unloadGate = nullptr;
    std::exception_ptr prepareError;
    int prepares = 0;
    int unloads = 0;
};

} // namespace vellumo::test
