#include "StoreTestSupport.h"

#include "search/EmbeddingEngine.h"
#include "search/SemanticIndexError.h"
#include "speakers/VectorCoding.h"

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <thread>

using namespace vellumo;
using namespace vellumo::test;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* meetingID = "mtg_000000000000000000000000000000aa";

// Embeds a text into a vector derived from the text alone, so a stored vector
// shows which text it was made from.
class FakeEngine : public EmbeddingEngine {
public:
    std::string name = "fake-a";
    std::int64_t length = 4;
    std::vector<std::size_t> batchSizes;
    std::vector<std::vector<std::string>> calls;
    // Runs before the answer of each call (0-based); may replace the answer.
    std::function<void(std::size_t call, std::vector<Vector>& answer)> beforeAnswer;

    std::string model() const override { return name; }
    std::int64_t dimensions() const override { return length; }

    std::future<std::vector<Vector>> embed(std::vector<std::string> texts) override
    {
        std::promise<std::vector<Vector>> promise;
        std::vector<Vector> answer;
        for (const std::string& text : texts)
            answer.push_back(vectorFor(text, length));
        const std::size_t call = calls.size();
        batchSizes.push_back(texts.size());
        calls.push_back(std::move(texts));
        try {
            if (beforeAnswer)
                beforeAnswer(call, answer);
            promise.set_value(std::move(answer));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
        return promise.get_future();
    }

    static Vector vectorFor(const std::string& text, std::int64_t length)
    {
        std::size_t hash = std::hash<std::string>{}(text);
        Vector vector(static_cast<std::size_t>(length), 1.0f);
        vector[0] = static_cast<float>(hash & 0xffff);
        if (length > 1)
            vector[1] = static_cast<float>((hash >> 16) & 0xffff);
        return vector;
    }
};

struct EngineFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct StoreSemanticIndexTest : StoreTest {
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    fs::path folder;

    // A meeting whose lines fall one per 30-second window, so each becomes one chunk.
    void makeChunks(const std::vector<std::string>& texts)
    {
        // Long enough for one 30-second line per chunk.
        folder = makeMeeting("2025.03.12-1400", meetingID, lines(texts), static_cast<long long>(texts.size()) * 30 + 60);
        store->ingest(folder).get();
    }

    static std::vector<json> lines(const std::vector<std::string>& texts)
    {
        std::vector<json> out;
        for (std::size_t i = 0; i < texts.size(); ++i)
            out.push_back(line("S1", static_cast<int>(i) * 30000 + 1000, static_cast<int>(i) * 30000 + 2000, texts[i]));
        return out;
    }

    std::int64_t refresh()
    {
        auto result = store->refreshSemanticIndex(engine);
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            ADD_FAILURE() << "the refresh did not finish";
        return result.get();
    }

    // Every stored vector against the vector of its chunk's present text.
    void expectVectorsMatchTheirText(const std::string& model)
    {
        for (const Row& row : look->query("SELECT tc.text AS text, cv.model AS model, cv.vector AS vector FROM chunk_vectors cv "
                                          "JOIN transcript_chunks tc ON tc.id = cv.chunk_id")) {
            EXPECT_EQ(row.string("model"), model);
            EXPECT_EQ(VectorCoding::decode(row.blob("vector").value()),
                      FakeEngine::vectorFor("title: none | text: " + row.string("text").value(), engine->length));
        }
    }
};

TEST_F(StoreSemanticIndexTest, ThreeHundredLikeChunksAreStoredInThreeBatches)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i)
        texts.push_back(fmt::format("Line {:03}", i));
    makeChunks(texts);
    ASSERT_EQ(count("SELECT COUNT(*) AS n FROM transcript_chunks"), 300);

    // Each batch is committed before the next is embedded.
    std::vector<std::int64_t> storedBefore;
    engine->beforeAnswer = [&](std::size_t, std::vector<EmbeddingEngine::Vector>&) {
        storedBefore.push_back(count("SELECT COUNT(*) AS n FROM chunk_vectors"));
    };
    EXPECT_EQ(refresh(), 300);
    EXPECT_EQ(engine->batchSizes, (std::vector<std::size_t>{128, 128, 44}));
    EXPECT_EQ(storedBefore, (std::vector<std::int64_t>{0, 128, 256}));
    EXPECT_EQ(engine->calls[0][0], "title: none | text: S1: Line 000");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors WHERE model = 'fake-a' AND dim = 4 AND length(vector) = 16"), 300);
    expectVectorsMatchTheirText("fake-a");

    std::vector<PipelineLogRecord> records;
    for (const auto& record : storeRecords())
        if (record.message.starts_with("semantic index"))
            records.push_back(record);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.back().message, "semantic index: 300 chunks in 0.0s (0.0/s)");
    EXPECT_EQ(records.back().severity, PipelineSeverity::info);
    EXPECT_EQ(records.back().privacy, PipelinePrivacy::safe);
    EXPECT_FALSE(records.back().session);
}

TEST_F(StoreSemanticIndexTest, CurrentVectorsAreLeftAloneAndAnotherModelRedoesThemAll)
{
    makeChunks({"alpha", "beta", "gamma"});
    EXPECT_EQ(refresh(), 3);
    const auto logged = storeRecords().size();

    EXPECT_EQ(refresh(), 0);
    EXPECT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(storeRecords().size(), logged);

    engine->name = "fake-b";
    EXPECT_EQ(refresh(), 3);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors WHERE model = 'fake-b'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors"), 3);

    engine->length = 6; // another length is stale as well
    EXPECT_EQ(refresh(), 3);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors WHERE dim = 6 AND length(vector) = 24"), 3);
    expectVectorsMatchTheirText("fake-b");
}

// A failure ends the refresh; the batches stored before it stay, and the next
// refresh goes on from there.
TEST_F(StoreSemanticIndexTest, AFailedBatchKeepsTheEarlierOnes)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<EmbeddingEngine::Vector>&)> spoil;
        std::function<void(std::future<std::int64_t>&)> expectError;
    };
    auto isBatchError = [](std::future<std::int64_t>& result) {
        try {
            result.get();
            ADD_FAILURE() << "no error";
        } catch (const SemanticIndexError& error) {
            EXPECT_EQ(error.kind(), SemanticIndexError::Kind::invalidEmbeddingBatch);
        }
    };
    const std::vector<Case> cases = {
        {"tooFewVectors", [](auto& answer) { answer.pop_back(); }, isBatchError},
        {"tooManyVectors", [](auto& answer) { answer.push_back(answer.front()); }, isBatchError},
        {"shortVector", [](auto& answer) { answer.back().pop_back(); }, isBatchError},
        {"engineError", [](auto&) { throw EngineFailure("model went away"); },
         [](std::future<std::int64_t>& result) { EXPECT_THROW(result.get(), EngineFailure); }},
    };
    // Two length bands: "a"-sized documents and much longer ones.
    std::vector<std::string> texts = {"a", "b", std::string(200, 'x'), std::string(201, 'y')};
    makeChunks(texts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        look->run("DELETE FROM chunk_vectors");
        engine->calls.clear();
        engine->batchSizes.clear();
        engine->beforeAnswer = [&](std::size_t call, std::vector<EmbeddingEngine::Vector>& answer) {
            if (call == 1)
                c.spoil(answer);
        };
        auto result = store->refreshSemanticIndex(engine);
        c.expectError(result);
        EXPECT_EQ(engine->batchSizes, (std::vector<std::size_t>{2, 2}));
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors"), 2);

        engine->beforeAnswer = nullptr;
        EXPECT_EQ(refresh(), 2);
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors"), 4);
    }
}

// While the engine works the store serves others: here an ingest that replaces
// the meeting's chunks under the same row ids with one text changed. The
// changed chunk must not get the old text's vector.
TEST_F(StoreSemanticIndexTest, AChunkWhoseTextChangedWhileEmbeddingGetsNoStaleVector)
{
    std::vector<std::string> texts = {"alpha one", "beta two", "gamma six"};
    makeChunks(texts);
    auto idsBefore = look->query("SELECT id FROM transcript_chunks ORDER BY id");

    engine->beforeAnswer = [&](std::size_t call, std::vector<EmbeddingEngine::Vector>&) {
        if (call != 0)
            return;
        texts[1] = "delta ten";
        writeTranscript(folder, lines(texts));
        auto ingest = store->ingest(folder);
        ASSERT_EQ(ingest.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the store was busy";
        ingest.get();
    };
    EXPECT_EQ(refresh(), 2);
    ASSERT_EQ(look->query("SELECT id FROM transcript_chunks ORDER BY id"), idsBefore); // the ids were reused
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors cv JOIN transcript_chunks tc ON tc.id = cv.chunk_id "
                    "WHERE tc.text = 'S1: delta ten'"),
              0);
    expectVectorsMatchTheirText("fake-a");

    engine->beforeAnswer = nullptr;
    EXPECT_EQ(refresh(), 1);
    EXPECT_EQ(engine->calls.back(), (std::vector<std::string>{"title: none | text: S1: delta ten"}));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors"), 3);
    expectVectorsMatchTheirText("fake-a");
}

// A refresh belongs to the store: when the store goes away while the engine works, the
// refresh stops after the batch in hand and never reaches the closed store. Its count is
// then what the index really holds.
TEST_F(StoreSemanticIndexTest, AStoreDestroyedDuringARefreshStopsItAfterTheBatchInHand)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i)
        texts.push_back(fmt::format("Line {:03}", i));
    makeChunks(texts);

    std::thread destroyer;
    std::promise<void> destroyed;
    auto destroyedFuture = destroyed.get_future();
    engine->beforeAnswer = [&](std::size_t call, std::vector<EmbeddingEngine::Vector>&) {
        if (call != 0)
            return;
        destroyer = std::thread([&] {
            store.reset();
            destroyed.set_value();
        });
        // The store must wait for this refresh, so its destruction cannot finish now; give a
        // store that does not wait the chance to, so the refresh would then meet it closed.
        destroyedFuture.wait_for(std::chrono::milliseconds(100));
    };
    auto result = store->refreshSemanticIndex(engine);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::int64_t stored = result.get();
    destroyer.join();
    EXPECT_EQ(store, nullptr);
    EXPECT_TRUE(stored == 128 || stored == 256 || stored == 300) << stored;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors"), stored);
}

TEST_F(StoreSemanticIndexTest, AnIndexWithoutChunksEmbedsNothing)
{
    EXPECT_EQ(refresh(), 0);
    EXPECT_TRUE(engine->calls.empty());
    EXPECT_TRUE(storeRecords().empty());
}

} // namespace
