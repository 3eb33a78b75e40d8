/*
 * Runs the language engine in two settings: over a scripted model that replays a fixed token list,
 * and over the built-in runtime reading small model folders copied into a temporary hub cache. In
 * the scripted tests the harness, the fake model and the fake text side share one EngineScript, so
 * a test can change the reply, the decoded text or the prefill hook after loading and read back
 * what the model was asked. A request goes from prompt text to token ids, then prefill, then
 * decode steps, then text again. The engine has to be prepared before it answers, and preparing
 * sends a warm-up request "ok" that shows up in the script's records ahead of a test's own
 * requests.
 */
#include "language/LocalLanguageEngine.h"

#include "Gate.h"
#include "TestSupport.h"
#include "language/LanguageModelCatalog.h"
#include "language/LanguageModelHost.h"
#include "inference/chat/Gemma4Model.h"
#include "inference/runtime/ThreadPool.h"
#include "inference/text/ChatTemplate.h"
#include "inference/text/Tokenizer.h"
#include "language/WeightsValidation.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace vellumo;
using vellumo::test::TempDir;

namespace {

// What a fake model run saw and what it answers: token ids 2… in `reply` order, then the end token 0.
struct EngineScript {
    std::vector<int32_t> reply{2, 3, 4};
    // Looked up by token count minus one with at(), so a test that sets this needs one entry for
    // every token it lets the model produce; a shorter list throws.
    std::vector<std::string> snapshots; // text after 1, 2, … tokens (default: "t2t3…")
    // Runs before prefill touches its counters, so a throw from here leaves the cached count and
    // the reply position as they were. Set before prepare(), it also hits the warm-up.
    std::function<void()> onPrefill;     // runs inside the model call (blocking, failing)
    // Guards the pushes into requests, which can come from different request threads. The tests
    // read the list without it, once the requests they look at have ended.
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> requests; // request text, thinking
    // The counters are atomic because model steps can run on a stream's producer or another
    // request thread while the test thread reads them.
    std::atomic<int> loads{0};
    std::atomic<int> decodes{0};
};

// A model whose answer depends on the script and not on its input: prefill rewinds to the first
// reply token, and decode moves on by one whatever token it is handed. The reply list is read
// live, so a test may replace it between requests without loading again.
class ScriptedChatModel : public inference::ChatModel {
public:
    explicit ScriptedChatModel(std::shared_ptr<EngineScript> script) : script_(std::move(script)) {}
    // Two more than the ten ids that ScriptedChatText calls usable, so a script can make a padding
    // id score highest and show that the engine does not pick it.
    int64_t vocabularySize() const override { return 12; }
    const std::vector<int32_t>& endTokens() const override { return ends_; }
    int64_t cachedTokens() const override { return cached_; }
    std::vector<float> prefill(std::span<const int32_t> tokens) override
    {
        if (script_->onPrefill)
            script_->onPrefill();
        cached_ += static_cast<int64_t>(tokens.size());
        // Without this rewind a second request would carry on after the first one's reply and get
        // end tokens only.
        step_ = 0;
        return next();
    }
    std::vector<float> decode(int32_t) override
    {
        ++script_->decodes;
        ++cached_;
        return next();
    }
    void reset() override { cached_ = 0; }
    bool trimCache(int64_t) override { return false; }

private:
    // Gives one id a score of 5 and the rest 0, so a greedy pick is certain. With the reply {2, 3,
    // 4}, prefill yields 2, the next two decodes yield 3 and 4, and later ones yield the end token
    // 0.
    std::vector<float> next()
    {
        std::vector<float> logits(12, 0.0f);
        const size_t i = step_++;
        logits[static_cast<size_t>(i < script_->reply.size() ? script_->reply[i] : 0)] = 5.0f;
        return logits;
    }
    std::shared_ptr<EngineScript> script_;
    std::vector<int32_t> ends_{0};
    int64_t cached_ = 0;
    size_t step_ = 0;
};

// Text side of the fake: it notes each request and turns tokens into readable text such as "t2t3",
// so an expected string shows exactly which tokens were kept.
class ScriptedChatText : public ChatText {
public:
    explicit ScriptedChatText(std::shared_ptr<EngineScript> script) : script_(std::move(script)) {}
    std::vector<int32_t> promptTokens(const std::string& request, bool thinking, std::stop_token) const override
    {
        // The method is const but still records, because the list lives in the shared script and
        // not in this object.
        std::lock_guard lock(script_->mutex);
        script_->requests.emplace_back(request, thinking);
        return {1, 1};
    }
    std::string text(std::span<const int32_t> tokens) const override
    {
        // Text is computed for the whole reply so far, not for the newest token. That lets a
        // script present snapshots that repeat, rewrite or complete earlier text.
        if (!script_->snapshots.empty())
            return script_->snapshots.at(tokens.size() - 1);
        std::string s;
        for (const int32_t t : tokens)
            s += "t" + std::to_string(t);
        return s;
    }
    // Adds no end tokens of its own, which leaves the model's single end token 0 to finish a
    // reply.
    std::vector<int32_t> endTokens() const override { return {}; }
    int64_t usableVocabulary() const override { return 10; } // ids 10 and 11 are padding

private:
    std::shared_ptr<EngineScript> script_;
};

// A hub cache whose snapshot holds complete files for the kind (what the catalog checks).
void writeCompleteLanguageCache(const std::filesystem::path& cache, LanguageModelKind kind, const std::filesystem::path& from = {})
{
    const auto snapshot = hubRepositoryFolder(cache, repositoryID(kind)) / "snapshots" / "r1";
    std::filesystem::create_directories(snapshot);
    if (!from.empty()) {
        // The snapshot folder already exists here, so the copy puts the contents of the source
        // folder into it rather than nesting the folder itself.
        std::filesystem::copy(from, snapshot, std::filesystem::copy_options::recursive);
        return;
    }
    // Placeholder contents are enough when a test supplies its own loader, since those loaders
    // ignore the folder they are given.
    vellumo::test::writeText(snapshot / "config.json", "{}");
    vellumo::test::writeText(snapshot / "tokenizer.json", "{}");
    vellumo::test::writeText(snapshot / "model.safetensors", "weights");
}

// An engine over a complete cache and a scripted loader, not yet prepared. Members are destroyed
// in reverse order, so the engine goes before the draws and the cache folder it uses. The random
// source captures this, so a harness must stay where it was built.
struct EngineHarness {
    TempDir cache;
    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    std::vector<double> draws;
    std::unique_ptr<LocalLanguageEngine> engine;

    EngineHarness()
    {
        writeCompleteLanguageCache(cache.path(), LanguageModelKind::qwen3_5_4b);
        LocalLanguageEngine::Dependencies deps;
        // Captures its own shared pointer to the script, not the harness, so a loaded model keeps
        // the script alive even after the harness lets go of the engine.
        deps.loader = [s = script](LanguageModelKind, const std::filesystem::path&) {
            ++s->loads;
            return LoadedChatModel{std::make_unique<ScriptedChatModel>(s), std::make_unique<ScriptedChatText>(s)};
        };
        // Hands out the listed draws in order and falls back to 0.0 when none are left, so tests
        // that do not care about sampling can leave the list empty.
        deps.random = [this] {
            const double d = draws.empty() ? 0.0 : draws.front();
            if (!draws.empty())
                draws.erase(draws.begin());
            return d;
        };
        engine = std::make_unique<LocalLanguageEngine>(LanguageModelKind::qwen3_5_4b, cache.path(), deps);
    }
};

// Temperature 0 picks the highest score, and thinking is off. The default limit of 100 is well
// above the short scripted replies, so those end by their end token.
GenerationParameters greedyParameters(int64_t maxTokens = 100) { return {0.0, maxTokens, false}; }

// Keeps the pieces apart, up to the empty result that marks the end of the stream, so a test can
// check where the text was cut; collect() would hide that.
std::vector<std::string> streamPieces(TextStream& stream)
{
    std::vector<std::string> out;
    while (auto piece = stream.next())
        out.push_back(*piece);
    return out;
}

} // namespace

TEST(LocalLanguageEngine, UnpreparedEngineRefusesRequests)
{
    EngineHarness h;
    EXPECT_EQ(h.engine->model(), "qwen3.5-4b-4bit-mlx");
    EXPECT_EQ(h.engine->contextTokens(), 262144);
    h.engine->unload(); // nothing to do
    try {
        h.engine->generate({std::nullopt, "hi"}, greedyParameters());
        ADD_FAILURE();
    } catch (const LocalLanguageEngineError& e) {
        EXPECT_EQ(e.kind(), LocalLanguageEngineError::Kind::notPrepared);
        EXPECT_STREQ(e.what(), "language engine used before prepare()");
    }
    // Creating the stream does not throw; the error reaches the caller at the first next().
    auto stream = h.engine->stream({std::nullopt, "hi"}, greedyParameters());
    EXPECT_THROW(stream->next(), LocalLanguageEngineError);
    // Neither call loaded the model on demand: loading is left to prepare().
    EXPECT_EQ(h.script->loads, 0);
}

TEST(LocalLanguageEngine, PreparesFromTheCacheWithAWarmUpAndOnlyOnce)
{
    EngineHarness h;
    int progressReports = 0;
    h.engine->prepare([&](const ModelDownloadProgress&) { ++progressReports; });
    h.engine->prepare([&](const ModelDownloadProgress&) { ++progressReports; });
    // The cache was complete from the start, so nothing was downloaded and the progress callback
    // had nothing to report.
    EXPECT_EQ(progressReports, 0);
    EXPECT_EQ(h.script->loads, 1);
    ASSERT_EQ(h.script->requests.size(), 1u);
    // One request after two prepare() calls: the second call neither loaded again nor repeated the
    // warm-up. The warm-up runs with thinking off.
    EXPECT_EQ(h.script->requests[0], (std::pair<std::string, bool>{"ok", false}));

    // Greedy answers stop at the end token; the padding ids are never picked.
    EXPECT_EQ(h.engine->generate({std::nullopt, "q"}, greedyParameters()), "t2t3t4");
    // Id 10 scores 5 but lies outside the ten usable ids. Among the usable ones all scores tie at
    // 0, the first of them is the end token 0, and the reply ends before any text.
    h.script->reply = {10, 11, 5};
    EXPECT_EQ(h.engine->generate({std::nullopt, "q"}, greedyParameters(1)), "");
    // Five tokens are on offer and the limit is two, so here the limit ends the reply and not the
    // end token.
    h.script->reply = {2, 3, 4, 5, 6};
    EXPECT_EQ(h.engine->generate({std::nullopt, "q"}, greedyParameters(2)), "t2t3");

    // Unloading returns the engine to the unprepared state: requests throw again, and the next
    // prepare() has to call the loader a second time.
    h.engine->unload();
    EXPECT_THROW(h.engine->generate({std::nullopt, "q"}, greedyParameters()), LocalLanguageEngineError);
    h.engine->prepare();
    EXPECT_EQ(h.script->loads, 2);
}

TEST(LocalLanguageEngine, RequestTextJoinsSystemAndUserText)
{
    struct Case {
        Prompt prompt;
        std::string request;
    };
    // System text, when there is one, goes first with a blank line before the user's text. Without
    // a system text no separator is added.
    const std::vector<Case> cases = {
        {{"A", "B"}, "A\n\nB"},
        {{std::nullopt, "B"}, "B"},
        {{"", "B"}, "\n\nB"},
    };
    EngineHarness h;
    h.engine->prepare();
    for (const auto& c : cases) {
        EXPECT_EQ(LocalLanguageEngine::requestText(c.prompt), c.request);
        h.engine->generate(c.prompt, {0.2, 5, true});
        // Looks at the last entry because the warm-up and the earlier cases are in the same list.
        // The flag true shows that thinking is passed through per request.
        EXPECT_EQ(h.script->requests.back(), (std::pair<std::string, bool>{c.request, true}));
    }
}

// Whichever step of preparing fails, the caller sees one error type whose kind tells loading from
// fetching and whose message carries the underlying cause. The engine then still refuses requests
// as if prepare() had not been called.
TEST(LocalLanguageEngine, PreparationFailuresLeaveTheEngineUnprepared)
{
    TempDir dir;
    writeCompleteLanguageCache(dir.path(), LanguageModelKind::qwen3_5_4b);
    struct Case {
        const char* what;
        LocalLanguageEngine::Loader loader;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"the loader fails",
            [](LanguageModelKind, const std::filesystem::path&) -> LoadedChatModel { throw inference::ChatModelError("no such layer"); },
            "language model could not be loaded: no such layer"},
        {"the warm-up fails",
            [](LanguageModelKind, const std::filesystem::path&) {
                // This loader succeeds and the model throws only at its first prefill, which is
                // the warm-up. The failure is therefore reported as a load failure, although
                // loading itself went through.
                auto s = std::make_shared<EngineScript>();
                s->onPrefill = [] { throw std::runtime_error("out of memory"); };
                return LoadedChatModel{std::make_unique<ScriptedChatModel>(s), std::make_unique<ScriptedChatText>(s)};
            },
            "language model could not be loaded: out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The dependencies are given by position: loader, random source, drafter factory. The last
        // two stay empty here.
        LocalLanguageEngine engine(LanguageModelKind::qwen3_5_4b, dir.path(), {c.loader, {}, {}});
        try {
            engine.prepare();
            ADD_FAILURE();
        } catch (const LocalLanguageEngineError& e) {
            EXPECT_EQ(e.kind(), LocalLanguageEngineError::Kind::loadFailed);
            EXPECT_EQ(e.what(), c.description);
        }
        EXPECT_THROW(engine.generate({std::nullopt, "q"}, greedyParameters()), LocalLanguageEngineError);
    }

    // A cache folder that cannot be created: the download fails before any request leaves.
    TempDir blocked;
    vellumo::test::writeText(blocked / "cache", "a file where the folder should be");
    // No loader is passed because this case fails before one is needed: a plain file sits at the
    // path where the cache folder should be created.
    LocalLanguageEngine engine(LanguageModelKind::qwen3_5_4b, blocked / "cache");
    try {
        engine.prepare();
        ADD_FAILURE();
    } catch (const LocalLanguageEngineError& e) {
        EXPECT_EQ(e.kind(), LocalLanguageEngineError::Kind::weightsUnavailable);
        // rfind with position 0 can match only at the start, so this is a prefix test. The rest of
        // the message comes from the file system and is left open.
        EXPECT_EQ(std::string(e.what()).rfind("language model weights could not be fetched: ", 0), 0u) << e.what();
    }
}

TEST(LocalLanguageEngine, SamplesWithTheTemperature)
{
    // Two tokens with logits 5 and 5 − ln 3: at temperature 1 their odds are 3 : 1.
    struct TwoWay : inference::ChatModel {
        std::vector<int32_t> ends{0};
        int64_t vocabularySize() const override { return 4; }
        const std::vector<int32_t>& endTokens() const override { return ends; }
        int64_t cachedTokens() const override { return 0; }
        // Softmax turns the gap of ln 3 into weights 3 : 1, so token 1 has probability 0.75 and
        // token 2 has 0.25. The two scores of -50 are too small to matter for the draws used.
        std::vector<float> prefill(std::span<const int32_t>) override { return {-50.0f, 5.0f, static_cast<float>(5.0 - std::log(3.0)), -50.0f}; }
        // Makes the end token win by a wide margin after the first token, so each reply shows
        // exactly one sampled choice.
        std::vector<float> decode(int32_t) override { return {50.0f, 0.0f, 0.0f, 0.0f}; }
        void reset() override {}
        bool trimCache(int64_t) override { return true; }
    };
    TempDir dir;
    writeCompleteLanguageCache(dir.path(), LanguageModelKind::qwen3_5_4b);
    std::vector<double> draws;
    LocalLanguageEngine engine(LanguageModelKind::qwen3_5_4b, dir.path(),
        {[](LanguageModelKind, const std::filesystem::path&) {
             return LoadedChatModel{std::make_unique<TwoWay>(), std::make_unique<ScriptedChatText>(std::make_shared<EngineScript>())};
         },
            [&] {
                // Unlike the harness this has no fallback: the list must hold at least as many
                // draws as the engine takes, which is why every request below is given its own
                // supply.
                const double d = draws.front();
                draws.erase(draws.begin());
                return d;
            },
            {}});
    draws = {0.5, 0.0}; // the warm-up's draw, then its end
    engine.prepare();
    struct Case {
        double temperature, draw;
        std::string reply;
    };
    // At temperature 1 the boundary between the tokens is 0.75, so 0.70 gives t1 and 0.80 gives
    // t2. At 0.5 the gap doubles to 2 ln 3, the odds become 9 : 1 and the boundary moves to 0.9.
    // At zero or below the choice is greedy: a draw of 0.99 would give t2 if it were used.
    const std::vector<Case> cases = {
        {1.0, 0.70, "t1"}, {1.0, 0.80, "t2"}, {0.0, 0.99, "t1"}, {-1.0, 0.99, "t1"},
        // Cooler sampling sharpens: at T = 0.5 the odds are 9 : 1.
        {0.5, 0.85, "t1"}, {0.5, 0.95, "t2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.temperature << " draw " << c.draw);
        // Replaced for each case, so draws left over from one request cannot shift the next.
        draws = {c.draw, 0.0, 0.0};
        EXPECT_EQ(engine.generate({std::nullopt, "q"}, {c.temperature, 5, false}), c.reply);
    }
}

// The engine compares each new full text with what it has delivered and sends only the added tail,
// so the pieces joined together never contradict each other.
TEST(LocalLanguageEngine, StreamsOnlyWhatExtendsTheDeliveredText)
{
    struct Case {
        const char* what;
        std::vector<std::string> snapshots;
        std::vector<std::string> pieces;
    };
    // In the second case "Xy" does not begin with the delivered "Hel", so it is passed over and
    // "Hel" stays the reference; "Hello!" then adds "lo!". In the third, the text ending in U+FFFD
    // is held back, and the finished character follows as one piece.
    const std::vector<Case> cases = {
        {"repeats add nothing", {"Hel", "Hello", "Hello"}, {"Hel", "lo"}},
        {"a snapshot that rewrites the past is skipped", {"Hel", "Xy", "Hello!"}, {"Hel", "lo!"}},
        // A character cut between tokens is held back until it is whole.
        {"an unfinished character waits", {"a", "a\xEF\xBF\xBD", "a\xC3\xA9"}, {"a", "\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.engine->prepare();
        // Set after prepare(), so the warm-up ran with the default text. Each case has three
        // snapshots, one for each token of the default reply.
        h.script->snapshots = c.snapshots;
        auto stream = h.engine->stream({std::nullopt, "q"}, greedyParameters());
        EXPECT_EQ(streamPieces(*stream), c.pieces);
    }
}

// Three requests from three threads: the first is held inside the model and then fails, the second
// is cancelled while queued, and the third must still get its turn.
TEST(LocalLanguageEngine, RequestsRunOneAtATimeInArrivalOrder)
{
    EngineHarness h;
    h.engine->prepare();
    vellumo::test::Gate firstEntered, releaseFirst;
    std::atomic<int> calls{0};
    // Installed after the warm-up, so call 0 is the first request's prefill. It blocks until
    // released and then throws; later calls pass straight through.
    h.script->onPrefill = [&] {
        if (calls++ == 0) {
            firstEntered.open();
            releaseFirst.wait();
            throw std::runtime_error("first failed");
        }
    };
    std::atomic<bool> firstFailed{false};
    std::thread first([&] {
        try {
            h.engine->generate({std::nullopt, "first"}, greedyParameters());
        } catch (const std::runtime_error&) {
            firstFailed = true;
        }
    });
    // The second thread must not start before the first is inside the model. Otherwise the second
    // could run first and the expected order would not hold.
    firstEntered.wait();
    // Cancelled while waiting its turn: returns without running, and frees its turn.
    std::stop_source cancelled;
    std::thread second([&] {
        EXPECT_THROW(h.engine->generate({std::nullopt, "second"}, greedyParameters(), cancelled.get_token()), LanguageCancelled);
    });
    cancelled.request_stop();
    // The join completes while the first request is still blocked, so the cancelled one came back
    // without waiting for the model.
    second.join();
    // The failure of the first request does not stop the one queued after it.
    std::string thirdReply;
    std::thread third([&] { thirdReply = h.engine->generate({std::nullopt, "third"}, greedyParameters(1)); });
    releaseFirst.open();
    first.join();
    third.join();
    EXPECT_TRUE(firstFailed);
    EXPECT_EQ(thirdReply, "t2");
    // The model saw the requests one at a time, in arrival order.
    std::vector<std::string> seen;
    // No lock is needed here: all three threads have been joined, so nothing can still be adding
    // requests.
    for (const auto& r : h.script->requests)
        seen.push_back(r.first);
    // "ok" is the warm-up. "second" is missing, so the cancelled request did not even get as far
    // as making its prompt tokens.
    EXPECT_EQ(seen, (std::vector<std::string>{"ok", "first", "third"}));
}

TEST(LocalLanguageEngine, DroppingAStreamStopsItsGeneration)
{
    EngineHarness h;
    h.engine->prepare();
    // A reply this long needs thousands of decode steps, so a generation that ran on after the
    // stream was dropped would show in the counter.
    h.script->reply.assign(5000, 3);
    {
        // The token limit is far above the 5000 scripted tokens, so it cannot be what ends the
        // generation.
        auto stream = h.engine->stream({std::nullopt, "long"}, greedyParameters(100000));
        ASSERT_TRUE(stream->next());
    } // dropped: the producer is stopped and waited for
    // Prefill gives the first token and each decode one more, so delivering all 5000 would take at
    // least 4999 decodes. Fewer means the producer stopped early.
    EXPECT_LT(h.script->decodes, 4999);
    // The list is changed without a lock, which holds only because dropping the stream has waited
    // for its producer. The request that follows also shows that the dropped one gave up its turn.
    h.script->reply = {2};
    EXPECT_EQ(h.engine->generate({std::nullopt, "next"}, greedyParameters()), "t2");
}

namespace {

// A byte-level tokenizer.json without merges: one token per byte, plus the chat tokens.
std::string byteLevelTokenizerJson()
{
    nlohmann::json vocab = nlohmann::json::object();
    // Bytes that are not printable are written as code points from 256 upward, in byte order.
    // Bytes 0 to 32 come first, so the space, byte 32, becomes 288, or U+0120.
    int next = 256;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        const int codePoint = printable ? b : next++;
        std::string utf8;
        if (codePoint < 0x80) {
            utf8 += static_cast<char>(codePoint);
        } else {
            // Two UTF-8 bytes are enough: 68 bytes are remapped, so the highest code point is 323.
            // For the space, 288 gives 0xC4 and 0xA0.
            utf8 += static_cast<char>(0xC0 | (codePoint >> 6));
            utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
        // The token id is the byte's own value, not the code point it is written as, so ids 0 to
        // 255 can be read directly as bytes.
        vocab[utf8] = b;
    }
    nlohmann::json added = nlohmann::json::array();
    // The chat tokens follow the bytes without a gap, from <|endoftext|> at 256 to </think> at
    // 260.
    int id = 256;
    for (const char* token : {"<|endoftext|>", "<|im_start|>", "<|im_end|>", "<think>", "</think>"})
        added.push_back({{"id", id++}, {"content", token}, {"single_word", false}, {"lstrip", false}, {"rstrip", false},
            {"normalized", false}, {"special", true}});
    // Used both to split and to decode, so text comes back unchanged. No space is put in front and
    // no pattern splits the text.
    const nlohmann::json byteLevel = {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", false}};
    return nlohmann::json{{"version", "1.0"}, {"truncation", nullptr}, {"padding", nullptr}, {"added_tokens", added},
        {"normalizer", nullptr}, {"pre_tokenizer", byteLevel}, {"post_processor", nullptr}, {"decoder", byteLevel},
        {"model", {{"type", "BPE"}, {"dropout", nullptr}, {"unk_token", nullptr}, {"continuing_subword_prefix", nullptr},
                      {"end_of_word_suffix", nullptr}, {"fuse_unk", false}, {"byte_fallback", false}, {"ignore_merges", false},
                      {"vocab", vocab}, {"merges", nlohmann::json::array()}}}}
        .dump();
}

// The shape of Qwen3.5's template for user turns and the generation prompt.
constexpr const char* kSmallChatTemplate =
    "{%- for message in messages %}{{- '<|im_start|>' + message.role + '\\n' + message.content + '<|im_end|>\\n' }}{%- endfor %}"
    "{%- if add_generation_prompt %}{{- '<|im_start|>assistant\\n' }}"
    "{%- if enable_thinking is defined and enable_thinking is false %}{{- '<think>\\n\\n</think>\\n\\n' }}"
    "{%- else %}{{- '<think>\\n' }}{%- endif %}{%- endif %}";

// To be called once the model folder has been copied into the snapshot, so that these files take
// the place of any that came with it.
void writeChatFiles(const std::filesystem::path& snapshot)
{
    vellumo::test::writeText(snapshot / "tokenizer.json", byteLevelTokenizerJson());
    vellumo::test::writeText(snapshot / "chat_template.jinja", kSmallChatTemplate);
}

std::filesystem::path smallQwenFolder()
{
    return std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests/data/inference/qwen35-vlm";
}

} // namespace

TEST(LocalLanguageEngine, BuiltInRuntimeAnswersFromAHubCache)
{
    TempDir cache;
    writeCompleteLanguageCache(cache.path(), LanguageModelKind::qwen3_5_4b, smallQwenFolder());
    // The result is dereferenced without a check, so the cache has to be filled before the catalog
    // is asked for its snapshot.
    const auto snapshot = *LanguageModelCatalog(LanguageModelKind::qwen3_5_4b, cache.path()).snapshotDirectory();
    writeChatFiles(snapshot);

    // No dependencies are passed, so the engine uses its own loader on the files in the snapshot.
    LocalLanguageEngine engine(LanguageModelKind::qwen3_5_4b, cache.path());
    engine.prepare();
    const GenerationParameters parameters{0.0, 8, false};
    const std::string reply = engine.generate({"Be brief.", "Hello"}, parameters);
    EXPECT_FALSE(reply.empty());
    // Greedy decoding is deterministic: the stream's pieces add up to the same reply.
    EXPECT_EQ(engine.stream({"Be brief.", "Hello"}, parameters)->collect(), reply);
    EXPECT_NE(engine.generate({std::nullopt, "Something else entirely"}, parameters), std::string());
}

// The model folder's template renders before the first token: a task cancelled while a hostile
// template renders ends as cancelled at once, not after the render's whole budget.
TEST(LocalLanguageEngine, ACancelledTaskStopsTheTemplateWhileItRenders)
{
    TempDir cache;
    writeCompleteLanguageCache(cache.path(), LanguageModelKind::qwen3_5_4b, smallQwenFolder());
    const auto snapshot = *LanguageModelCatalog(LanguageModelKind::qwen3_5_4b, cache.path()).snapshotDirectory();
    writeChatFiles(snapshot);
    // The warm-up's request renders at once; a request that says "forever" renders for ever.
    vellumo::test::writeText(snapshot / "chat_template.jinja",
                             std::string("{%- if 'forever' in messages[0].content %}{% for a in range(100000) %}{% for b in range(100000) %}"
                                         "x{% endfor %}{% endfor %}{% endif %}") + kSmallChatTemplate);
    LocalLanguageEngine engine(LanguageModelKind::qwen3_5_4b, cache.path());
    // The warm-up text "ok" does not contain "forever", so the endless branch is skipped and
    // preparing succeeds with this template in place.
    engine.prepare();
    // Declared before the thread that refers to it. The jthread joins when it is destroyed, which
    // happens first, so the stop source outlives its user.
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(engine.generate({std::nullopt, "render forever"}, {0.0, 8, false}, stop.get_token()), LanguageCancelled);
    // Far less than the render's budget takes; generous for a loaded machine under the sanitizers.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // A template past its budget fails the task with an error, not a hang.
    EXPECT_THROW(engine.generate({std::nullopt, "render forever"}, {0.0, 8, false}, {}), inference::ChatTemplateError);
}

// A bad byte in a transcript line or a question is repaired on the way to the tokenizer, as the
// reference tokenizers do, rather than failing the summary or review it is part of.
TEST(LocalLanguageEngine, BuiltInRuntimeRepairsInvalidUTF8InTheRequest)
{
    TempDir cache;
    writeCompleteLanguageCache(cache.path(), LanguageModelKind::qwen3_5_4b, smallQwenFolder());
    const auto snapshot = *LanguageModelCatalog(LanguageModelKind::qwen3_5_4b, cache.path()).snapshotDirectory();
    writeChatFiles(snapshot);

    LocalLanguageEngine engine(LanguageModelKind::qwen3_5_4b, cache.path());
    engine.prepare();
    const GenerationParameters parameters{0.0, 8, false};
    std::string damaged;
    // 0xC3 opens a two-byte character that is not completed, and 0xFF cannot occur in UTF-8 at
    // all. Each such byte becomes one U+FFFD, in the system text as well as in the user text.
    ASSERT_NO_THROW(damaged = engine.generate({"Be brief \xC3", "Caf\xC3 at \xFF ten"}, parameters));
    // Greedy decoding: the same reply as for the text with U+FFFD written in.
    EXPECT_EQ(damaged, engine.generate({"Be brief \xEF\xBF\xBD", "Caf\xEF\xBF\xBD at \xEF\xBF\xBD ten"}, parameters));
}

// Each case takes a working model folder and breaks one thing in it. Preparing must fail as a load
// failure, with the cause named in the message where the case gives one.
TEST(LocalLanguageEngine, BuiltInRuntimeRefusesBrokenRepositories)
{
    struct Case {
        const char* what;
        LanguageModelKind kind;
        std::function<void(const std::filesystem::path&)> damage;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {"a tensor of another shape", LanguageModelKind::qwen3_5_4b,
            [](const auto& s) {
                auto config = nlohmann::json::parse(vellumo::test::readText(s / "config.json"));
                // The weights keep their own width, so the configuration no longer matches the
                // stored tensors. The message has to name the embedding tensor where this shows.
                config["text_config"]["hidden_size"] = 96;
                vellumo::test::writeText(s / "config.json", config.dump());
            },
            "embed_tokens"},
        {"a tokenizer that is not one", LanguageModelKind::qwen3_5_4b,
            [](const auto& s) { vellumo::test::writeText(s / "tokenizer.json", "{\"model\": 3}"); }, ""},
        {"a template using what we do not render", LanguageModelKind::qwen3_5_4b,
            [](const auto& s) { vellumo::test::writeText(s / "chat_template.jinja", "{% include 'other.jinja' %}"); }, "include"},
        {"no chat template", LanguageModelKind::qwen3_5_4b,
            [](const auto& s) { std::filesystem::remove(s / "chat_template.jinja"); }, "chat template"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir cache;
        writeCompleteLanguageCache(cache.path(), c.kind, smallQwenFolder());
        const auto snapshot = *LanguageModelCatalog(c.kind, cache.path()).snapshotDirectory();
        writeChatFiles(snapshot);
        // Damage comes last, after the chat files are written; the other way round, writing them
        // would undo the tokenizer and template cases.
        c.damage(snapshot);
        LocalLanguageEngine engine(c.kind, cache.path());
        try {
            engine.prepare();
            ADD_FAILURE() << "prepared";
        } catch (const LocalLanguageEngineError& e) {
            EXPECT_EQ(e.kind(), LocalLanguageEngineError::Kind::loadFailed) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(LocalLanguageEngine, HostLendsAnEngineFromTheDefaultCache)
{
    // Has to exist before the default cache folder is asked for below, and stays for the whole
    // test, so the lookups by path and by default agree.
    vellumo::test::ScopedXdgHome home;
    const auto cache = LanguageModelCatalog::defaultCacheDirectory(LanguageModelKind::qwen3_5_4b);
    writeCompleteLanguageCache(cache, LanguageModelKind::qwen3_5_4b, smallQwenFolder());
    writeChatFiles(*LanguageModelCatalog(LanguageModelKind::qwen3_5_4b).snapshotDirectory());

    LanguageModelHost host([](LanguageModelKind kind) { return std::make_shared<LocalLanguageEngine>(kind); });
    // The factory above only constructs the engine, yet the lent engine answers without a
    // prepare() call here: the host has prepared it by the time the future is ready.
    auto engine = host.borrow(LanguageModelKind::qwen3_5_4b).get();
    EXPECT_EQ(engine->model(), "qwen3.5-4b-4bit-mlx");
    auto stream = engine->stream({std::nullopt, "Hello"}, {0.0, 4, false});
    EXPECT_EQ(stream->collect(), engine->generate({std::nullopt, "Hello"}, {0.0, 4, false}));
    // The borrowed reference is given back before the host is asked to release. Waiting on the
    // returned future makes sure the release is over when the snapshot is read.
    engine.reset();
    host.release().get();
    EXPECT_FALSE(host.snapshot().residentKind);
}

TEST(LocalLanguageEngine, AStreamOutlivesItsEngine)
{
    EngineHarness h;
    h.engine->prepare();
    auto stream = h.engine->stream({std::nullopt, "q"}, greedyParameters());
    // The engine goes away before the first piece is read. The full reply must still arrive, so
    // the stream has to hold on to whatever its generation uses.
    h.engine.reset();
    EXPECT_EQ(stream->collect(), "t2t3t4");
}

namespace {

// A tokenizer.json in the style of the Gemma files (SentencePiece-like BPE with byte fallback) sized
// to the small Gemma 4 model: its chat markers at their published ids, every byte, "▁" and a few
// words; the ids in between are unused pieces.
std::string gemmaTokenizerJson(const nlohmann::json& preTokenizer)
{
    const std::map<int, std::string> specials = {{0, "<pad>"}, {1, "<eos>"}, {2, "<bos>"}, {3, "<unk>"}, {50, "<|tool_response>"},
        {98, "<|think|>"}, {100, "<|channel>"}, {101, "<channel|>"}, {105, "<|turn>"}, {106, "<turn|>"}};
    // The position in this list fixes the id, counting from 376: "user" is 377, "thought" 380,
    // "Hello" 381 and the newline 382. GemmaRepliesLeaveOutTheThoughtChannel uses these numbers,
    // so reordering the list breaks it.
    const std::vector<std::string> words = {"\u2581", "user", "model", "system", "thought", "Hello", "\n"};
    nlohmann::json vocab = nlohmann::json::object(), added = nlohmann::json::array();
    for (int id = 0; id < 384; ++id) {
        std::string piece;
        if (specials.contains(id)) {
            piece = specials.at(id);
            added.push_back({{"id", id}, {"content", piece}, {"single_word", false}, {"lstrip", false}, {"rstrip", false},
                {"normalized", false}, {"special", true}});
        } else if (id >= 120 && id < 376) {
            // Byte pieces take ids 120 to 375 as 120 plus the byte value, so 'h', byte 104, is id
            // 224 and is written <0x68>. The special ids all lie below 120 and cannot collide with
            // them.
            piece = fmt::format("<0x{:02X}>", id - 120);
        } else if (id >= 376 && id < 376 + static_cast<int>(words.size())) {
            piece = words[static_cast<size_t>(id - 376)];
        } else {
            // Fills the gaps so that every id from 0 to 383 has a distinct piece.
            piece = fmt::format("<unused{}>", id);
        }
        vocab[piece] = id;
    }
    // The normalizer writes each space as U+2581 before encoding, and the decoder reverses that,
    // turns byte pieces back into characters and joins the parts. Changing one side without the
    // other would alter spaces in the replies.
    return nlohmann::json{{"version", "1.0"}, {"added_tokens", added},
        {"normalizer", {{"type", "Replace"}, {"pattern", {{"String", " "}}}, {"content", "\u2581"}}}, {"pre_tokenizer", preTokenizer},
        {"post_processor", nullptr},
        {"decoder", {{"type", "Sequence"}, {"decoders", {{{"type", "Replace"}, {"pattern", {{"String", "\u2581"}}}, {"content", " "}},
                                                            {{"type", "ByteFallback"}}, {{"type", "Fuse"}}}}}},
        {"model", {{"type", "BPE"}, {"unk_token", "<unk>"}, {"fuse_unk", true}, {"byte_fallback", true}, {"vocab", vocab},
                      {"merges", nlohmann::json::array()}}}}
        .dump();
}

const nlohmann::json kGemmaSplit = {{"type", "Split"}, {"pattern", {{"String", " "}}}, {"behavior", "MergedWithPrevious"}, {"invert", false}};

// The small random-weight Gemma 4 folder in a hub cache, with a tokenizer and the Gemma 4 template.
std::filesystem::path writeGemmaCache(const std::filesystem::path& cache, const nlohmann::json& preTokenizer = kGemmaSplit)
{
    // The model folder goes in first because the catalog needs a snapshot to find, and the
    // tokenizer and template are then written into it.
    writeCompleteLanguageCache(cache, LanguageModelKind::gemma4_12b,
        std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests/data/inference/gemma4-vlm");
    const auto snapshot = *LanguageModelCatalog(LanguageModelKind::gemma4_12b, cache).snapshotDirectory();
    vellumo::test::writeText(snapshot / "tokenizer.json", gemmaTokenizerJson(preTokenizer));
    vellumo::test::writeText(snapshot / "tokenizer_config.json", R"({"bos_token": "<bos>", "eos_token": "<eos>", "add_bos_token": false})");
    // copy_file refuses to overwrite by default, so this throws if the model folder ever comes
    // with a chat template of its own.
    std::filesystem::copy_file(std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests/references/text/templates/gemma4-text.jinja",
        snapshot / "chat_template.jinja");
    return snapshot;
}

} // namespace

TEST(LocalLanguageEngine, BuiltInRuntimeAnswersGemma4WithItsTemplate)
{
    TempDir cache;
    const auto snapshot = writeGemmaCache(cache.path());

    // What the engine must do: the Gemma 4 prompt for a user turn (thinking off: an empty thought
    // channel; on: the system turn's switch), greedy steps until an end token (<eos>, <turn|> or
    // <|tool_response>), the reply without special tokens.
    const auto tokenizer = inference::Tokenizer::load(snapshot);
    // A second copy of the model, loaded without the engine, serves as the reference: the expected
    // replies come from its own steps and not from stored text.
    auto model = inference::Gemma4Model::load(snapshot, std::make_shared<inference::ThreadPool>(2));
    const auto greedyReply = [&](const std::string& rendered) {
        const auto prompt = tokenizer.encode(rendered, false);
        // Id 2 is <bos>. It is written out in the rendered prompt, so this checks that the marker
        // is read as one special token and not as plain characters.
        EXPECT_EQ(prompt.front(), 2);
        // The same model serves both prompts; without the reset the second would continue from the
        // first one's cache.
        model->reset();
        auto logits = model->prefill(prompt);
        std::vector<int32_t> reply;
        // The same limit of 8 tokens as in the engine's requests below. A different limit could
        // make the replies differ although both sides work.
        for (int n = 0; n < 8; ++n) {
            const auto token = static_cast<int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
            if (token == 1 || token == 106 || token == 50)
                break;
            reply.push_back(token);
            logits = model->decode(token);
        }
        return LocalLanguageEngine::replyText(tokenizer, reply);
    };
    const std::string withoutThinking = greedyReply("<bos><|turn>user\nHello<turn|>\n<|turn>model\n<|channel>thought\n<channel|>");
    const std::string withThinking = greedyReply("<bos><|turn>system\n<|think|>\n<turn|>\n<|turn>user\nHello<turn|>\n<|turn>model\n");
    ASSERT_FALSE(withoutThinking.empty());
    // If both modes gave the same reply, the last check of this test would pass even with the
    // thinking flag ignored, so the difference is required first.
    ASSERT_NE(withoutThinking, withThinking);

    LocalLanguageEngine engine(LanguageModelKind::gemma4_12b, cache.path());
    engine.prepare();
    EXPECT_EQ(engine.model(), "gemma4-12b-it-4bit-mlx");
    const GenerationParameters parameters{0.0, 8, false};
    const std::string answer = engine.generate({std::nullopt, "Hello"}, parameters);
    EXPECT_EQ(answer, withoutThinking);
    EXPECT_EQ(engine.stream({std::nullopt, "Hello"}, parameters)->collect(), answer);
    EXPECT_EQ(engine.generate({std::nullopt, "Hello"}, {0.0, 8, true}), withThinking);
}

TEST(LocalLanguageEngine, BuiltInRuntimeRefusesAGemma4TokenizerItCannotSplitByName)
{
    TempDir cache;
    // The same model and template as in the passing Gemma test, with only the pre-tokenizer
    // swapped for a type the runtime does not support. The error must name that type.
    writeGemmaCache(cache.path(), {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "first"}, {"split", true}});
    LocalLanguageEngine engine(LanguageModelKind::gemma4_12b, cache.path());
    try {
        engine.prepare();
        ADD_FAILURE() << "prepared";
    } catch (const LocalLanguageEngineError& e) {
        EXPECT_EQ(e.kind(), LocalLanguageEngineError::Kind::loadFailed);
        EXPECT_NE(std::string(e.what()).find("Metaspace"), std::string::npos) << e.what();
    }
}

TEST(LocalLanguageEngine, GemmaRepliesLeaveOutTheThoughtChannel)
{
    const auto tokenizer = inference::Tokenizer::fromJson(gemmaTokenizerJson(kGemmaSplit));
    // The ids follow the layout in gemmaTokenizerJson: markers at 100 and 101, words from 376, and
    // bytes at 120 plus their value.
    const int32_t open = 100, close = 101, hello = 381, thought = 380, newline = 382, h = 120 + 'h', i = 120 + 'i';
    // A close marker without an open one means the prompt had already opened the channel, so
    // everything before it is dropped. An open marker without a close drops the rest. In the last
    // case only h and i lie outside a channel, and 106 is the special <turn|>.
    const std::vector<std::pair<std::vector<int32_t>, std::string>> cases = {
        {{hello, h, i}, "Hellohi"},
        {{open, thought, newline, h, close, hello}, "Hello"},           // a whole channel
        {{hello, open, thought, h}, "Hello"},                           // a channel still being written
        {{thought, newline, h, i, close, hello}, "Hello"},              // the prompt's channel continued
        {{open, close, h, open, thought, close, i, 106}, "hi"},         // two channels; specials left out
    };
    for (const auto& [tokens, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LocalLanguageEngine::replyText(tokenizer, tokens), text);
    }
    // Without the markers (Qwen's tokenizer) replies decode as they are.
    const auto plain = inference::Tokenizer::fromJson(byteLevelTokenizerJson());
    // The think markers are special tokens in this tokenizer but do not count as a thought
    // channel, so the reply must equal a plain decode with the same ids.
    const auto ids = plain.encode("a<think>x</think>y", false);
    EXPECT_EQ(LocalLanguageEngine::replyText(plain, ids), plain.decode(ids, true));
}

// Whatever the drafts, a greedy reply is the one the model gives without them. A first engine that
// never drafts records the reply's tokens (what its drafter is shown), a second is offered that reply
// with every fourth token wrong: its drafts are kept and rejected through the real model's checks and
// stepping back. Only a request that asks for drafts is drafted.
TEST(LocalLanguageEngine, BuiltInRuntimeRepliesTheSameWithDrafts)
{
    TempDir cache;
    writeCompleteLanguageCache(cache.path(), LanguageModelKind::qwen3_5_4b, smallQwenFolder());
    writeChatFiles(*LanguageModelCatalog(LanguageModelKind::qwen3_5_4b, cache.path()).snapshotDirectory());
    const Prompt request{"Be brief.", "Read this back: the quarterly numbers are in, and they look fine."};
    // The fourth field asks for drafts; the later requests that set it to false are the ones that
    // must run without a drafter.
    const GenerationParameters parameters{0.0, 24, false, true};

    struct Recorder : inference::Drafter {
        std::vector<int32_t> seen;
        std::vector<int32_t> propose(std::span<const int32_t> reply, int64_t) override
        {
            // The reply so far is passed in at each step. Keeping the longest one seen leaves the
            // warm-up's shorter reply behind and ends with the text of the real request.
            if (reply.size() > seen.size())
                seen.assign(reply.begin(), reply.end());
            return {};
        }
    };
    struct Known : inference::Drafter {
        std::vector<int32_t> reply;
        // Counts tokens proposed, whether or not the model then keeps them.
        int64_t offered = 0;
        std::vector<int32_t> propose(std::span<const int32_t> so, int64_t limit) override
        {
            std::vector<int32_t> draft;
            // Carries on from the end of the reply so far, up to the limit. Positions 3, 7, 11 and
            // so on are made wrong: a 5 becomes 6 and a 7 becomes 0. The changed id never equals
            // the true one, so such a draft token has to be rejected.
            for (size_t i = so.size(); i < reply.size() && static_cast<int64_t>(draft.size()) < limit; ++i)
                draft.push_back(i % 4 == 3 ? (reply[i] + 1) % 8 : reply[i]);
            offered += static_cast<int64_t>(draft.size());
            return draft;
        }
    };
    auto recorder = std::make_shared<Recorder>();
    std::vector<int32_t> prompts;
    LocalLanguageEngine plain(LanguageModelKind::qwen3_5_4b, cache.path(),
        {{}, {}, [&](std::span<const int32_t> prompt) {
             prompts.push_back(static_cast<int32_t>(prompt.size()));
             return recorder;
         }});
    plain.prepare();
    const std::string want = plain.generate(request, parameters);
    // More than eight tokens are needed so that the recorded reply covers at least two of the
    // spoiled positions, 3 and 7.
    ASSERT_GT(recorder->seen.size(), 8u);
    // Takes the last entry, because preparing may have made a drafter for its own short prompt.
    EXPECT_GT(prompts.back(), 10); // the drafter is made from the request's prompt

    auto known = std::make_shared<Known>();
    known->reply = recorder->seen;
    LocalLanguageEngine drafted(LanguageModelKind::qwen3_5_4b, cache.path(), {{}, {}, [&](std::span<const int32_t>) { return known; }});
    drafted.prepare();
    // Cleared after preparing, so that the count covers the request alone and not the warm-up.
    known->offered = 0;
    EXPECT_EQ(drafted.generate(request, parameters), want);
    EXPECT_GT(known->offered, 4);
    known->offered = 0;
    // The factory of the first engine adds one entry per drafter it makes, so an unchanged size
    // after the request without drafts shows that none was made.
    const std::size_t made = prompts.size();
    EXPECT_EQ(drafted.generate(request, GenerationParameters{0.0, 24, false, false}), want);
    EXPECT_EQ(known->offered, 0) << "a request that does not ask for drafts is not drafted";
    EXPECT_EQ(plain.generate(request, GenerationParameters{0.0, 24, false, false}), want);
    EXPECT_EQ(prompts.size(), made) << "no drafter is made for it";

    // Drafts from the prompt give the same reply too, and so does the engine without drafts.
    LocalLanguageEngine fromPrompt(LanguageModelKind::qwen3_5_4b, cache.path(), {{}, {}, LocalLanguageEngine::promptLookupDrafts()});
    fromPrompt.prepare();
    EXPECT_EQ(fromPrompt.generate(request, parameters), want);
    // Built without any dependencies, so no drafter factory is named, while the request still asks
    // for drafts. The reply must be the same all the same.
    LocalLanguageEngine byDefault(LanguageModelKind::qwen3_5_4b, cache.path());
    byDefault.prepare();
    EXPECT_EQ(byDefault.generate(request, parameters), want);
}
