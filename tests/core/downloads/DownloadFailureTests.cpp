#include "downloads/DownloadFailure.h"

#include "downloads/DownloadError.h"
#include "downloads/ResumableDownload.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <system_error>

using namespace vellumo;

namespace {

// A download that stopped is told in words of ours: which kind of trouble, never the
// transfer library's text, and offline whenever the network watcher knows it.
TEST(DownloadFailure, EachFailureIsToldByItsKindInOurWords)
{
    using Kind = DownloadFailure::Kind;
    struct Case {
        const char* what;
        std::exception_ptr error;
        Kind kind;
        const char* logged; // a piece of the log's reason
    } cases[] = {
        {"no name resolution",
         std::make_exception_ptr(ResumableDownload::TransferError(CURLE_COULDNT_RESOLVE_HOST, "Couldn't resolve host name")),
         Kind::unreachable, "curl error 6"},
        {"refused", std::make_exception_ptr(ResumableDownload::TransferError(CURLE_COULDNT_CONNECT, "Couldn't connect")),
         Kind::unreachable, "curl error 7"},
        {"server error", std::make_exception_ptr(DownloadError::httpStatus("model.bin", 503)), Kind::server, "503"},
        {"no answer", std::make_exception_ptr(ResumableDownload::Failure::noResponse()), Kind::server, "server"},
        {"wrong size", std::make_exception_ptr(DownloadError::wrongSize("model.bin", 10, 9)), Kind::damaged, "model.bin"},
        {"bad checksum", std::make_exception_ptr(DownloadError::wrongChecksum("model.bin")), Kind::damaged, "checksum"},
        {"full disk", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_space_on_device))),
         Kind::disk, "error 28"},
        {"anything else", std::make_exception_ptr(std::runtime_error("no catalog entry")), Kind::other, "no catalog entry"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadFailure::kind(c.error), c.kind) << c.what;
        const std::string words = DownloadFailure::words(c.error);
        EXPECT_EQ(words, DownloadFailure::words(c.kind)) << c.what;
        for (const char* foreign : {"curl", "resolve", "HTTP", "runtime_error", "catalog", "model.bin"})
            EXPECT_EQ(words.find(foreign), std::string::npos) << c.what << ": " << words;
        EXPECT_EQ(DownloadFailure::words(c.error, true), DownloadFailure::words(Kind::other, true)) << c.what;
        EXPECT_NE(DownloadFailure::logText(c.error).find(c.logged), std::string::npos)
            << c.what << ": " << DownloadFailure::logText(c.error);
    }
    EXPECT_NE(DownloadFailure::words(Kind::unreachable), DownloadFailure::words(Kind::other));
    EXPECT_NE(DownloadFailure::words(Kind::unreachable, true), DownloadFailure::words(Kind::unreachable));
}

} // namespace
