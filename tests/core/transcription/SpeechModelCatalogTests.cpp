/*
 * Exercises a speech model catalog from its published file description through disk state,
 * download and removal. State is judged from the files in the catalog's folder, so those tests
 * only create or delete files of chosen sizes. The download tests point a catalog at a loopback
 * server whose replies come from a replaceable script, which the handler reads and the tests swap
 * under one mutex. The fixture builds a new catalog over the same folder for each call, so what
 * one run leaves on disk is what the next one finds.
 */
#include "../downloads/DownloadTestSupport.h"
#include "ModelFolderTestSupport.h"
#include "downloads/DownloadCancellation.h"
#include "downloads/DownloadError.h"
#include "models/ModelDownloadCopy.h"
#include "models/ModelSize.h"
#include "transcription/ModelCache.h"
#include "transcription/ParakeetModelCatalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace vellumo {
namespace {

using test::ScriptedHttpServer;
using Request = ScriptedHttpServer::Request;
using Reply = ScriptedHttpServer::Reply;

TEST(ParakeetModelCatalog, ThePublishedFileAndTheDefaultFolder)
{
    // The default folder is expected under this home, so it must be in place before the
    // default-constructed catalog below.
    test::ScopedXdgHome home;
    const auto& file = ParakeetModelCatalog::weightsFile();
    EXPECT_EQ(file.name, "ggml-parakeet-tdt-0.6b-v3-q8_0.bin");
    EXPECT_EQ(file.bytes, 668757119);
    ASSERT_TRUE(file.digest);
    EXPECT_EQ(file.digest->algorithm, DigestAlgorithm::sha256);
    EXPECT_TRUE(file.digest->isWellFormed());
    EXPECT_EQ(file.url.rfind("https://huggingface.co/ggml-org/parakeet-GGUF/resolve/", 0), 0u) << file.url;
    // The URL has to end in the file name, so changing one without the other fails here.
    EXPECT_EQ(file.url.substr(file.url.size() - file.name.size()), file.name);
    // The label is the file's size to two significant figures.
    EXPECT_EQ(ModelSize::label(670'000'000, "en"), ParakeetModelCatalog::sizeLabel().substr(6));
    // 668,757,119 is 1,242,881 bytes below the rounded figure, well inside the 5,000,000 allowed.
    EXPECT_LT(std::abs(file.bytes - 670'000'000), 5'000'000);

    ParakeetModelCatalog catalog;
    EXPECT_EQ(catalog.cacheDirectory(), home.root() / "data" / "vellumo" / "SpeechModels" / "parakeet-tdt-0.6b-v3");
    EXPECT_EQ(catalog.state(), ModelState::absent());
    EXPECT_FALSE(std::filesystem::exists(catalog.cacheDirectory())) << "asking creates nothing";
}

TEST(ParakeetModelCatalog, StateIsReadyOnlyWithTheWholeFileAndCountsVisibleFiles)
{
    test::TempDir dir;
    const auto folder = dir / "parakeet";
    ParakeetModelCatalog catalog(folder);
    const auto weights = folder / ParakeetModelCatalog::weightsFile().name;
    const std::int64_t bytes = ParakeetModelCatalog::weightsFile().bytes;

    struct Case {
        const char* name;
        std::function<void()> arrange;
        ModelState expected;
    };
    // The rows run in order on one folder and build on each other, so they cannot be reordered.
    // The partial file from the third row is still there when the weights are complete, which is
    // why the count is twice the file size. It drops to one file size once the partial is removed.
    // The 1000 hidden bytes add nothing at any point.
    const std::vector<Case> cases{
        {"missing folder", [] {}, ModelState::absent()},
        {"empty folder", [&] { std::filesystem::create_directories(folder); }, ModelState::absent()},
        {"partial download only", [&] { test::makeFileOfSize(weights.string() + ".partial", bytes); }, ModelState::absent()},
        {"one byte short", [&] { test::makeFileOfSize(weights, bytes - 1); }, ModelState::absent()},
        {"one byte long", [&] { test::makeFileOfSize(weights, bytes + 1); }, ModelState::absent()},
        {"complete", [&] { test::makeFileOfSize(weights, bytes); }, ModelState::ready(bytes + bytes)},
        {"hidden files are not counted", [&] { test::makeFileOfSize(folder / ".trash", 1000); },
         ModelState::ready(bytes + bytes)},
        {"the partial file is gone", [&] { std::filesystem::remove(weights.string() + ".partial"); },
         ModelState::ready(bytes)},
        {"the weights removed", [&] { std::filesystem::remove(weights); }, ModelState::absent()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(catalog.state(), c.expected);
    }
}

TEST(ModelCache, RemovesFoldersAndFilesAndReportsFailures)
{
    test::TempDir dir;
    // A path that does not exist counts as already removed, so callers need no check of their own.
    EXPECT_NO_THROW(ModelCache::remove(dir / "missing"));

    test::makeFileOfSize(dir / "model" / "nested" / "weights.bin", 10);
    ModelCache::remove(dir / "model");
    EXPECT_FALSE(std::filesystem::exists(dir / "model"));

    test::makeFileOfSize(dir / "single.bin", 10);
    ModelCache::remove(dir / "single.bin");
    EXPECT_FALSE(std::filesystem::exists(dir / "single.bin"));

    test::makeFileOfSize(dir / "kept" / "weights.bin", 10);
    // The fault is keyed to the operation name and to "kept". Without the override the folder
    // would really be deleted and the ADD_FAILURE below would be reached.
    test::FaultyFileSystem faulty;
    faulty.failOperation("removeAll", "kept");
    FileSystem::Override installed(faulty);
    try {
        ParakeetModelCatalog(dir / "kept").remove();
        ADD_FAILURE() << "a failed removal was reported as done";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::io_error));
    }
    // A removal that failed must leave the model's file where it was.
    EXPECT_TRUE(std::filesystem::exists(dir / "kept" / "weights.bin"));
}

// The catalog fetching a small stand-in file from a loopback server.
class ParakeetDownloadTest : public ::testing::Test {
protected:
    // The weights are filled before the server is constructed, because its handler serves them.
    // With no script set, the handler answers with those bytes under the entity tag "w".
    ParakeetDownloadTest()
        : weights(test::patternBytes(400000, 7)),
          server([this](const Request& request, int index) {
              std::lock_guard lock(mutex);
              // The script runs with the mutex held, so it must not lock the mutex itself;
              // std::mutex is not recursive.
              if (script) return script(request, index);
              return ScriptedHttpServer::fileReply(request, weights, "\"w\"");
          })
    {
    }

    // Describes a 400000-byte test file with the digest of the fixture's weights, then redirects
    // the fetch to the loopback server. The folder is the same on each call, so a catalog made
    // after a run sees that run's files.
    ParakeetModelCatalog catalog()
    {
        ParakeetModelCatalog catalog(dir / "parakeet");
        catalog.setFile({"ggml-parakeet-test.bin", "https://example.invalid/ggml-parakeet-test.bin", 400000,
                         ExpectedDigest{DigestAlgorithm::sha256, test::digestOf(weights, DigestAlgorithm::sha256)}});
        catalog.setAddress(server.url("/ggml-parakeet-test.bin"));
        // Returns at once, so a retry costs the test no waiting time.
        catalog.setRetrySleeper([](std::chrono::duration<double>, const DownloadCancellation&) { return true; });
        return catalog;
    }

    // Reduces a download to one string: empty on success, otherwise the exception's text. get()
    // blocks until the download ends, which keeps the temporary catalog and the variables captured
    // by reference alive while reports arrive. The reports may be read once this returns.
    std::string run(std::vector<ModelDownloadProgress>* reports = nullptr,
                    std::shared_ptr<const DownloadCancellation> cancellation = nullptr,
                    std::function<void(const ModelDownloadProgress&)> also = {})
    {
        try {
            catalog()
                .download(
                    [&](const ModelDownloadProgress& p) {
                        if (reports) reports->push_back(p);
                        if (also) also(p);
                    },
                    std::move(cancellation))
                .get();
            return {};
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // Members are destroyed in reverse order, so the server goes first, while the weights, mutex
    // and script its handler uses still exist.
    test::TempDir dir;
    std::string weights;
    std::mutex mutex;
    std::function<Reply(const Request&, int)> script;
    ScriptedHttpServer server;
};

TEST_F(ParakeetDownloadTest, EveryReportCarriesTheOneLabelAndTheFileEndsReady)
{
    std::vector<ModelDownloadProgress> reports;
    EXPECT_EQ(run(&reports), "");
    EXPECT_EQ(test::readText(catalog().weightsPath()), weights);
    EXPECT_EQ(catalog().state(), ModelState::ready(400000));

    // Has to be an ASSERT, since front() and back() on an empty vector are undefined.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().fraction, 0);
    EXPECT_EQ(reports.back().fraction, 1);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].label, ModelDownloadCopy::downloading());
        EXPECT_GE(reports[i].fraction, 0);
        EXPECT_LE(reports[i].fraction, 1);
        // The first report has no predecessor. Equal neighbours are allowed: progress may repeat a
        // fraction but not go back.
        if (i > 0) {
            EXPECT_LE(reports[i - 1].fraction, reports[i].fraction);
        }
    }

    // Present files are kept: no request, no report.
    const auto requests = server.requests().size();
    reports.clear();
    EXPECT_EQ(run(&reports), "");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(ParakeetDownloadTest, FilesThatDoNotVerifyAreNeverInstalled)
{
    struct Case {
        const char* name;
        std::function<Reply(const Request&)> reply;
        std::string error;
    };
    // Same length as the real weights but a different seed, so the size matches and only the
    // digest can reject it.
    const std::string other = test::patternBytes(400000, 8);
    // Each row fails at a different check: the digest, the length and the HTTP status. The short
    // file holds correct bytes, and its error names the length rather than the checksum.
    const std::vector<Case> cases{
        {"other bytes of the right size", [&](const Request& r) { return ScriptedHttpServer::fileReply(r, other, "\"o\""); },
         "ggml-parakeet-test.bin failed its checksum. The download is corrupt"},
        {"a short file",
         [&](const Request& r) { return ScriptedHttpServer::fileReply(r, weights.substr(0, 1000), "\"s\""); },
         "ggml-parakeet-test.bin is 1000 bytes, expected 400000"},
        {"not found", [](const Request&) { Reply reply; reply.status = 404; return reply; },
         "downloading ggml-parakeet-test.bin failed with HTTP 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            // Refers to the current row, which stays alive because run() returns before the loop
            // moves on.
            script = [&](const Request& request, int) { return c.reply(request); };
        }
        EXPECT_EQ(run(), c.error);
        EXPECT_FALSE(std::filesystem::exists(catalog().weightsPath()));
        EXPECT_EQ(catalog().state(), ModelState::absent());
    }
}

TEST_F(ParakeetDownloadTest, ACancelledDownloadKeepsItsBytesAndResumes)
{
    {
        std::lock_guard lock(mutex);
        script = [this](const Request& request, int) {
            auto reply = ScriptedHttpServer::fileReply(request, weights, "\"w\"");
            // Holding the reply at 150000 of 400000 bytes keeps the fraction at or below 0.375, so
            // the download cannot complete before the cancel arrives.
            reply.stallAfter = 150000;
            return reply;
        };
    }
    auto cancellation = std::make_shared<DownloadCancellation>();
    const auto error = run(nullptr, cancellation, [&](const ModelDownloadProgress& p) {
        // Reports start at fraction 0. Waiting for a larger one means some bytes have arrived, so
        // there is something to resume from.
        if (p.fraction > 0) cancellation->cancel();
    });
    EXPECT_FALSE(error.empty());
    const auto partial = VerifiedDownload::partialPath(catalog().weightsPath());
    // The received bytes stay in the partial file, which does not make the model count as present.
    EXPECT_GT(ResumableDownload::existingSize(partial), 0);
    EXPECT_EQ(catalog().state(), ModelState::absent());

    {
        std::lock_guard lock(mutex);
        // Puts the handler back on its default reply: the same bytes under the same entity tag, so
        // the partial file still matches what the server offers.
        script = nullptr;
    }
    EXPECT_EQ(run(), "");
    EXPECT_EQ(test::readText(catalog().weightsPath()), weights);
    // A fresh download from the first byte would pass the checks above too; the range header is
    // what shows a resume.
    EXPECT_TRUE(server.requests().back().has("range"));
}

} // namespace
} // namespace vellumo
