#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vellumo {

// The failures a verified download reports itself; every other failure (no response,
// a network error, a cancel) is passed on unchanged.
class DownloadError : public std::runtime_error {
public:
    enum class Kind { httpStatus, wrongSize, wrongChecksum };

    // "downloading <name> failed with HTTP <status>"
    static DownloadError httpStatus(const std::string& name, long status);
    // "<name> is <actual> bytes, expected <expected>"
    static DownloadError wrongSize(const std::string& name, std::int64_t expected, std::int64_t actual);
    // "<name> failed its checksum. The download is corrupt"
    static DownloadError wrongChecksum(const std::string& name);

    Kind kind() const { return kind_; }
    const std::string& fileName() const { return fileName_; }
    long status() const { return status_; }
    std::int64_t expected() const { return expected_; }
    std::int64_t actual() const { return actual_; }

private:
    DownloadError(Kind kind, std::string text, std::string fileName);
    Kind kind_;
    std::string fileName_;
    long status_ = 0;
    std::int64_t expected_ = 0;
    std::int64_t actual_ = 0;
};

} // namespace vellumo
