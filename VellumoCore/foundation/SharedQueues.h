#pragma once

#include <array>
#include <string_view>

namespace vellumo {

// The labels of the core's serial executors, all of them and only here. Each belongs to
// one component, is created with it, and is never shared: the label is what diagnostics
// show. Labels that users' diagnostics already know keep their established names; the
// others follow "app.vellumo.<component>".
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
    static constexpr std::string_view meetingDetection = "app.vellumo.meeting-detection";
    static constexpr std::string_view whisper = "com.vellumo.whisper";
    static constexpr std::string_view whisperPieces = "app.vellumo.whisper-pieces";
    static constexpr std::string_view whisperEngine = "app.vellumo.whisper-engine";
    static constexpr std::string_view parakeetEngine = "app.vellumo.parakeet-engine";
    static constexpr std::string_view store = "app.vellumo.store";
    static constexpr std::string_view meetingGroups = "app.vellumo.meeting-groups";
    static constexpr std::string_view semanticIndexEmbedder = "app.vellumo.semantic-index-embedder";
    static constexpr std::string_view languageModelHost = "app.vellumo.language-model-host";
    static constexpr std::string_view modelDownloadStates = "app.vellumo.model-download-states";
    static constexpr std::string_view transcriptionCoordinator = "app.vellumo.transcription-coordinator";
    static constexpr std::string_view transcriptionDrain = "app.vellumo.transcription-drain";
    static constexpr std::string_view liveTranscriber = "app.vellumo.live-transcriber";
    static constexpr std::string_view liveTranscription = "app.vellumo.live-transcription";
    static constexpr std::string_view meetingSummarizer = "app.vellumo.meeting-summarizer";
    static constexpr std::string_view summaryCoordinator = "app.vellumo.summary-coordinator";
    static constexpr std::string_view correctionCoordinator = "app.vellumo.correction-coordinator";
    static constexpr std::string_view semanticIndexCoordinator = "app.vellumo.semantic-index-coordinator";
    static constexpr std::string_view speakerDiarizer = "app.vellumo.speaker-diarizer";

    static constexpr std::array all{
        pipelineLog,   pipelineLogRing,    analytics,       micLifecycle,   systemTap,
        systemTapLifecycle, trackSampleFeed, audioDevices,  askHistory,     meetingDetectionDiagnostics,
        meetingDetectionLog, meetingDetection, whisper,      whisperPieces,   whisperEngine,  parakeetEngine, store,
        meetingGroups, semanticIndexEmbedder, languageModelHost, modelDownloadStates,
        transcriptionCoordinator, transcriptionDrain, liveTranscriber, liveTranscription,
        meetingSummarizer, summaryCoordinator, correctionCoordinator, semanticIndexCoordinator,
        speakerDiarizer,
    };
};

} // namespace vellumo
