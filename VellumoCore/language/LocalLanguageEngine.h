#pragma once

#include "inference/chat/ChatModel.h"
#include "inference/chat/PromptLookup.h"
#include "language/LanguageEngine.h"
#include "models/LanguageModelKind.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

namespace inference {
class Tokenizer;
}

// The engine's own failures; the description is what callers show or log.
class LocalLanguageEngineError : public std::runtime_error {
public:
    enum class Kind { invalidRepositoryID, weightsUnavailable, loadFailed, unsupportedHardware, notPrepared };
    static LocalLanguageEngineError invalidRepositoryID(const std::string& id);
    static LocalLanguageEngineError weightsUnavailable(const std::string& detail);
    static LocalLanguageEngineError loadFailed(const std::string& detail);
    static LocalLanguageEngineError notPrepared();
    Kind kind() const { return kind_; }

private:
    LocalLanguageEngineError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

// The text side of a loaded chat model: the request as prompt tokens and generated tokens as text.
class ChatText {
public:
    virtual ~ChatText() = default;
    // The request as the user's message of a new conversation without instructions, ready for the model.
    // A stop while the prompt is made ends it with LanguageCancelled.
    virtual std::vector<int32_t> promptTokens(const std::string& request, bool thinking, std::stop_token stop) const = 0;
    // The reply so far; special tokens are left out.
    virtual std::string text(std::span<const int32_t> tokens) const = 0;
    // Tokens that end the reply besides the model's own end tokens.
    virtual std::vector<int32_t> endTokens() const = 0;
    // Ids the text side can turn into text; sampling never picks one beyond (padding rows of the head).
    virtual int64_t usableVocabulary() const = 0;
};

// A model loaded for the engine: the network and its text side.
struct LoadedChatModel {
    std::unique_ptr<inference::ChatModel> model;
    std::unique_ptr<ChatText> text;
};

// Runs one local language model kind on our own inference runtime. Preparing fetches the kind's
// files into the hub cache when they are missing, loads them and answers one warm-up token.
// Requests run one at a time in the order they arrived, each in a fresh conversation.
class LocalLanguageEngine : public LanguageEngine {
public:
    // Loads the model in a snapshot folder of the hub cache.
    using Loader = std::function<LoadedChatModel(LanguageModelKind, const std::filesystem::path& snapshot)>;
    // Uniform draws in [0, 1) for sampling.
    using RandomSource = std::function<double()>;
    // What guesses a request's reply for the model to check (see inference::generateReply), made per
    // request that asks for it (GenerationParameters::draftFromPrompt) from its prompt tokens; null:
    // no drafting for that request.
    using DrafterSource = std::function<std::shared_ptr<inference::Drafter>(std::span<const int32_t> prompt)>;

    // Drafts from the request's prompt (inference::PromptLookup).
    static DrafterSource promptLookupDrafts();

    struct Dependencies {
        Loader loader;         // empty: the built-in models
        RandomSource random;   // empty: seeded from the system's random device
        // Empty: no drafting. The program's engines draft with `promptLookupDrafts`.
        DrafterSource drafter;
    };

    explicit LocalLanguageEngine(LanguageModelKind kind, std::optional<std::filesystem::path> cacheDirectory = {},
                                 Dependencies dependencies = {});
    ~LocalLanguageEngine() override;

    // The loader of the kinds this build runs: Qwen3.5 and Gemma 4 from their weights and tokenizer.
    static LoadedChatModel loadBuiltIn(LanguageModelKind kind, const std::filesystem::path& snapshot);
    // Whether the built-in loader runs `kind`; the program fetches nothing for a kind it cannot run.
    static bool runs(LanguageModelKind kind);
    // "this build has no runtime for <model name>".
    static std::string noRuntimeText(LanguageModelKind kind);

    LanguageModelKind kind() const { return kind_; }
    // Whether requests that ask for drafts (GenerationParameters::draftFromPrompt) are drafted.
    bool drafts() const;
    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }

    std::string model() const override;
    std::int64_t contextTokens() const override;
    void prepare(const ModelProgressHandler& onProgress) override;
    using LanguageEngine::prepare;
    std::string generate(const Prompt& prompt, const GenerationParameters& parameters, std::stop_token stop) override;
    using LanguageEngine::generate;
    std::unique_ptr<TextStream> stream(const Prompt& prompt, const GenerationParameters& parameters) override;
    using LanguageEngine::stream;
    void unload() override;

    // The text handed to the model: system text, two line feeds, user text; the user text alone without a system text.
    static std::string requestText(const Prompt& prompt);
    // A reply's tokens as the text shown: special tokens left out, and with a tokenizer that has
    // Gemma 4's channel markers, the thought channel too.
    static std::string replyText(const inference::Tokenizer& tokenizer, std::span<const int32_t> tokens);

private:
    struct Backing;
    // The turn-taking and sampling that queued generations share; streams hold it too, so a stream
    // that outlives the engine still finds it.
    struct Queue;

    std::shared_ptr<Backing> currentBacking();

    const LanguageModelKind kind_;
    const std::filesystem::path cacheDirectory_;
    Loader loader_;
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<Backing> backing_; // guarded by the queue's mutex
};

} // namespace vellumo
