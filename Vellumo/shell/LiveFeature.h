#pragma once

#include "shell/FeatureContext.h"

#include "foundation/NotificationCenter.h"
#include "live/LiveTranscriptModel.h"

#include <memory>
#include <string>

namespace vellumo {

class LibraryFeature;
class FirstRunFeature;
class RoadFeature;

// The live transcript: its model, fed on the main thread straight from the transcription
// coordinator's live relay; it fetches the live speech model when a recording waits for it,
// names the live speakers against the known voices, follows its setting, and prepares the
// live-draft model once the introduction is done.
class LiveFeature {
public:
    struct Needs {
        LibraryFeature& library;
        RoadFeature& road;
        FirstRunFeature& onboarding;
    };
    LiveFeature(const FeatureContext& context, Needs needs);
    ~LiveFeature();

    LiveTranscriptModel& model() { return *model_; }

    // Main thread.
    void liveUpdate(const LiveTranscriptUpdate& update);
    // Fetches the live speech model unless a fetch runs or the last one failed.
    void ensureLiveModel();
    void loadKnownVoices(const std::string& session);
    // Prepares the live-draft model ahead of the first live recording, once the introduction
    // is done and the live transcript is on.
    void applyLiveTranscriptSetting();

    // Takes the transcription coordinator's live lines.
    bool startLiveLines();
    bool startRemoveLiveSpools();
    // The switch, the model's download progress and retry, and the live-draft model.
    bool startSetting();
    void observeSetting();

private:
    FeatureContext context_;
    Needs needs_;
    std::unique_ptr<LiveTranscriptModel> model_;
    bool modelFetching_ = false;
    int firstRunObserver_ = 0;
    ObservationToken settingObserver_;
};

} // namespace vellumo
