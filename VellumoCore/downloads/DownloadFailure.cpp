#include "downloads/DownloadFailure.h"

#include "downloads/DownloadError.h"
#include "downloads/ResumableDownload.h"

#include "Strings.h"

#include <curl/curl.h>

#include <system_error>

namespace vellumo {

DownloadFailure::Kind DownloadFailure::kind(const std::exception_ptr& error)
{
    if (!error) return Kind::other;
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& failure) {
        return failure.kind() == DownloadError::Kind::httpStatus ? Kind::server : Kind::damaged;
    } catch (const ResumableDownload::Failure& failure) {
        return failure.kind() == ResumableDownload::Failure::Kind::rangeMismatch ? Kind::damaged : Kind::server;
    } catch (const ResumableDownload::TransferError& transfer) {
        switch (transfer.code()) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return Kind::unreachable;
        case CURLE_WRITE_ERROR:
            return Kind::disk;
        default:
            return Kind::other;
        }
    } catch (const std::system_error&) {
        return Kind::disk;
    } catch (...) {
        return Kind::other;
    }
}

std::string DownloadFailure::logText(const std::exception_ptr& error)
{
    static constexpr const char* names[] = {"unreachable", "server error", "damaged download", "disk error", "failed"};
    std::string text = names[static_cast<int>(kind(error))];
    if (!error) return text;
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& failure) {
        return text + " (" + failure.what() + ")";
    } catch (const ResumableDownload::Failure&) {
        return text + " (" + ResumableDownload::describe(error) + ")";
    } catch (const ResumableDownload::TransferError&) {
        return text + " (" + ResumableDownload::describe(error) + ")";
    } catch (const std::system_error& system) {
        return text + " (" + system.code().category().name() + " error " + std::to_string(system.code().value()) + ")";
    } catch (const std::exception& other) {
        // The download code's own failures say what happened, without user content.
        return other.what();
    } catch (...) {
        return text;
    }
}

std::string DownloadFailure::words(Kind kind, bool offline)
{
    if (offline)
        return Strings::localized("download.problem.offline", "Why a model download stopped: the computer has no network connection.");
    switch (kind) {
    case Kind::unreachable:
        return Strings::localized("download.problem.unreachable",
                                  "Why a model download stopped: the download server could not be reached.");
    case Kind::server:
        return Strings::localized("download.problem.server", "Why a model download stopped: the download server answered with an error.");
    case Kind::damaged:
        return Strings::localized("download.problem.damaged", "Why a model download stopped: what arrived was not the expected file.");
    case Kind::disk:
        return Strings::localized("download.problem.disk", "Why a model download stopped: the file could not be saved on this computer.");
    case Kind::other:
        break;
    }
    return Strings::localized("download.problem.other", "Why a model download stopped, when the reason is none of the known ones.");
}

} // namespace vellumo
