#pragma once

#include "audio/AudioAccessProbe.h"
#include "language/LanguageModelHost.h"
#include "language/ModelCatalogs.h"
#include "models/ModelKey.h"
#include "recording/DetectionCommand.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class AudioProcessSnapshotProviding;
class Clock;
class EmbeddingEngine;
class MainThread;
class MeetingPipeline;
class NetworkWatcher;
class PowerChangeNotifier;
class RecordingHandOff;
class SecretStore;
class SettingsStore;
class SoftwareUpdater;
class SystemSleepWatcher;
class TranscriptionEngine;
class UserNotificationCenter;
struct VellumoNotification;

// What the shell around the application provides.
struct AppShell {
    // Builds the status item and its menu, first of all long-lived objects; none: no tray.
    std::function<void()> makeMenuBar;
    std::function<void()> showWindow;
    std::function<void()> openSettings;
    // The people list reads the index again.
    std::function<void()> reloadPeople;
    // A meeting was deleted: the window lets go of it (selection, list anchor, live transcript).
    std::function<void(const std::string& meetingID)> meetingRemoved;
    // The main window selects a meeting of the session index.
    std::function<void(const std::string& meetingID)> openMeeting;
    // The desktop's privacy settings for the microphone.
    std::function<void()> openSystemSettings;
    // Whether the main window is key and the application active.
    std::function<bool()> isMainWindowKeyAndActive;
    // The meeting groups read the index again.
    std::function<void()> reloadGroups;
    // What the pipeline reports changed: transcribing, an activity list or the drafts being written.
    std::function<void()> pipelineChanged;
    // Opens a web page in the user's browser.
    std::function<void(const std::string& url)> openURL;
};

// What the program around the application gives it: where its files are, its main thread,
// the services of the desktop, and the stand-ins tests bring.
struct AppEnvironment {
    std::filesystem::path root;        // the "Sessions" folder
    std::filesystem::path databaseURL; // the index database file
    SettingsStore* defaults = nullptr;
    // Whether `defaults` is the user's own store (not a test's).
    bool defaultsIsStandard = false;
    MainThread* mainThread = nullptr;
    AppShell shell;
    // The mains-power test and its change notifications.
    std::function<bool()> isOnACPower;
    std::shared_ptr<PowerChangeNotifier> powerNotifier;
    // The sound server for the recorders; none for the user's default.
    std::optional<std::string> soundServer;
    // The detection engine the worker drives. When none is given, one is built over
    // `audioProcesses`; with neither, detection commands are taken and dropped.
    std::shared_ptr<MeetingDetectionControl> meetingDetection;
    // Where the built engine's polls come from (the sound server's clients in the app).
    std::shared_ptr<AudioProcessSnapshotProviding> audioProcesses;
    // Live and full transcription and the follow-ups of a recording; none: nothing is handed on.
    std::shared_ptr<RecordingHandOff> recordingHandOff;
    // Posts a user notification; none: nothing is shown.
    std::function<void(const VellumoNotification&)> notify;
    // The clocks of recording; the system's when none.
    const Clock* clock = nullptr;
    // Runs the one-second recording clock on its own (off in tests that tick by hand).
    bool runRecordingClock = true;
    // The computer's sleep and wake (logind); none: only the calls below report them.
    std::shared_ptr<SystemSleepWatcher> sleepWatcher;
    // The network coming back (NetworkManager); none: work waiting for a download keeps to its timers.
    std::shared_ptr<NetworkWatcher> networkWatcher;
    // The updater of a self-updating build; none: the package manager updates the program.
    std::shared_ptr<SoftwareUpdater> updater;
    // Stands in for the pipeline actors behind the meeting actions (tests); none: the controller's own.
    std::shared_ptr<MeetingPipeline> pipeline;
    // The local language models; none: this build has none and their jobs fail as unavailable.
    LanguageModelHost::Factory makeLanguageEngine;
    // Whether this build runs a language model kind; a kind it cannot run is never fetched and its
    // jobs fail as unavailable. None: every kind the factory makes.
    std::function<bool(LanguageModelKind)> runsLanguageModel;
    // The semantic index's embedding model; none: indexing fails as unavailable.
    std::shared_ptr<EmbeddingEngine> embeddingEngine;
    // A second one of Ask's own, for the questions; none: Ask searches by words alone.
    std::shared_ptr<EmbeddingEngine> askEmbeddingEngine;
    // The user's secrets (the MCP token, the Helper's); none: no MCP server, no Helper models.
    SecretStore* secrets = nullptr;
    // Makes sure the follow-up coordinators' models are on disk, blocking; none: the app's downloads.
    std::function<void(const std::vector<ModelKey>&)> ensureModels;
    // The version reported with the analytics person properties.
    std::string appVersion = "0";
    // The Helper program; none: looked for on the search path.
    std::optional<std::filesystem::path> helperProgram;
    // Whether the Helper is kept running (off in tests that bring their own).
    bool superviseHelper = true;
    // Bytes of memory the models may count on; 0: this computer's.
    std::uint64_t physicalMemory = 0;
    // Asks the notification service for permission; none: nothing is asked.
    std::function<void()> checkNotificationSettings;
    // The notification service: the controller's router becomes its delegate. None: no routing.
    UserNotificationCenter* notificationCenter = nullptr;
    // A scripted launch of the interface tests: no permission request.
    bool underLaunchConfiguration = false;

    // Whether the process installs the pipeline-log targets (a test keeps its own).
    bool installLogTargets = true;
    // Whether microphone access is granted now (decides the recorder prewarm and whether a
    // failed start was a refused microphone); none: the sound server's answer decides.
    std::function<bool()> microphoneAuthorised;
    // What the sound server says of the microphone now (the introduction's permission row,
    // the re-check when the application becomes active); none: asked of `soundServer`.
    std::function<AudioAccess::Microphone()> microphoneAccess;
    // Where models are looked for and fetched from; none: the live catalogs.
    std::optional<ModelCatalogs> modelCatalogs;
    // Makes the transcription engine; none: the engine the "transcriptionEngine" setting names.
    std::function<std::shared_ptr<TranscriptionEngine>()> makeTranscriptionEngine;
};

} // namespace vellumo
