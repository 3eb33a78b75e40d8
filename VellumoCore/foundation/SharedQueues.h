#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vellumo {

// The labels of the core's serial executors. Each belongs to one component, is
// created with it, and is never shared: the label is what diagnostics show.
struct SharedQueues {
    static constexpr std::string_view pipelineLog = "app.vellumo.pipeline-log";
    static constexpr std::string_view pipelineLogRing = "app.vellumo.pipeline-log-ring";
    static constexpr std::string_view analytics = "app.vellumo.analytics";
    static constexpr std::string_view micLifecycle = "com.tessaloom.vellumo.mic-lifecycle";
    static constexpr std::string_view systemTap = "com.tessaloom.vellumo.system-tap";
    static constexpr std::string_view systemTapLifecycle = "com.tessaloom.vellumo.system-tap-lifecycle";
    static constexpr std::string_view trackSampleFeed = "com.tessaloom.vellumo.track-sample-feed";
    static constexpr std::string_view audioDevices = "com.tessaloom.vellumo.audio-devices";
    static constexpr std::string_view askHistory = "vellumo.ask-history";
    static constexpr std::string_view meetingDetectionDiagnostics = "app.vellumo.meeting-detection-diagnostics";
    static constexpr std::string_view meetingDetectionLog = "app.vellumo.meeting-detection-log";
    static constexpr std::string_view whisper = "com.vellumo.whisper";

    static constexpr std::array<std::string_view, 12> all{
        pipelineLog,   pipelineLogRing, analytics,  micLifecycle,
        systemTap,     systemTapLifecycle, trackSampleFeed, audioDevices,
        askHistory,    meetingDetectionDiagnostics, meetingDetectionLog, whisper,
    };
};

// The one audio format in which recorders feed live listeners and speech engines
// read finished tracks: 32-bit float samples, 16 kHz, one channel, not interleaved.
struct AnalysisAudioFormat {
    static constexpr double sampleRate = 16000.0;
    static constexpr std::uint32_t channelCount = 1;
    static constexpr std::uint32_t bitsPerSample = 32;
    static constexpr bool floatingPoint = true;
    static constexpr bool interleaved = false;
};

// Starting values several components share, declared once.
struct CoreStartingValues {
    // The system-audio recorder's level scratch area, in 32-bit float samples; tap
    // buffers longer than this are not metered.
    static constexpr std::uint32_t levelScratchSamples = 65535;
    // Model names of the streaming speech engine and the offline diarizer.
    static constexpr std::string_view streamingSpeechModelName = "parakeet-tdt-0.6b-v3-coreml";
    static constexpr std::string_view offlineDiarizerModelName = "speaker-diarization-coreml-offline";
    // A transcript or meeting query made without a limit lists at most this many rows.
    static constexpr int defaultQueryLimit = 50;
    static constexpr int defaultQueryOffset = 0;
};

} // namespace vellumo
