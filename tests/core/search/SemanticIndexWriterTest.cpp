/*
 * Runs the semantic index writer and its embedder against a fake engine and checks the
 * embeddings.json they leave beside a transcript. Each test makes a meeting folder on disk, lets
 * the writer cut the transcript into chunks and send their texts to the engine in batches, then
 * compares the engine's record of calls with the parsed manifest. Two tests go on to ingest the
 * folder and look at the rows that arrive in the store. The fake's vectors depend only on text and
 * width, so the vector expected for a chunk can be computed again from its text. Faults are set on
 * the engine before the call that should meet them.
 */
#include "../store/StoreTestSupport.h"

#include "foundation/Base64.h"
#include "search/ChunkEmbedding.h"
#include "search/EmbeddingManifest.h"
#include "search/ModelUnavailable.h"
#include "search/SemanticIndexEmbedder.h"
#include "search/SemanticIndexError.h"
#include "search/SemanticIndexWriter.h"
#include "search/TranscriptChunker.h"
#include "speakers/VectorCoding.h"

#include <fmt/format.h>

#include <climits>
#include <functional>
#include <future>
#include <mutex>

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Vectors from a hash of the text, with scripted faults and a record of every call.
class ScriptedEngine : public EmbeddingEngine {
public:
    // The manifest repeats this name and the width below, and ManifestIsReadBackByTheIngest
    // compares them with literals, so a change here has to be made there too.
    std::string modelName = "embeddinggemma-300m-4bit-mlx";
    std::int64_t width = 768;
    // Run inside prepare() after the event is noted, so a preparation that throws still shows in
    // events. Left empty, prepare() succeeds.
    std::function<void()> prepareFault;
    // Called with the batch number and the reply, which it may spoil; may block.
    std::function<void(std::size_t, std::vector<Vector>&)> beforeAnswer;

    // Guards events and batches, because the embedder calls the engine from a thread other than
    // the test's. Tests read batches without it only after write() has returned.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::vector<std::string>> batches;

    std::string model() const override { return modelName; }
    std::int64_t dimensions() const override { return width; }
    void prepare() override
    {
        note("prepare");
        if (prepareFault)
            prepareFault();
    }
    void unload() noexcept override { note("unload"); }
    // All the work happens before the return, and the future handed back is already fulfilled. An
    // exception from beforeAnswer therefore leaves embed() itself and does not travel through the
    // future.
    std::future<std::vector<Vector>> embed(std::vector<std::string> texts) override
    {
        std::size_t number;
        {
            // Held only while recording. beforeAnswer may block, and a lock still held then would
            // stall eventList() and unload() as well.
            std::lock_guard lock(mutex);
            events.push_back("embed");
            // Taken before the push, so the first batch is number 0.
            number = batches.size();
            batches.push_back(texts);
        }
        std::vector<Vector> vectors;
        for (const auto& text : texts)
            vectors.push_back(vectorFor(text, width));
        if (beforeAnswer)
            beforeAnswer(number, vectors);
        std::promise<std::vector<Vector>> reply;
        reply.set_value(std::move(vectors));
        return reply.get_future();
    }

    // Value i is the eight bits of the hash that start at bit i % 48, scaled to between 0 and 1.
    // With a hash of 0x1FF, value 0 is 255/255 = 1, value 8 is 1/255, and value 48 equals value 0
    // again. The result repeats within one run of the program, which is as far as std::hash
    // promises.
    static Vector vectorFor(const std::string& text, std::int64_t width)
    {
        const std::size_t hash = std::hash<std::string>{}(text);
        Vector vector(static_cast<std::size_t>(width));
        for (std::size_t i = 0; i < vector.size(); ++i)
            vector[i] = static_cast<float>((hash >> (i % 48)) & 0xFF) / 255.0f;
        return vector;
    }

    // Returns a copy, so the caller can go through it without holding the lock.
    std::vector<std::string> eventList()
    {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    void note(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
};

// The engine sits behind a shared_ptr because SemanticIndexEmbedder is given a share of it, and
// because the failure test swaps in a new one for each case.
struct SemanticIndexWriterTest : StoreTest {
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();

    // One line in each of `count` windows, the texts of varied length.
    std::filesystem::path meetingWithChunks(int count, const std::string& name = "2025.03.12-1400")
    {
        std::vector<nlohmann::json> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(line(i % 2 ? "S2" : "S1", i * 30000 + 1000, i * 30000 + 2000,
                                 std::string(static_cast<std::size_t>(1 + (i * 7) % 90), 'a' + i % 26)));
        return makeMeeting(name, "mtg_" + name, lines, count * 30 + 60);
    }

    // Runs the writer on the calling thread, so its exceptions reach the test directly.
    void write(const std::filesystem::path& folder, std::function<void()> beforePrepare = {})
    {
        SemanticIndexWriter::write(folder, *engine, beforePrepare, clock);
    }
};

TEST_F(SemanticIndexWriterTest, ManifestIsReadBackByTheIngest)
{
    const auto folder = meetingWithChunks(300);
    bool stepRan = false;
    write(folder, [&] {
        EXPECT_TRUE(engine->eventList().empty()) << "the step runs before the engine is prepared";
        stepRan = true;
    });
    EXPECT_TRUE(stepRan);

    // 300 chunks of like length classes: batches of at most 128, every document prefixed.
    std::size_t embedded = 0;
    for (const auto& batch : engine->batches) {
        EXPECT_LE(batch.size(), 128u);
        // The sum is compared with 300 below, so a chunk left out or sent twice would show.
        embedded += batch.size();
        for (const auto& text : batch) {
            EXPECT_TRUE(text.starts_with("title: none | text: ")) << text;
        }
    }
    EXPECT_EQ(embedded, 300u);
    // Filling batches without regard to length would need only three for 300 texts (128 + 128 +
    // 44), so a higher number shows that length splits them.
    EXPECT_GT(engine->batches.size(), 3u); // lengths of several binary magnitudes never share a batch

    const auto manifest = EmbeddingManifest::parse(readText(folder / "embeddings.json"));
    EXPECT_EQ(manifest.model, "embeddinggemma-300m-4bit-mlx");
    EXPECT_EQ(manifest.dimensions, 768);
    EXPECT_EQ(manifest.variant, "original");
    EXPECT_EQ(manifest.windowMS, 30000);
    EXPECT_EQ(manifest.createdAt, Iso8601::format(clock.now()));
    // The manifest names the transcript it was made from by size and modification time. Reading
    // them after the write works because writing the manifest leaves transcript.json untouched.
    const auto attributes = FileSystem::current().attributes(folder / "transcript.json");
    ASSERT_TRUE(attributes);
    EXPECT_EQ(manifest.source.size, static_cast<std::int64_t>(attributes->size));
    EXPECT_EQ(manifest.source.mtime, attributes->modificationTime);
    // Chunks in time order, each with the vector of its own document although batches went by length.
    ASSERT_EQ(manifest.chunks.size(), 300u);
    for (std::size_t i = 0; i < manifest.chunks.size(); ++i) {
        EXPECT_EQ(manifest.chunks[i].startMS, static_cast<std::int64_t>(i) * 30000);
        EXPECT_EQ(manifest.chunks[i].firstSegment, static_cast<std::int64_t>(i));
    }
    // Compact with sorted keys.
    const std::string data = readText(folder / "embeddings.json");
    EXPECT_EQ(data.find('\n'), std::string::npos);
    EXPECT_LT(data.find("\"chunks\""), data.find("\"created_at\""));
    EXPECT_LT(data.find("\"created_at\""), data.find("\"dimensions\""));

    // The ingest finds its own chunks in the manifest and takes every vector.
    store->ingest(folder).get();
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors"), 300);
    // Pairs each stored vector with the text of the chunk it was stored for and computes the
    // expected vector from that text. A vector put back at the wrong place after batching by
    // length would differ here.
    for (const Row& row : look->query("SELECT tc.text AS text, cv.vector AS vector FROM chunk_vectors cv "
                                      "JOIN transcript_chunks tc ON tc.id = cv.chunk_id")) {
        EXPECT_EQ(VectorCoding::decode(row.blob("vector").value()),
                  ScriptedEngine::vectorFor(ChunkEmbedding::document(row.string("text").value()), 768));
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "embeddings.json"));
}

TEST_F(SemanticIndexWriterTest, ThreeHundredChunksOfOneLengthGoInBatchesOf128)
{
    std::vector<nlohmann::json> lines;
    // The zero-padded number gives all the texts the same length, so only the limit of 128 divides
    // them.
    for (int i = 0; i < 300; ++i)
        lines.push_back(line("S1", i * 30000 + 1000, i * 30000 + 2000, fmt::format("Line {:03}", i)));
    const auto folder = makeMeeting("2025.03.12-1400", "mtg_a", lines, 300 * 30 + 60);
    write(folder);
    std::vector<std::size_t> sizes;
    for (const auto& batch : engine->batches)
        sizes.push_back(batch.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{128, 128, 44}));
    // The embedded document holds the speaker label as well as the line, after the fixed prefix.
    EXPECT_EQ(engine->batches[0][0], "title: none | text: S1: Line 000");
}

// With nothing to embed, the writer runs neither the step before preparation nor the engine, yet
// it still writes a manifest, one with an empty chunk list.
TEST_F(SemanticIndexWriterTest, EmptyTranscriptWritesNoChunksAndLeavesTheEngineAlone)
{
    const auto folder = makeMeeting("2025.03.12-1400", "mtg_a", {});
    writeTranscript(folder, {});
    bool stepRan = false;
    write(folder, [&] { stepRan = true; });
    EXPECT_FALSE(stepRan);
    EXPECT_TRUE(engine->eventList().empty());
    EXPECT_TRUE(EmbeddingManifest::parse(readText(folder / "embeddings.json")).chunks.empty());
}

TEST_F(SemanticIndexWriterTest, FailuresLeaveThePreviousManifest)
{
    // At most 128 texts fit in a batch, so 200 chunks make at least two, and the case that spoils
    // batch 1 is sure to be reached.
    const auto folder = meetingWithChunks(200);
    // A marker, not a manifest, so any write to the file would show in the comparison.
    writeText(folder / "embeddings.json", "previous");

    // spoil sets the fault on a fresh engine, and check examines the exception that write() let
    // out.
    struct Case {
        const char* name;
        std::function<void(ScriptedEngine&)> spoil;
        std::function<void(const std::exception_ptr&)> check;
    };
    // Gives the kind of a SemanticIndexError, or an empty optional for any other exception. The
    // empty value equals no kind, so a wrong type fails the comparison instead of escaping from
    // the check.
    auto kind = [](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const SemanticIndexError& e) {
            return std::optional(e.kind());
        } catch (...) {
        }
        return std::optional<SemanticIndexError::Kind>{};
    };
    const Case cases[] = {
        {"oneVectorShort",
         [](ScriptedEngine& e) { e.beforeAnswer = [](std::size_t, std::vector<EmbeddingEngine::Vector>& v) { v.pop_back(); }; },
         [&](const std::exception_ptr& error) { EXPECT_EQ(kind(error), SemanticIndexError::Kind::invalidEmbeddingBatch); }},
        {"vectorOneValueShort",
         [](ScriptedEngine& e) {
             // Only the last vector of the second batch loses a value. The first batch has been
             // answered correctly by then, and still nothing of it may reach the file.
             e.beforeAnswer = [](std::size_t n, std::vector<EmbeddingEngine::Vector>& v) {
                 if (n == 1)
                     v.back().pop_back();
             };
         },
         [&](const std::exception_ptr& error) { EXPECT_EQ(kind(error), SemanticIndexError::Kind::invalidEmbeddingBatch); }},
        {"engineFails",
         [](ScriptedEngine& e) {
             e.beforeAnswer = [](std::size_t, std::vector<EmbeddingEngine::Vector>&) { throw std::runtime_error("gpu lost"); };
         },
         [](const std::exception_ptr& error) {
             try {
                 std::rethrow_exception(error);
             } catch (const std::runtime_error& e) {
                 EXPECT_STREQ(e.what(), "gpu lost");
             }
         }},
        {"prepareFails",
         [](ScriptedEngine& e) { e.prepareFault = [] { throw std::runtime_error("no weights"); }; },
         [](const std::exception_ptr& error) {
             // The engine's error arrives wrapped, with the original kept in underlying. The
             // return after the inner check skips ADD_FAILURE, which the other exception types
             // fall through to.
             try {
                 std::rethrow_exception(error);
             } catch (const ModelUnavailable& e) {
                 try {
                     std::rethrow_exception(e.underlying);
                 } catch (const std::runtime_error& inner) {
                     EXPECT_STREQ(inner.what(), "no weights");
                 }
                 return;
             } catch (...) {
             }
             ADD_FAILURE() << "not ModelUnavailable";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that one case's fault does not carry over into the next.
        engine = std::make_shared<ScriptedEngine>();
        c.spoil(*engine);
        std::exception_ptr error;
        try {
            write(folder);
        } catch (...) {
            error = std::current_exception();
        }
        // Stops here when nothing was thrown, because rethrowing a null exception_ptr is
        // undefined.
        ASSERT_TRUE(error);
        c.check(error);
        EXPECT_EQ(readText(folder / "embeddings.json"), "previous");
    }

    // Files that cannot be read or decoded.
    std::filesystem::remove(folder / "transcript.json");
    // The engine is still that of the last case, whose prepare() throws. Getting errors about the
    // transcript instead shows that it is read and decoded before the engine is prepared.
    EXPECT_THROW(write(folder), std::system_error);
    // Valid JSON of the wrong shape, so the decoding fails and not the parsing.
    writeText(folder / "transcript.json", "{\"segments\": 3}");
    EXPECT_THROW(write(folder), SemanticIndexWriter::TranscriptUndecodable);
    EXPECT_EQ(readText(folder / "embeddings.json"), "previous");
}

TEST_F(SemanticIndexWriterTest, ReleaseUnloadsOnlyWhatAnIndexPrepared)
{
    const auto folder = meetingWithChunks(1);
    SemanticIndexEmbedder embedder(engine, clock);
    embedder.release().get();
    EXPECT_TRUE(engine->eventList().empty()) << "a release before any indexing unloads nothing";

    embedder.index(folder).get();
    EXPECT_TRUE(embedder.preparedSinceRelease());
    embedder.release().get();
    // The first release cleared the flag, so this one does nothing, and the list below holds a
    // single "unload".
    embedder.release().get();
    EXPECT_EQ(engine->eventList(), (std::vector<std::string>{"prepare", "embed", "unload"}));
    EXPECT_FALSE(embedder.preparedSinceRelease());

    // A failed preparation still counts: the next release unloads.
    engine->prepareFault = [] { throw std::runtime_error("no weights"); };
    EXPECT_THROW(embedder.index(folder).get(), ModelUnavailable);
    embedder.release().get();
    // Had the release done nothing, the last event would be the "prepare" that failed.
    EXPECT_EQ(engine->eventList().back(), "unload");

    // A transcript without chunks leaves the flag as it was.
    const auto empty = makeMeeting("2025.03.13-1400", "mtg_b", {});
    writeTranscript(empty, {});
    // The fault is cleared so that an unwanted preparation would succeed and show in the flag, not
    // as an exception.
    engine->prepareFault = nullptr;
    embedder.index(empty).get();
    EXPECT_FALSE(embedder.preparedSinceRelease());
}

TEST_F(SemanticIndexWriterTest, ReleaseWaitsForTheIndexInFlight)
{
    const auto folder = meetingWithChunks(300);
    // A handshake with the run: the first promise tells the test that batch 0 has been reached,
    // the second lets that batch go on.
    std::promise<void> firstBatchReached, goOn;
    auto proceed = goOn.get_future().share();
    engine->beforeAnswer = [&](std::size_t n, std::vector<EmbeddingEngine::Vector>&) {
        // Only batch 0 takes part, since setting the promise a second time would throw.
        if (n == 0) {
            firstBatchReached.set_value();
            proceed.wait();
        }
    };
    // Declared after the promises and so destroyed before them, because the hook refers to both.
    SemanticIndexEmbedder embedder(engine, clock);
    auto indexed = embedder.index(folder);
    firstBatchReached.get_future().wait();
    auto released = embedder.release();
    // The release is queued behind the run: it cannot have unloaded the engine between batches.
    EXPECT_EQ(released.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Has to come before indexed.get(), which would otherwise wait forever.
    goOn.set_value();
    indexed.get();
    released.get();
    const auto events = engine->eventList();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "unload");
    EXPECT_EQ(std::count(events.begin(), events.end(), "unload"), 1);
    EXPECT_EQ(EmbeddingManifest::parse(readText(folder / "embeddings.json")).chunks.size(), 300u);
}

TEST_F(SemanticIndexWriterTest, DamagedTimesMakeNoChunksInTheIndexOrTheManifest)
{
    // One line ends 1e11 ms in, another starts at the far end of int64: both are left out by
    // the ingest and by the writer alike, so the manifest still describes the index's chunks.
    const auto folder = makeMeeting("2025.03.12-1400", "mtg_a",
                                    {line("S1", 1000, 2000, "fine"), line("S1", 3000, 0, "placeholder"),
                                     line("S2", 40000, 41000, "also fine")},
                                    120);
    // The damaged times are put in by editing the JSON of a transcript that was made with ordinary
    // ones.
    auto document = nlohmann::json::parse(readText(folder / "transcript.json"));
    // 1e11 ms is more than three years, in a meeting of 120 seconds.
    document["segments"][1]["end_ms"] = 100000000000LL;
    // Appended after the three existing segments, so it is number 3. Its zero times are replaced
    // in the next two lines.
    document["segments"].push_back(line("S2", 0, 0, "far"));
    // Adding even one window of 30000 ms to this start would overflow int64.
    document["segments"][3]["start_ms"] = INT64_MAX - 5;
    document["segments"][3]["end_ms"] = INT64_MAX;
    writeText(folder / "transcript.json", document.dump());

    write(folder);
    store->ingest(folder).get();
    // The two sound lines start at 1000 and 40000, in windows 0 and 1, and give one chunk each.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transcript_chunks"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments"), 4); // the lines themselves stay searchable
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors"), 2);
    EXPECT_EQ(EmbeddingManifest::parse(readText(folder / "embeddings.json")).chunks.size(), 2u);
    PipelineLog::flush();
    // One record covers both damaged lines, so this counts passes over the transcript and not
    // lines.
    std::int64_t warnings = 0;
    for (const auto& record : log->records())
        if (record.message.starts_with("transcript chunks: 2 line(s) with impossible times left out"))
            ++warnings;
    EXPECT_EQ(warnings, 2); // once for the writer, once for the ingest
}

} // namespace
