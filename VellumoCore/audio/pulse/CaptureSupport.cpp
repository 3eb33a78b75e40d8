/*
 * Keeps file trouble away from the recorders: a write or close that throws a std::exception is
 * caught here and becomes a failure count or an error record. Log records are filed under the
 * session that the track file's folder names.
 */
#include "audio/pulse/CaptureSupport.h"

#include "audio/AudioTrackTally.h"
#include "audio/TrackFileWriter.h"

#include <fmt/format.h>

namespace vellumo {

std::string CaptureSupport::describe(const AudioFormat& format)
{
    // The cast drops any fraction of the rate: 44100.5 would show as 44100.
    return fmt::format("{} Hz, {} ch, float32", static_cast<long long>(format.sampleRate), format.channelCount);
}

std::optional<std::string> CaptureSupport::sessionOf(const std::optional<std::filesystem::path>& trackFile)
{
    if (!trackFile) return std::nullopt;
    // "sessions/a1/mic.wav" gives "a1"; a bare file name gives an empty string, not none.
    return trackFile->parent_path().filename().string();
}

void CaptureSupport::log(PipelineSeverity severity, const std::optional<std::filesystem::path>& trackFile,
                         const std::string& message, SystemTime at)
{
    PipelineLog::log(PipelineStage::recording, severity, sessionOf(trackFile), PipelinePrivacy::safe, message, at);
}

void CaptureSupport::writeCounted(TrackFileWriter& writer, const AudioBufferView& buffer, AudioTrackTally& tally,
                                  SystemTime at)
{
    // Counted before the write, so a buffer whose write throws is still noted as arrived.
    tally.noteBuffer(at);
    try {
        writer.write(buffer);
        tally.noteWritten();
    } catch (const std::exception&) {
        tally.noteFailed();
    }
}

void CaptureSupport::finish(std::unique_ptr<TrackFileWriter> writer, std::string_view track,
                            const std::optional<std::filesystem::path>& trackFile, SystemTime at)
{
    // Null means there is no writer to close.
    if (!writer) return;
    try {
        writer->finish();
    } catch (const std::exception& error) {
        const std::string prefix = std::string(track) + " track could not be closed: ";
        PipelineLog::logError(PipelineStage::recording, PipelineSeverity::error, sessionOf(trackFile), error, at,
                              [&prefix](const std::string& text) { return prefix + text; });
    }
}

} // namespace vellumo
