#include "downloads/DownloadError.h"

namespace vellumo {

DownloadError::DownloadError(Kind kind, std::string text, std::string fileName)
    : std::runtime_error(std::move(text)), kind_(kind), fileName_(std::move(fileName))
{
}

DownloadError DownloadError::httpStatus(const std::string& name, long status)
{
    DownloadError error(Kind::httpStatus, "downloading " + name + " failed with HTTP " + std::to_string(status), name);
    error.status_ = status;
    return error;
}

DownloadError DownloadError::wrongSize(const std::string& name, std::int64_t expected, std::int64_t actual)
{
    DownloadError error(Kind::wrongSize,
                        name + " is " + std::to_string(actual) + " bytes, expected " + std::to_string(expected), name);
    error.expected_ = expected;
    error.actual_ = actual;
    return error;
}

DownloadError DownloadError::wrongChecksum(const std::string& name)
{
    return DownloadError(Kind::wrongChecksum, name + " failed its checksum. The download is corrupt", name);
}

} // namespace vellumo
