#include "audio/pulse/CaptureSupport.h"

#include <fmt/format.h>

namespace vellumo {

std::string CaptureSupport::describe(const AudioFormat& format)
{
    return fmt::format("{} Hz, {} ch, float32", static_cast<long long>(format.sampleRate), format.channelCount);
}

std::optional<std::string> CaptureSupport::sessionOf(const std::optional<std::filesystem::path>& trackFile)
{
    if (!trackFile) return std::nullopt;
    return trackFile->parent_path().filename().string();
}

void CaptureSupport::log(PipelineSeverity severity, const std::optional<std::filesystem::path>& trackFile,
                         const std::string& message, SystemTime at)
{
    PipelineLog::log(PipelineStage::recording, severity, sessionOf(trackFile), PipelinePrivacy::safe, message, at);
}

} // namespace vellumo
