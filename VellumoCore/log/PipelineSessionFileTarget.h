#pragma once

#include "foundation/SessionFiles.h"
#include "log/PipelineLogTarget.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace vellumo {

// Gives every session folder its own "transcribe.log", closed with a note once it
// reaches its limit. Never creates session folders. Runs only on the pipeline-log
// executor, so it holds no lock.
class PipelineSessionFileTarget : public PipelineLogTarget {
public:
    static constexpr std::uint64_t defaultMaxBytes = 1'048'576; // 1 MiB
    static constexpr const char* fileName = SessionFiles::transcribeLog.data();
    static constexpr std::string_view truncationNote = "log truncated; see vellumo.log";

    PipelineSessionFileTarget(std::filesystem::path root, std::uint64_t maxBytes = defaultMaxBytes);

    void write(const PipelineLogRecord& record) override;

    // A session name must name one folder directly inside the root: not empty, not
    // "." or "..", and without "/" or NUL. Anything else is refused.
    static bool isPlainFolderName(std::string_view name);

private:
    std::uint64_t sizeOnDisk(const std::filesystem::path& file) const;

    std::filesystem::path root_;
    std::uint64_t maxBytes_;
    std::map<std::string, std::uint64_t> written_;
};

} // namespace vellumo
