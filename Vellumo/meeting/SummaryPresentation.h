#pragma once

#include "activity/SessionActivity.h"
#include "language/HelperError.h"
#include "sessions/Transcript.h"
#include "summaries/MeetingSummary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vellumo {

// What the summary pane of a meeting page shows: one pure rule shared by the page's
// model and its pane.
struct SummaryPresentation {
    // Why there is no summary, or why the latest attempt failed.
    struct Unavailability {
        struct Ordinary {
            std::string text;
            bool operator==(const Ordinary&) const = default;
        };
        struct HelperUnavailable {
            HelperError error;
            bool operator==(const HelperUnavailable&) const = default;
        };
        enum class Simple { emptyTranscript, modelNotDownloaded, unsupportedHardware, noReadableParts, unusableOutput };
        std::variant<Ordinary, HelperUnavailable, Simple> value;

        static Unavailability ordinary(std::string text) { return {Ordinary{std::move(text)}}; }
        static Unavailability helperUnavailable(HelperError error) { return {HelperUnavailable{std::move(error)}}; }
        static Unavailability simple(Simple reason) { return {reason}; }

        // An ordinary text unchanged, a Helper failure's description, else the localised text.
        std::string message() const;
        bool operator==(const Unavailability&) const = default;
    };

    struct Running {
        SessionActivity activity;
        std::optional<std::int64_t> part;
        std::optional<std::int64_t> total;
        bool finalPass = false;
        bool operator==(const Running&) const = default;
    };
    struct Present {
        MeetingSummary summary;
        bool operator==(const Present&) const = default;
    };
    struct Stale {
        MeetingSummary summary;
        bool operator==(const Stale&) const = default;
    };
    struct NamesChanged {
        MeetingSummary summary;
        bool operator==(const NamesChanged&) const = default;
    };
    struct Incomplete {
        MeetingSummary summary;
        std::int64_t failedParts = 0;
        bool operator==(const Incomplete&) const = default;
    };
    struct PresentAfterFailure {
        MeetingSummary summary;
        std::string message;
        bool operator==(const PresentAfterFailure&) const = default;
    };
    struct Unavailable {
        Unavailability reason;
        bool operator==(const Unavailable&) const = default;
    };
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    using State = std::variant<Running, Present, Stale, NamesChanged, Incomplete, PresentAfterFailure, Unavailable,
                               Absent, Loading>;

    // `summary` comes with the reader's overlay laid over it; `activity` only when its
    // pipeline is the summary's.
    static State state(const std::optional<MeetingSummary>& summary, const std::optional<Unavailability>& failure,
                       const std::optional<SessionActivity>& activity, std::int64_t segmentCount,
                       const std::optional<SpeakerNames>& speakerNames, bool reloading);
};

} // namespace vellumo
