#pragma once

#include "meeting/MeetingPageDocument.h"

#include "meeting/TranscriptTimelineItems.h"
#include "sessions/Transcript.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// What the transcript timeline draws: the lines of the version on show (with the reader's
// corrections), the ones a search lets through, the rows with their time markers, and the
// speaker labels a line's speaker menu offers. A line's position in `activeSegments` is its
// index everywhere on the page.
struct TranscriptTimelinePresentation {
    struct Line {
        Transcript::Segment segment;
        // Only while the reviewed version shows: the machine transcript's words when they differ.
        std::optional<std::string> reviewedOriginal;
        // From this line's start to the next one's, in seconds; the last runs to infinity.
        double turnStart = 0;
        double turnEnd = std::numeric_limits<double>::infinity();
        bool isEdited = false;
        // The words before the reader's correction, when they differ from the shown ones.
        std::optional<std::string> machineText;
        std::string machineSpeaker;
        bool operator==(const Line&) const = default;
    };

    std::vector<Transcript::Segment> activeSegments;
    std::vector<std::int64_t> visibleIndices;
    std::vector<TimelineItem> items;
    std::vector<Line> lines;
    std::vector<std::string> speakerLabels;
    std::map<std::string, std::string> speakerNames;

    struct Inputs {
        TranscriptVersion version = TranscriptVersion::reviewed;
        std::string query;
        std::optional<std::chrono::system_clock::time_point> startDate;
        std::int64_t durationSeconds = 0;
        std::string timeZoneID = "UTC";
        std::string localeID = "en_US";
    };

    // Everything empty without a document.
    static TranscriptTimelinePresentation make(const std::optional<MeetingPageDocument>& document, const Inputs& inputs);

    // Whether `text` holds `query`, ignoring case the way the locale folds it.
    static bool matches(const std::string& text, const std::string& query);

    bool operator==(const TranscriptTimelinePresentation&) const = default;
};

// Whether the timeline keeps the line under the playhead in view.
struct TranscriptFollow {
    bool isFollowing = true;
    bool isScrubbing = false;
    bool operator==(const TranscriptFollow&) const = default;
};

} // namespace vellumo
