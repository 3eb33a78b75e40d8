#pragma once

#include <string>
#include <variant>
#include <vector>

namespace vellumo {

// Splits one transcription job into units weighted by their expected work, and
// turns "unit i is done to fraction x" into the fraction of the whole job.
struct TranscriptionWorkPlan {
    // Diarizing weighs this much per second of audio against 1 for transcribing it.
    static constexpr double diarizeWeight = 0.0427;

    struct Track {
        std::string key;   // "mic" or "system"
        std::string file;  // the track's file name in the session folder
        double seconds = 0;
        bool diarized = false;
        bool operator==(const Track&) const = default;
    };

    struct Unit {
        struct Diarize {
            std::string track;  // the track's file
            bool operator==(const Diarize&) const = default;
        };
        struct Transcribe {
            std::string track;  // the track's file
            int index = 0;      // counted from 1
            int of = 0;
            bool operator==(const Transcribe&) const = default;
        };
        using Kind = std::variant<Diarize, Transcribe>;

        Kind kind;
        double share = 0;
        bool operator==(const Unit&) const = default;
    };

    std::vector<Unit> units;

    TranscriptionWorkPlan() = default;
    // Tracks in the order the job processes them.
    explicit TranscriptionWorkPlan(const std::vector<Track>& tracks);

    // The whole job's fraction, 0...1, when unit `index` (from 0) is done to `fraction`.
    double progress(long long index, double fraction) const;

    bool operator==(const TranscriptionWorkPlan&) const = default;
};

} // namespace vellumo
