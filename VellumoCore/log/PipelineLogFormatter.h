#pragma once

#include "log/PipelineLogRecord.h"

#include <string>

namespace vellumo {

// The one text form of a record, shared by the file targets and the in-app ring.
struct PipelineLogFormatter {
    // Width of the stage column: the longest stage name ("transcription").
    static std::size_t stageColumnWidth();
    // The session column is padded to this width; longer names are written whole.
    static constexpr std::size_t sessionColumnWidth = 15;

    // "2025-03-04T09:05:07Z": UTC, whole seconds.
    static std::string timestamp(SystemTime time);
    // Severity letter, stage, session and message joined by two spaces; line breaks flattened.
    static std::string body(const PipelineLogRecord& record);
    // The timestamp, two spaces, then the body.
    static std::string line(const PipelineLogRecord& record);
    // CR LF, then CR, then LF each replaced by one space.
    static std::string flattenLineBreaks(std::string_view text);
};

} // namespace vellumo
