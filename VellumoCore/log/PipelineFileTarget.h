#pragma once

#include "log/PipelineLogTarget.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vellumo {

// The application-wide text log "vellumo.log" with one rotated predecessor
// "vellumo.log.1". Runs only on the pipeline-log executor, so it holds no lock.
class PipelineFileTarget : public PipelineLogTarget {
public:
    static constexpr std::uint64_t defaultMaxBytes = 5'242'880; // 5 MiB
    static constexpr const char* fileName = "vellumo.log";
    static constexpr const char* rotatedFileName = "vellumo.log.1";
    static std::filesystem::path defaultDirectory();

    PipelineFileTarget(std::filesystem::path directory, bool includeSensitive, std::uint64_t maxBytes = defaultMaxBytes);

    void write(const PipelineLogRecord& record) override;

    // The byte count the target believes "vellumo.log" holds.
    std::uint64_t written() const { return written_; }

    // Appends to an existing file, or writes a missing one whole and atomically.
    // Shared with the session target.
    static bool append(std::string_view data, const std::filesystem::path& file);

private:
    void rotate();

    std::filesystem::path directory_;
    bool includeSensitive_;
    std::uint64_t maxBytes_;
    std::uint64_t written_ = 0;
};

} // namespace vellumo
