#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

class DownloadCancellation;

// Fetches one large file over HTTP into a partial file and continues an interrupted
// transfer where it stopped, never mixing bytes of two versions of the file. The partial
// file P keeps the bytes received so far; "P.etag" keeps the validator of the response
// those bytes came from (without it P cannot be resumed) and "P.sha256" the SHA-256 the
// server reported for the whole body, when it reported one.
struct ResumableDownload {
    ResumableDownload() = delete;

    struct Reply {
        long statusCode = 0;
        // "Retry-After" as a plain decimal number of seconds.
        std::optional<double> retryAfter;
        bool operator==(const Reply&) const = default;
    };

    // What the server answered, as a failure of an attempt.
    class Failure : public std::runtime_error {
    public:
        enum class Kind {
            httpStatus,
            noResponse,
            // A 206 reply that did not continue at the byte asked for; the partial file is discarded.
            rangeMismatch,
        };
        static Failure httpStatus(long status, std::optional<double> retryAfter);
        static Failure noResponse();
        static Failure rangeMismatch(std::int64_t asked, std::optional<std::int64_t> given);

        Kind kind() const { return kind_; }
        long status() const { return status_; }
        std::optional<double> retryAfter() const { return retryAfter_; }

    private:
        Failure(Kind kind, std::string text, long status, std::optional<double> retryAfter);
        Kind kind_;
        long status_ = 0;
        std::optional<double> retryAfter_;
    };

    // A transfer that libcurl ended with an error (the connection, a time-out, a cancel).
    class TransferError : public std::runtime_error {
    public:
        TransferError(int curlCode, const std::string& detail);
        int code() const { return code_; }
        bool cancelled() const;

    private:
        int code_;
    };

    struct Request {
        std::string url;
        // Extra header lines ("Name: value"); the resume rule adds "Range" and "If-Range".
        std::vector<std::string> headers;
    };

    struct Configuration {
        std::chrono::seconds connectTimeout{60};
        // The transfer fails when no byte arrives for this long (a stalled server), however
        // long the whole transfer takes.
        std::chrono::seconds idleTimeout{60};
        std::shared_ptr<const DownloadCancellation> cancellation;
    };

    struct Callbacks {
        // The bytes P holds after each write: what it grew by since the last call (or since the
        // resume offset, or since `onFreshBody`, which starts it at 0) is what the write appended.
        std::function<void(std::int64_t)> onProgress;
        // Called before P is truncated for a body that starts the file anew.
        std::function<void()> onFreshBody;
    };

    // The request and the offset for continuing P: a ranged request with "If-Range" when P
    // has bytes and a validator; P is discarded when it has bytes but no validator.
    struct Resumption {
        Request request;
        std::int64_t offset = 0;
    };
    static Resumption resumeRequest(const std::string& url, const std::filesystem::path& partial);

    // Streams the response body into P from `resumeOffset` (206) or from 0 (any other 2xx).
    // Returns the reply of any HTTP response, 2xx or not; throws a file error
    // (std::system_error), a TransferError or a Failure (no response, a misplaced range).
    static Reply stream(const Request& request, const std::filesystem::path& partial, std::int64_t resumeOffset,
                        const Configuration& configuration, const Callbacks& callbacks);

    // 0 when the file is missing or unreadable.
    static std::int64_t existingSize(const std::filesystem::path& path);
    static std::optional<std::string> storedValidator(const std::filesystem::path& partial);
    static void storeValidator(const std::optional<std::string>& validator, const std::filesystem::path& partial);
    static std::optional<std::string> storedServerDigest(const std::filesystem::path& partial);
    // Removes P and its sidecars; errors are ignored.
    static void discard(const std::filesystem::path& partial);
    static std::filesystem::path validatorPath(const std::filesystem::path& partial);
    static std::filesystem::path serverDigestPath(const std::filesystem::path& partial);

    // Response headers by lower-case name.
    using Headers = std::map<std::string, std::string>;
    // A strong "ETag", else "Last-Modified", else none; only well-formed ones.
    static std::optional<std::string> validator(const Headers& headers);
    // What may go into "If-Range": a quoted strong entity tag of visible characters, or a
    // date of visible characters and spaces; never longer than maxValidatorLength.
    static constexpr std::size_t maxValidatorLength = 256;
    static bool isWellFormedValidator(std::string_view text);
    // The SHA-256 a model hub reports for the body ("X-Linked-Etag"), as lower-case hex.
    static std::optional<std::string> serverDigest(const Headers& headers);
    // The whole text must be a decimal number; no blanks around it.
    static std::optional<double> parseRetryAfter(const std::string& text);

    static bool isRetryable(const std::exception_ptr& error);
    // The server's "Retry-After", at most 30 s.
    static std::optional<std::chrono::duration<double>> retryDelay(const std::exception_ptr& error);
    // A short text for log lines.
    static std::string describe(const std::exception_ptr& error);
};

} // namespace vellumo
