#pragma once

#include "sessions/Transcript.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// The text formats a transcript can be saved in, in the order the export panel lists them.
enum class TranscriptFormat { markdown, text, srt, vtt };

const std::vector<TranscriptFormat>& allTranscriptFormats();
std::string_view rawValue(TranscriptFormat format);
std::optional<TranscriptFormat> transcriptFormatFromRawValue(std::string_view raw);
// The localised name of the format.
std::string title(TranscriptFormat format);
// "md", "txt", "srt", "vtt".
std::string_view fileExtension(TranscriptFormat format);

// Renders a transcript as one text in any of the formats.
struct TranscriptExporter {
    // The title and second heading are printed by Markdown only.
    static std::string render(const Transcript& transcript, TranscriptFormat format, std::string_view title,
                              const std::optional<std::string>& secondHeading, const SpeakerNames& names);
    // "hh:mm:ss" + separator + "mmm"; hours may run past two digits.
    static std::string subtitleTime(std::int64_t ms, char separator);
    static std::string srtCue(std::size_t index, const Transcript::Segment& line, const SpeakerNames& names);
};

} // namespace vellumo
