#pragma once

#include "activity/SessionActivity.h"
#include "models/ModelKey.h"
#include "pipeline/MeetingRoad.h"
#include "pipeline/TranscriptionCoordinator.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class AppController;
struct DraftActivity;

// Builds the meeting road's objects (transcription, the store gateway, the downloads, the
// pipeline actors and the road over them), hooks the road's stages together at start-up,
// and keeps the main-thread relays of what the pipeline reports.
struct RoadInstaller {
    static bool transcription(AppController& app);
    static bool storeGateway(AppController& app);
    static bool sessionActivity(AppController& app);
    static bool modelDownloads(AppController& app);
    static bool transcriptionStatus(AppController& app);
    static bool languageHost(AppController& app);
    // A stage the pipeline actors built with the language host.
    static bool builtWithTheActors(AppController& app);

    static bool startTranscription(AppController& app);
    static bool startDrafts(AppController& app);
    static bool startCorrection(AppController& app);
    static bool startSummary(AppController& app);
    static bool startSemanticIndex(AppController& app);
    static bool startOpenIndex(AppController& app);
    // A transcription queue waiting for its models asks again when the network comes back.
    static bool startNetworkWatcher(AppController& app);
    static void wireTranscription(AppController& app);

    // The main-thread relays.
    static void transcriptionStatusChanged(AppController& app, const TranscriptionCoordinator::Status& status);
    static void activityChanged(AppController& app, std::vector<SessionActivity> activity,
                                SessionActivity::Pipeline pipeline);
    static void draftActivityChanged(AppController& app, const DraftActivity& activity);
    static void storeOpened(AppController& app, bool opened);
    // The closure that hands a pipeline's activity list to the main thread, in order.
    static std::function<void(const std::vector<SessionActivity>&)> activityRelay(AppController& app,
                                                                                   SessionActivity::Pipeline pipeline);
    // What the meeting road tells the main thread.
    static MeetingRoad::Relays roadRelays(AppController& app);
    static MeetingRoad::EnsureModels ensureModels(AppController& app);
    static std::optional<std::string> paceModelKey(const AppController& app, SessionActivity::Pipeline pipeline);
    static bool drainAtLaunch(const AppController& app);
};

} // namespace vellumo
