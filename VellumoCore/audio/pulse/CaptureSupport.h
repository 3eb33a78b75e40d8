#pragma once

#include "audio/AudioBuffer.h"
#include "log/PipelineLog.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vellumo {

// What both track recorders say the same way in their log lines.
struct CaptureSupport {
    // "48000 Hz, 2 ch, float32": the format of a stream as log lines show it.
    static std::string describe(const AudioFormat& format);
    // The session a track file belongs to: the name of the folder that holds it.
    static std::optional<std::string> sessionOf(const std::optional<std::filesystem::path>& trackFile);
    // A safe record of stage recording.
    static void log(PipelineSeverity severity, const std::optional<std::filesystem::path>& trackFile,
                    const std::string& message, SystemTime at);
};

} // namespace vellumo
