#include "DownloadTestSupport.h"

#include "downloads/DownloadCancellation.h"
#include "downloads/DownloadPace.h"
#include "downloads/ResumableDownload.h"
#include "downloads/VerifiedDownload.h"
#include "transcription/ModelFileDownload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vellumo {
namespace {

TEST(ReceivedBytes, CountsWhatTheFilesGrewByAndNotWhatTheyHeldBefore)
{
    struct Step {
        const char* what;
        std::optional<std::int64_t> startFileAt; // a new file holding this much before its transfer
        std::int64_t held;                       // then the file holds this much
        std::int64_t total;                      // received in all
    };
    ReceivedBytes received;
    for (const auto& step : std::vector<Step>{
             {"a fresh file's first write", 0, 400, 400},
             {"its next write", std::nullopt, 1000, 1000},
             {"a resumed file counts from where it was", 5000, 5300, 1300},
             {"and grows", std::nullopt, 6000, 2000},
             {"a file that starts over counts from nothing", std::nullopt, 250, 2250},
             {"the same size again adds nothing", std::nullopt, 250, 2250},
         }) {
        SCOPED_TRACE(step.what);
        if (step.startFileAt) received.startFile(*step.startFileAt);
        EXPECT_EQ(received.reached(step.held), step.total);
        EXPECT_EQ(received.total(), step.total);
    }
}

// A model set of two files over loopback HTTP: the first is in place, the second was cut off
// after a mebibyte. The run that finishes it reports only the bytes it received itself.
TEST(ReceivedBytes, AModelSetCountsOnlyTheBytesItsRunReceived)
{
    const std::int64_t mebibyte = 1 << 20;
    const std::string installed = test::patternBytes(512 * 1024, 1);
    const std::string content = test::patternBytes(3 * mebibyte, 2);
    std::mutex mutex;
    bool stall = true;
    test::ScriptedHttpServer server([&](const test::ScriptedHttpServer::Request& request, int) {
        auto reply = test::ScriptedHttpServer::fileReply(request, content, "\"v1\"");
        std::lock_guard lock(mutex);
        if (stall) reply.stallAfter = mebibyte;
        return reply;
    });
    test::TempDir dir;
    const auto folder = dir.path() / "model";
    std::filesystem::create_directories(folder);
    test::writeText(folder / "first.bin", installed);
    auto entry = [&](const std::string& name, const std::string& bytes) {
        ModelFileDownload::Entry e;
        e.file = {name, "https://models.invalid/" + name, std::int64_t(bytes.size()),
                  ExpectedDigest{DigestAlgorithm::sha256, test::digestOf(bytes, DigestAlgorithm::sha256)}};
        e.label = name;
        e.address = server.url("/" + name);
        return e;
    };
    const std::vector<ModelFileDownload::Entry> entries{entry("first.bin", installed), entry("second.bin", content)};
    const auto partial = VerifiedDownload::partialPath(folder / "second.bin");

    // Cut off after the first mebibyte.
    {
        ModelFileDownload::Options options;
        auto cancellation = std::make_shared<DownloadCancellation>();
        options.cancellation = cancellation;
        std::jthread run([&] {
            try {
                ModelFileDownload::run(folder, entries, {}, options);
            } catch (...) {
            }
        });
        for (int i = 0; i < 2000 && ResumableDownload::existingSize(partial) < mebibyte; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(ResumableDownload::existingSize(partial), mebibyte);
        cancellation->cancel();
    }
    {
        std::lock_guard lock(mutex);
        stall = false;
    }

    std::vector<ModelDownloadProgress> reports;
    ModelFileDownload::run(folder, entries, [&](const ModelDownloadProgress& report) { reports.push_back(report); }, {});
    ASSERT_EQ(server.requests().back().header("range"), "bytes=1048576-") << "the run went on from the partial file";
    ASSERT_FALSE(reports.empty());
    std::int64_t last = 0;
    for (const auto& report : reports) {
        ASSERT_TRUE(report.received.has_value());
        EXPECT_GE(*report.received, last) << "the count never goes back";
        last = *report.received;
    }
    EXPECT_EQ(last, 2 * mebibyte) << "neither the file in place nor the resumed mebibyte was received";
    EXPECT_GT(reports.back().fraction, 0.99);
    EXPECT_EQ(test::readText(folder / "second.bin"), content);
}

} // namespace
} // namespace vellumo
