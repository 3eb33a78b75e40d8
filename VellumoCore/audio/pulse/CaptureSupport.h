#pragma once

#include "audio/AudioBuffer.h"
#include "log/PipelineLog.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

class AudioTrackTally;
class TrackFileWriter;

// What both track recorders say the same way in their log lines.
struct CaptureSupport {
    // "48000 Hz, 2 ch, float32": the format of a stream as log lines show it.
    static std::string describe(const AudioFormat& format);
    // The session a track file belongs to: the name of the folder that holds it.
    static std::optional<std::string> sessionOf(const std::optional<std::filesystem::path>& trackFile);
    // A safe record of stage recording.
    static void log(PipelineSeverity severity, const std::optional<std::filesystem::path>& trackFile,
                    const std::string& message, SystemTime at);

    // Writes one buffer that arrived at `at` and counts it: a buffer, then a write or a failure.
    static void writeCounted(TrackFileWriter& writer, const AudioBufferView& buffer, AudioTrackTally& tally,
                             SystemTime at);
    // Finishes a writer taken out of a recorder; a failure is logged as
    // "<track> track could not be closed: ...".
    static void finish(std::unique_ptr<TrackFileWriter> writer, std::string_view track,
                       const std::optional<std::filesystem::path>& trackFile, SystemTime at);
};

} // namespace vellumo
