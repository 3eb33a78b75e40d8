#pragma once

#include <string>

namespace vellumo {

class AppController;
struct LiveTranscriptUpdate;

// Builds the recording road's objects (the presentation, the recorders, the live transcript and
// the controller over them) and starts them; answers what the live transcript asks of the
// main thread. Each step runs once, at its place in the composition root's order.
struct RecordingInstaller {
    static bool presentation(AppController& app);
    static bool powerMonitor(AppController& app);
    static bool liveTranscript(AppController& app);
    static bool lifecycle(AppController& app);
    static bool micRecorder(AppController& app);
    static bool systemRecorder(AppController& app);
    static bool controller(AppController& app);

    static bool startMicrophonePrewarm(AppController& app);
    static bool startRemoveLiveSpools(AppController& app);
    static bool startLiveTranscriptSetting(AppController& app);
    static bool startPowerMonitor(AppController& app);
    static bool startSleepWatcher(AppController& app);

    // Main thread.
    static void liveUpdate(AppController& app, const LiveTranscriptUpdate& update);
    // Fetches the live speech model unless a fetch runs or the last one failed.
    static void ensureLiveModel(AppController& app);
    static void loadKnownVoices(AppController& app, const std::string& session);
    static void applyLiveTranscriptSetting(AppController& app);
    static void recheckBlockedRecording(AppController& app);
};

} // namespace vellumo
