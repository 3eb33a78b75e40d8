#pragma once

#include "foundation/SessionFiles.h"
#include "models/TranscriptSegment.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// "transcript.live.json": what live transcription made final of each track so far, in
// milliseconds from each track's own start (track offsets live in "meta.json").
struct LiveTranscriptFile {
    static constexpr const char* fileName = SessionFiles::transcriptLive.data();

    struct Segment {
        std::int64_t startMs = 0;
        std::int64_t endMs = 0;
        std::string text;
        std::optional<float> confidence;
        std::optional<float> minConfidence;
        bool operator==(const Segment&) const = default;
    };

    struct Track {
        std::int64_t coveredUntilMs = 0;
        std::optional<std::string> language; // the first one a piece reported
        std::vector<Segment> segments;
        bool operator==(const Track&) const = default;

        // Appends the segments, moves the coverage, and takes the language only while none is set.
        void record(const std::vector<TranscriptSegment>& transcribed, const std::optional<std::string>& language,
                    double coveredUntilSeconds);
        std::vector<TranscriptSegment> transcriptSegments() const;
    };

    std::string engine; // empty until the live transcriber first had its piece engine
    std::string model;
    std::map<std::string, Track> tracks; // by track key

    bool operator==(const LiveTranscriptFile&) const = default;

    // Compact JSON, keys sorted.
    std::string encode() const;
    // Nothing when a required key is missing or mistyped; unknown keys are ignored.
    static std::optional<LiveTranscriptFile> decode(std::string_view json);

    // Atomic; throws std::system_error and leaves any earlier file in place.
    void write(const std::filesystem::path& folder) const;
    // Nothing when the file is missing, unreadable or does not decode.
    static std::optional<LiveTranscriptFile> read(const std::filesystem::path& folder);
    // Every error, a missing file included, is ignored.
    static void remove(const std::filesystem::path& folder);
};

} // namespace vellumo
