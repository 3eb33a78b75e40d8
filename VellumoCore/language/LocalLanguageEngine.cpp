#include "language/LocalLanguageEngine.h"

#include "inference/text/ChatPrompt.h"
#include "inference/text/ChatTemplate.h"
#include "inference/chat/Gemma4Model.h"
#include "inference/chat/Qwen35Model.h"
#include "inference/chat/TokenGeneration.h"
#include "inference/runtime/ThreadPool.h"
#include "inference/text/Tokenizer.h"
#include "foundation/Text.h"
#include "language/LanguageModelCatalog.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>

namespace vellumo {

namespace {

constexpr std::int64_t kLocalContextTokens = 262'144;
// What a decoder puts where a reply's last bytes are an unfinished character.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The repository's own chat template and tokenizer: the request is the one user message of a new
// conversation, "enable_thinking" set from the parameters.
class TemplateChatText : public ChatText {
public:
    explicit TemplateChatText(inference::Tokenizer tokenizer)
        : tokenizer_(std::move(tokenizer)), template_(templateSource(tokenizer_))
    {
    }

    std::vector<int32_t> promptTokens(const std::string& request, bool thinking, std::stop_token stop) const override
    {
        inference::ChatTemplateOptions options;
        options.enableThinking = thinking;
        options.stop = std::move(stop);
        options.bosToken = tokenizer_.bosToken();
        options.eosToken = tokenizer_.eosToken();
        // The rendered prompt carries whatever start token the template writes. The request comes
        // from transcripts, people and files: a bad byte there is repaired, not a failed task, and
        // a turn marker written there stays text. The template comes from the model's folder: its
        // render is bounded, and a cancelled task stops it.
        try {
            return inference::encodeChat(tokenizer_, template_, {{"user", repairedUTF8(request)}}, options, false);
        } catch (const inference::ChatTemplateCancelled&) {
            throw LanguageCancelled();
        }
    }

    std::string text(std::span<const int32_t> tokens) const override { return LocalLanguageEngine::replyText(tokenizer_, tokens); }

    std::vector<int32_t> endTokens() const override
    {
        std::vector<int32_t> ends;
        for (const char* name : {"<|im_end|>", "<|endoftext|>", "<end_of_turn>", "<turn|>"})
            if (auto id = tokenizer_.tokenToId(name))
                ends.push_back(*id);
        if (tokenizer_.eosToken())
            if (auto id = tokenizer_.tokenToId(*tokenizer_.eosToken()))
                ends.push_back(*id);
        return ends;
    }

    int64_t usableVocabulary() const override { return tokenizer_.vocabularySize(); }

private:
    static std::string templateSource(const inference::Tokenizer& tokenizer)
    {
        if (!tokenizer.chatTemplate())
            throw inference::ChatModelError("the repository has no chat template");
        return *tokenizer.chatTemplate();
    }

    inference::Tokenizer tokenizer_;
    inference::ChatTemplate template_;
};

double systemRandom()
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

} // namespace

LocalLanguageEngineError LocalLanguageEngineError::invalidRepositoryID(const std::string& id)
{
    return {Kind::invalidRepositoryID, "not a Hugging Face repository id: " + id};
}

LocalLanguageEngineError LocalLanguageEngineError::weightsUnavailable(const std::string& detail)
{
    return {Kind::weightsUnavailable, "language model weights could not be fetched: " + detail};
}

LocalLanguageEngineError LocalLanguageEngineError::loadFailed(const std::string& detail)
{
    return {Kind::loadFailed, "language model could not be loaded: " + detail};
}

LocalLanguageEngineError LocalLanguageEngineError::notPrepared()
{
    return {Kind::notPrepared, "language engine used before prepare()"};
}

struct LocalLanguageEngine::Backing {
    LoadedChatModel loaded;
};

struct LocalLanguageEngine::Queue {
    // Called with every whole-reply snapshot.
    using SnapshotHandler = std::function<void(const std::string&)>;

    Queue(RandomSource source, DrafterSource drafts) : random(std::move(source)), drafter(std::move(drafts)) {}

    std::string queuedGeneration(const std::shared_ptr<Backing>& backing, const std::string& request,
        const GenerationParameters& parameters, std::stop_token stop, const SnapshotHandler& onSnapshot);
    std::string run(Backing& backing, const std::string& request, const GenerationParameters& parameters,
        std::stop_token stop, const SnapshotHandler& onSnapshot);
    // Moves to the next turn that someone still waits for; the lock is held.
    void advanceTurn();

    RandomSource random;
    DrafterSource drafter;
    std::mutex mutex;
    std::condition_variable_any turn;
    // Generations take numbered turns: `served` is the turn running or next to run.
    std::uint64_t nextTicket = 0;
    std::uint64_t served = 0;
    // Turns whose callers stopped waiting; they are skipped when reached.
    std::set<std::uint64_t> abandoned;
};

LocalLanguageEngine::LocalLanguageEngine(LanguageModelKind kind, std::optional<std::filesystem::path> cacheDirectory,
                                         Dependencies dependencies)
    : kind_(kind),
      cacheDirectory_(cacheDirectory ? *cacheDirectory : LanguageModelCatalog::defaultCacheDirectory(kind)),
      loader_(dependencies.loader ? std::move(dependencies.loader) : Loader(&LocalLanguageEngine::loadBuiltIn)),
      queue_(std::make_shared<Queue>(dependencies.random ? std::move(dependencies.random) : RandomSource(&systemRandom),
          std::move(dependencies.drafter)))
{
}

LocalLanguageEngine::~LocalLanguageEngine() = default;

bool LocalLanguageEngine::drafts() const { return static_cast<bool>(queue_->drafter); }

LoadedChatModel LocalLanguageEngine::loadBuiltIn(LanguageModelKind kind, const std::filesystem::path& snapshot)
{
    if (!runs(kind))
        throw inference::ChatModelError(noRuntimeText(kind));
    auto pool = std::make_shared<inference::ThreadPool>(inference::ThreadPool::availableCores());
    LoadedChatModel loaded;
    if (kind == LanguageModelKind::gemma4_12b)
        loaded.model = inference::Gemma4Model::load(snapshot, std::move(pool));
    else
        loaded.model = inference::Qwen35Model::load(snapshot, std::move(pool));
    loaded.text = std::make_unique<TemplateChatText>(inference::Tokenizer::load(snapshot));
    return loaded;
}

std::string LocalLanguageEngine::replyText(const inference::Tokenizer& tokenizer, std::span<const int32_t> tokens)
{
    // Gemma 4 writes its reasoning in a thought channel, "<|channel>…<channel|>", that is never
    // part of the answer; a close without an open (the model continuing the prompt's empty channel)
    // ends reasoning written as plain text. An unfinished channel shows nothing yet.
    const auto open = tokenizer.tokenToId("<|channel>");
    const auto close = tokenizer.tokenToId("<channel|>");
    if (!open || !close)
        return tokenizer.decode(tokens, true);
    std::vector<int32_t> answer;
    bool inChannel = false;
    for (const int32_t id : tokens) {
        if (id == *open) {
            inChannel = true;
        } else if (id == *close) {
            if (!inChannel)
                answer.clear();
            inChannel = false;
        } else if (!inChannel) {
            answer.push_back(id);
        }
    }
    return tokenizer.decode(answer, true);
}

bool LocalLanguageEngine::runs(LanguageModelKind kind)
{
    return kind == LanguageModelKind::qwen3_5_4b || kind == LanguageModelKind::gemma4_12b;
}

std::string LocalLanguageEngine::noRuntimeText(LanguageModelKind kind)
{
    return "this build has no runtime for " + std::string(displayName(kind));
}

std::string LocalLanguageEngine::model() const { return std::string(toString(kind_)); }

std::int64_t LocalLanguageEngine::contextTokens() const { return kLocalContextTokens; }

std::string LocalLanguageEngine::requestText(const Prompt& prompt)
{
    return prompt.system ? *prompt.system + "\n\n" + prompt.user : prompt.user;
}

std::shared_ptr<LocalLanguageEngine::Backing> LocalLanguageEngine::currentBacking()
{
    std::lock_guard lock(queue_->mutex);
    return backing_;
}

void LocalLanguageEngine::prepare(const ModelProgressHandler& onProgress)
{
    if (currentBacking())
        return;
    LanguageModelCatalog catalog(kind_, cacheDirectory_);
    if (!catalog.state().isReady()) {
        try {
            catalog.download(onProgress ? onProgress : ModelProgressHandler([](const ModelDownloadProgress&) {}));
        } catch (const std::exception& e) {
            throw LocalLanguageEngineError::weightsUnavailable(e.what());
        }
    }
    const auto snapshot = catalog.snapshotDirectory();
    if (!snapshot)
        throw LocalLanguageEngineError::loadFailed("the model's files are not in the cache");
    auto backing = std::make_shared<Backing>();
    try {
        backing->loaded = loader_(kind_, *snapshot);
        if (!backing->loaded.model || !backing->loaded.text)
            throw inference::ChatModelError("the loader returned no model");
        // The warm-up is the model's first real use: a model that cannot run fails here, not in a request.
        queue_->run(*backing, "ok", GenerationParameters{0.2, 1, false}, std::stop_token{}, {});
    } catch (const std::exception& e) {
        throw LocalLanguageEngineError::loadFailed(e.what());
    }
    std::lock_guard lock(queue_->mutex);
    backing_ = std::move(backing);
}

void LocalLanguageEngine::unload()
{
    // A generation already queued keeps its own reference and finishes; the memory goes with it.
    std::lock_guard lock(queue_->mutex);
    backing_.reset();
}

std::string LocalLanguageEngine::generate(const Prompt& prompt, const GenerationParameters& parameters, std::stop_token stop)
{
    auto backing = currentBacking();
    if (!backing)
        throw LocalLanguageEngineError::notPrepared();
    return queue_->queuedGeneration(backing, requestText(prompt), parameters, stop, {});
}

std::unique_ptr<TextStream> LocalLanguageEngine::stream(const Prompt& prompt, const GenerationParameters& parameters)
{
    auto backing = currentBacking();
    if (!backing)
        return TextStream::failed(std::make_exception_ptr(LocalLanguageEngineError::notPrepared()));
    const std::string request = requestText(prompt);
    return TextStream::start([queue = queue_, backing, request, parameters](std::stop_token stop, TextStream::Sink& sink) {
        // Each snapshot is the whole reply so far; only what extends the delivered text is handed on.
        std::string delivered;
        queue->queuedGeneration(backing, request, parameters, stop, [&](const std::string& snapshot) {
            if (snapshot.size() > delivered.size() && snapshot.compare(0, delivered.size(), delivered) == 0) {
                sink.yield(snapshot.substr(delivered.size()));
                delivered = snapshot;
            }
        });
    });
}

void LocalLanguageEngine::Queue::advanceTurn()
{
    ++served;
    while (abandoned.erase(served))
        ++served;
    turn.notify_all();
}

std::string LocalLanguageEngine::Queue::queuedGeneration(const std::shared_ptr<Backing>& backing, const std::string& request,
    const GenerationParameters& parameters, std::stop_token stop, const SnapshotHandler& onSnapshot)
{
    std::unique_lock lock(mutex);
    const std::uint64_t ticket = nextTicket++;
    if (!turn.wait(lock, stop, [&] { return served == ticket; })) {
        // Cancelled while waiting: the turn is given up so later requests do not wait for it.
        if (served == ticket)
            advanceTurn();
        else
            abandoned.insert(ticket);
        throw LanguageCancelled();
    }
    lock.unlock();
    try {
        if (stop.stop_requested())
            throw LanguageCancelled();
        std::string reply = run(*backing, request, parameters, stop, onSnapshot);
        lock.lock();
        advanceTurn();
        return reply;
    } catch (...) {
        if (!lock.owns_lock())
            lock.lock();
        advanceTurn();
        throw;
    }
}

LocalLanguageEngine::DrafterSource LocalLanguageEngine::promptLookupDrafts()
{
    return [](std::span<const int32_t> prompt) -> std::shared_ptr<inference::Drafter> { return std::make_shared<inference::PromptLookup>(prompt); };
}

std::string LocalLanguageEngine::Queue::run(Backing& backing, const std::string& request, const GenerationParameters& parameters,
    std::stop_token stop, const SnapshotHandler& onSnapshot)
{
    inference::ChatModel& model = *backing.loaded.model;
    const ChatText& text = *backing.loaded.text;
    model.reset();
    const auto prompt = text.promptTokens(request, parameters.thinking, stop);
    if (stop.stop_requested())
        throw LanguageCancelled();
    if (static_cast<std::int64_t>(prompt.size()) >= kLocalContextTokens)
        throw inference::ChatModelError("the request is longer than the model's context");
    std::vector<int32_t> ends = model.endTokens();
    for (const int32_t id : text.endTokens())
        ends.push_back(id);
    const int64_t usable = std::min<int64_t>(model.vocabularySize(), text.usableVocabulary());

    // With a drafter, a request whose reply quotes it (the review) drafts from its prompt; the
    // reply's distribution is the same either way, and a reply that does not follow its prompt soon
    // stops drafting.
    inference::GenerationRequest generation;
    generation.prompt = prompt;
    generation.ends = std::move(ends);
    generation.maxTokens = parameters.maxResponseTokens;
    generation.drafter = drafter && parameters.draftFromPrompt ? drafter(prompt) : nullptr;
    std::string snapshot;
    generation.onTokens = [&](std::span<const int32_t> reply) {
        if (stop.stop_requested())
            return false;
        snapshot = text.text(reply);
        // A reply that ends inside a character decodes with a replacement mark there; it is shown
        // once the character is complete, so a snapshot never hands on a mark that later vanishes.
        if (onSnapshot && !snapshot.ends_with(kReplacementCharacter))
            onSnapshot(snapshot);
        return true;
    };
    inference::TokenSampler sampler(parameters.temperature, usable, random);
    const inference::GenerationResult result = inference::generateReply(model, sampler, generation);
    if (result.stopped || stop.stop_requested())
        throw LanguageCancelled();
    if (onSnapshot)
        onSnapshot(snapshot);
    return snapshot;
}

} // namespace vellumo
