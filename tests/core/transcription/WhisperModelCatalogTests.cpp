/*
 * Checks the list of speech models, how a model folder is judged ready, and how its two files are
 * fetched. The fixture runs the catalog's download against a scripted local server: run() starts a
 * download, the server asks answer() for each reply, and the progress reports, waits and folder
 * contents show the outcome. The speech model is checked against a digest in its entry, the voice
 * file against one the server sends. Each call of catalog() builds a new object on the same
 * folder, so what one run leaves for the next is on disk.
 */
#include "../downloads/DownloadTestSupport.h"
#include "ModelFolderTestSupport.h"
#include "../settings/LogCapture.h"
#include "downloads/DownloadCancellation.h"
#include "foundation/DirectoryByteSize.h"
#include "models/ModelDownloadCopy.h"
#include "transcription/WhisperModelCatalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace vellumo {
namespace {

using test::ScriptedHttpServer;
using Request = ScriptedHttpServer::Request;
using Reply = ScriptedHttpServer::Reply;

// The two substr checks hold each address to https and to ending in the file's own name. A missing
// digest is accepted for the voice file alone, so a model added without one fails here.
TEST(WhisperModelEntries, EveryFileHasAWellFormedDigestOrIsCheckedByTheServersDigest)
{
    auto files = std::vector<WhisperModel::File>{WhisperModelCatalog::voiceActivityFile()};
    for (const auto& model : WhisperModel::all()) files.push_back(model.weights);
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_GT(file.bytes, 0);
        EXPECT_EQ(file.url.substr(file.url.size() - file.name.size()), file.name);
        EXPECT_EQ(file.url.substr(0, 8), "https://");
        if (file.digest)
            EXPECT_TRUE(file.digest->isWellFormed()) << file.digest->hex;
        else
            EXPECT_EQ(file.name, WhisperModelCatalog::voiceActivityFile().name) << "only the voice file goes by the server's digest";
    }
    // Identifiers and sizes are pinned because stored files depend on them: the identifier names
    // the model's folder, and the byte count decides whether a file counts as complete.
    const std::vector<std::tuple<WhisperModel, std::string, std::string, std::string, std::int64_t>> entries{
        {WhisperModel::largeV3Q5(), "whisper-cpp", "whisper-large-v3-q5_0", "ggml-large-v3-q5_0.bin", 1081140203},
        {WhisperModel::largeV3F16(), "whisper-cpp-f16", "whisper-large-v3-f16", "ggml-large-v3.bin", 3095033483},
        {WhisperModel::largeV3Turbo(), "whisper-cpp-turbo", "whisper-large-v3-turbo", "ggml-large-v3-turbo.bin",
         1624555275},
    };
    for (const auto& [model, engine, identifier, name, bytes] : entries) {
        EXPECT_EQ(model.engine, engine);
        EXPECT_EQ(model.identifier, identifier);
        EXPECT_EQ(model.weights.name, name);
        EXPECT_EQ(model.weights.bytes, bytes);
    }
}

// Both files must be there under their final names with the exact byte count, 3095033483 and
// 885098. The filler written here counts as a model, so contents are not checked.
TEST(WhisperModelCatalog, StateGoesByExactSizesAlone)
{
    test::ScopedXdgHome home;
    WhisperModelCatalog catalog(WhisperModel::largeV3F16());
    const auto folder = catalog.cacheDirectory();
    EXPECT_EQ(folder, home.root() / "data" / "vellumo" / "SpeechModels" / "whisper-large-v3-f16");
    const auto weights = folder / "ggml-large-v3.bin";
    const auto voice = folder / "ggml-silero-v5.1.2.bin";

    EXPECT_EQ(catalog.state(), ModelState::absent());
    test::makeFileOfSize(weights.string() + ".partial", 3095033483);
    EXPECT_EQ(catalog.state(), ModelState::absent()) << "a partial file is not a model";
    test::makeFileOfSize(weights, 3095033482);
    test::makeFileOfSize(voice, 885098);
    EXPECT_EQ(catalog.state(), ModelState::absent()) << "one byte short";
    test::makeFileOfSize(weights, 3095033483);
    EXPECT_EQ(catalog.state(), ModelState::ready(directoryByteSize(folder)));
    std::filesystem::remove(voice);
    EXPECT_EQ(catalog.state(), ModelState::absent());
}

// Each model has a folder with its own copy of the voice file. If they shared one, removing a
// model would leave the other not ready.
TEST(WhisperModelCatalog, ModelsKeepTheirOwnVoiceFileAndAreRemovedAlone)
{
    test::ScopedXdgHome home;
    WhisperModelCatalog q5(WhisperModel::largeV3Q5());
    WhisperModelCatalog f16(WhisperModel::largeV3F16());
    for (const auto* catalog : {&q5, &f16}) {
        test::makeFileOfSize(catalog->cacheDirectory() / catalog->model().weights.name, catalog->model().weights.bytes);
        test::makeFileOfSize(catalog->cacheDirectory() / "ggml-silero-v5.1.2.bin", 885098);
        EXPECT_TRUE(catalog->state().isReady());
    }
    q5.remove();
    EXPECT_FALSE(std::filesystem::exists(q5.cacheDirectory()));
    EXPECT_TRUE(f16.state().isReady());
    EXPECT_NO_THROW(q5.remove()) << "a missing folder is no failure";
}

// A small model entry served by a loopback server, with the real voice-file entry.
class CatalogDownloadTest : public ::testing::Test {
protected:
    // The entry's digest is computed from weights, so weights must be declared above model. The
    // voice file keeps the size of the real entry, which the catalog checks for, but holds pattern
    // bytes.
    CatalogDownloadTest()
        : weights(test::patternBytes(300000, 31)),
          voice(test::patternBytes(static_cast<std::size_t>(WhisperModelCatalog::voiceActivityFile().bytes), 32)),
          model{"whisper-cpp-test", "whisper-test",
                {"ggml-test.bin", "https://example.invalid/ggml-test.bin", 300000,
                 ExpectedDigest{DigestAlgorithm::sha1, test::digestOf(weights, DigestAlgorithm::sha1)}}},
          server([this](const Request& request, int index) { return answer(request, index); })
    {
    }

    // Runs with the mutex held. A script may call serve(), which takes no lock, but must not lock
    // the mutex itself, as it is not recursive.
    Reply answer(const Request& request, int index)
    {
        std::lock_guard lock(mutex);
        if (script) return script(request, index);
        return serve(request);
    }
    Reply serve(const Request& request)
    {
        // Any target other than the voice file gets the model's bytes. The voice reply carries its
        // SHA-256 in quotes in X-Linked-Etag, which the catalog needs because that entry has no
        // digest of its own.
        bool isVoice = request.target == "/ggml-silero-v5.1.2.bin";
        auto reply = ScriptedHttpServer::fileReply(request, isVoice ? voice : weights, isVoice ? "\"voice\"" : "\"w\"");
        if (isVoice) reply.headers.emplace_back("X-Linked-Etag", "\"" + voiceDigest + "\"");
        return reply;
    }

    WhisperModelCatalog catalog()
    {
        WhisperModelCatalog catalog(model, dir / "SpeechModels" / "whisper-test");
        catalog.setAddressOf([this](const WhisperModel::File& file) { return server.url("/" + file.name); });
        // Waits are noted and not slept, so retries cost no time; after true the download goes on.
        catalog.setRetrySleeper([this](std::chrono::duration<double> wait, const DownloadCancellation&) {
            waits.push_back(wait.count());
            return true;
        });
        return catalog;
    }

    // Gives the error text of a failed download, or an empty string on success. get() is called in
    // the same expression, so the temporary catalog lives until the download has ended.
    std::string run(std::vector<ModelDownloadProgress>* reports = nullptr)
    {
        try {
            catalog().download([reports](const ModelDownloadProgress& p) {
                if (reports) reports->push_back(p);
            }).get();
            return {};
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    test::TempDir dir;
    std::string weights;
    std::string voice;
    std::string voiceDigest = test::digestOf(voice, DigestAlgorithm::sha256);
    WhisperModel model;
    std::mutex mutex;
    std::function<Reply(const Request&, int)> script;
    std::vector<double> waits;
    // Declared last so that it is destroyed first, while the mutex, script and file contents its
    // replies use still exist.
    ScriptedHttpServer server;
};

TEST_F(CatalogDownloadTest, FetchesVerifiesAndInstallsBothFilesWithProgress)
{
    std::vector<ModelDownloadProgress> reports;
    EXPECT_EQ(run(&reports), "");
    EXPECT_TRUE(catalog().state().isReady());
    EXPECT_EQ(test::readText(catalog().cacheDirectory() / "ggml-test.bin"), weights);
    EXPECT_EQ(test::readText(catalog().cacheDirectory() / "ggml-silero-v5.1.2.bin"), voice);

    const double total = 300000.0 + 885098.0;
    ASSERT_GE(reports.size(), 4u);
    // Every report carries the bytes received so far: none at the start, both files at the end.
    EXPECT_EQ(reports.front(), (ModelDownloadProgress{0, ModelDownloadCopy::speechModel(), 0}));
    EXPECT_EQ(reports.back(), (ModelDownloadProgress{1.0, ModelDownloadCopy::ready(), 300000 + 885098}));
    // Verifying adds no bytes: it and the start of the voice file both report 300000 / 1185098,
    // about 0.253.
    auto verifying = std::find(reports.begin(), reports.end(),
                               ModelDownloadProgress{300000 / total, ModelDownloadCopy::verifying("ggml-test.bin"), 300000});
    EXPECT_NE(verifying, reports.end());
    EXPECT_NE(std::find(reports.begin(), reports.end(),
                        ModelDownloadProgress{300000 / total, ModelDownloadCopy::voiceDetector(), 300000}),
              reports.end());
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].fraction, reports[i].fraction);

    // Installed files are counted by size: one report, no request.
    const auto requests = server.requests().size();
    reports.clear();
    EXPECT_EQ(run(&reports), "");
    EXPECT_EQ(reports, (std::vector<ModelDownloadProgress>{{1.0, ModelDownloadCopy::ready(), 0}}));
    EXPECT_EQ(server.requests().size(), requests);
}

// The fraction covers both files and starts near 0.253, while received counts this run alone and
// ends at 885098, not 1185098.
TEST_F(CatalogDownloadTest, MissingVoiceFileAloneIsFetched)
{
    test::makeFileOfSize(catalog().cacheDirectory() / "ggml-test.bin", 300000);
    std::vector<ModelDownloadProgress> reports;
    EXPECT_EQ(run(&reports), "");
    ASSERT_FALSE(reports.empty());
    // The speech model on disk was not received by this run.
    EXPECT_EQ(reports.front(), (ModelDownloadProgress{300000 / (300000.0 + 885098.0), ModelDownloadCopy::voiceDetector(), 0}));
    EXPECT_EQ(reports.back().received, 885098);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/ggml-silero-v5.1.2.bin");
}

TEST_F(CatalogDownloadTest, VoiceFileWithoutTheServersDigestIsNeverInstalled)
{
    // The header is in turn missing, of the right shape but wrong, and no digest at all. The first
    // pass installs the speech model, so later passes fetch just the voice file.
    for (std::string header : {std::string(), std::string(64, '0'), std::string("not-a-digest")}) {
        SCOPED_TRACE(header);
        {
            // The inner braces release the lock before run(): answer() takes the same mutex, and
            // holding it here would block the reply for good.
            std::lock_guard lock(mutex);
            script = [&, header](const Request& request, int) {
                auto reply = ScriptedHttpServer::fileReply(request, request.target == "/ggml-test.bin" ? weights : voice, "\"x\"");
                if (!header.empty()) reply.headers.emplace_back("X-Linked-Etag", header);
                return reply;
            };
        }
        EXPECT_EQ(run(), "ggml-silero-v5.1.2.bin failed its checksum. The download is corrupt");
        EXPECT_FALSE(std::filesystem::exists(catalog().cacheDirectory() / "ggml-silero-v5.1.2.bin"));
        // With the partial file gone too, the next attempt starts at byte 0 instead of resuming
        // bad data.
        EXPECT_FALSE(std::filesystem::exists(catalog().cacheDirectory() / "ggml-silero-v5.1.2.bin.partial"));
        EXPECT_EQ(catalog().state(), ModelState::absent());
    }
}

TEST_F(CatalogDownloadTest, RetriesAreLoggedAndStatusFailuresNameTheFile)
{
    {
        std::lock_guard lock(mutex);
        script = [this](const Request& request, int index) {
            // Index 0 is the first request of the test, the one for ggml-test.bin. Its 503 is
            // retried after 1 s; the 404 for the voice file ends the download at once, so waits
            // holds one entry.
            if (index == 0) {
                Reply reply;
                reply.status = 503;
                return reply;
            }
            if (request.target == "/ggml-silero-v5.1.2.bin") {
                Reply reply;
                reply.status = 404;
                return reply;
            }
            return serve(request);
        };
    }
    test::LogCapture log;
    EXPECT_EQ(run(), "downloading ggml-silero-v5.1.2.bin failed with HTTP 404");
    EXPECT_EQ(waits, std::vector<double>{1.0});
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "ggml-test.bin: attempt 1 failed (HTTP 503), retrying in 1.0s");
    EXPECT_EQ(records[0].stage, PipelineStage::transcription);
    EXPECT_TRUE(std::filesystem::exists(catalog().cacheDirectory() / "ggml-test.bin"));
    EXPECT_EQ(catalog().state(), ModelState::absent());
}

TEST_F(CatalogDownloadTest, CancelledDownloadResumesOnTheNextCall)
{
    auto cancellation = std::make_shared<DownloadCancellation>();
    {
        std::lock_guard lock(mutex);
        script = [this](const Request& request, int) {
            auto reply = serve(request);
            // Stopping after 100000 of 300000 bytes keeps the file from completing before the
            // cancel arrives.
            reply.stallAfter = 100000;
            return reply;
        };
    }
    auto first = catalog().download(
        [&](const ModelDownloadProgress& p) {
            // The opening report has fraction 0; cancelling on a later one makes sure some bytes
            // were received.
            if (p.fraction > 0) cancellation->cancel();
        },
        cancellation);
    EXPECT_THROW(first.get(), ResumableDownload::TransferError);
    const auto partial = catalog().cacheDirectory() / "ggml-test.bin.partial";
    EXPECT_GT(ResumableDownload::existingSize(partial), 0);
    {
        std::lock_guard lock(mutex);
        script = nullptr;
    }
    EXPECT_EQ(run(), "");
    EXPECT_EQ(test::readText(catalog().cacheDirectory() / "ggml-test.bin"), weights);
    // Request 0 was the stalled one; request 1 asks for a range, which shows that the kept bytes
    // are not fetched again.
    EXPECT_TRUE(server.requests()[1].has("range"));
}

TEST(WhisperModelCatalogErrors, Descriptions)
{
    // The expected size is passed first and the actual one second, both plain numbers that are
    // easy to swap; the text gives them in the other order.
    EXPECT_STREQ(WhisperModelCatalog::CatalogError::wrongSize("ggml-large-v3.bin", 3095033483, 100).what(),
                 "ggml-large-v3.bin is 100 bytes, expected 3095033483");
    EXPECT_STREQ(WhisperModelCatalog::CatalogError::httpStatus("ggml-large-v3.bin", 503).what(),
                 "downloading ggml-large-v3.bin failed with HTTP 503");
    EXPECT_STREQ(WhisperModelCatalog::CatalogError::wrongChecksum("ggml-large-v3.bin").what(),
                 "ggml-large-v3.bin failed its checksum. The download is corrupt");
}

} // namespace
} // namespace vellumo
