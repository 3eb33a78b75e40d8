#pragma once

#include "transcription/WhisperModel.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

struct LiveTranscriptUpdate;

// A developer's measure of how far live drafts and final text lag behind the audio: replays a
// recording's two track files through a real live transcriber at the pace of real time and
// reports six lines. Nothing in the application starts it.
struct LiveDraftCheck {
    // What the updates showed, gathered from whichever thread publishes them.
    struct Lags {
        std::mutex lock;
        std::int64_t draftEnd = 0; // milliseconds on the recording's time line
        std::int64_t finalEnd = 0;
        std::vector<double> draftLags;
        std::vector<double> finalLags;
        std::vector<double> gaps;
        std::optional<double> lastDraftAt;
        double worstBehind = 0;
        int updates = 0;
        bool stoppedSeen = false;

        // `elapsed`: seconds since the start of the check.
        void record(const LiveTranscriptUpdate& update, double elapsed);
        std::vector<std::string> reportLines();
    };

    // "name: n, mean m.ms, p95 p.ps"; the 95th percentile is the sorted value at index
    // floor((n - 1) * 0.95).
    static std::string statisticLine(const std::string& name, const std::vector<double>& values);

    // The f16 model for final pieces and, with a draft folder, the turbo model for drafts.
    // `minutes` bounds the replay. Throws preparation, reading and folder errors.
    static void run(const std::filesystem::path& micFile, const std::filesystem::path& systemFile,
                    const std::filesystem::path& finalModelFolder,
                    const std::optional<std::filesystem::path>& draftModelFolder, double minutes,
                    const std::function<void(const std::string&)>& report);
    // The same on given model entries.
    static void run(const std::filesystem::path& micFile, const std::filesystem::path& systemFile,
                    const WhisperModel& finalModel, const std::filesystem::path& finalModelFolder,
                    const std::optional<std::pair<WhisperModel, std::filesystem::path>>& draftModel, double minutes,
                    const std::function<void(const std::string&)>& report);
};

} // namespace vellumo
