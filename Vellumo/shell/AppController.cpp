#include "shell/AppController.h"
#include "shell/QuitWatchdog.h"

#include "shell/AskFeature.h"
#include "shell/CaptureFeature.h"
#include "shell/DetectionFeature.h"
#include "shell/FeatureContext.h"
#include "shell/GroupsFeature.h"
#include "shell/HelperAppFeature.h"
#include "shell/LaunchFeature.h"
#include "shell/LibraryFeature.h"
#include "shell/LiveFeature.h"
#include "shell/McpFeature.h"
#include "shell/MeetingActionsFeature.h"
#include "shell/NotificationsFeature.h"
#include "shell/FirstRunFeature.h"
#include "shell/PeopleFeature.h"
#include "shell/RecordingFeature.h"
#include "shell/RoadFeature.h"
#include "shell/TrayFeature.h"
#include "shell/WindowFeature.h"

#include "audio/AudioTrackRecording.h"
#include "log/PipelineLog.h"
#include "platform/NetworkWatcher.h"
#include "platform/PowerMonitor.h"
#include "platform/SystemSleepWatcher.h"

namespace vellumo {

// The features made so far, and their owner: each is let go of in the reverse of the order it
// was made in.
struct AppController::Features {
    TrayFeature* tray = nullptr;
    CaptureFeature* capture = nullptr;
    WindowFeature* window = nullptr;
    LibraryFeature* library = nullptr;
    PeopleFeature* people = nullptr;
    GroupsFeature* groups = nullptr;
    McpFeature* mcp = nullptr;
    RoadFeature* road = nullptr;
    FirstRunFeature* onboarding = nullptr;
    AskFeature* ask = nullptr;
    LaunchFeature* launch = nullptr;
    DetectionFeature* detection = nullptr;
    HelperAppFeature* helper = nullptr;
    NotificationsFeature* notifications = nullptr;
    LiveFeature* live = nullptr;
    RecordingFeature* recording = nullptr;
    MeetingActionsFeature* meetingActions = nullptr;

    template <typename Feature, typename... Arguments>
    Feature* make(Arguments&&... arguments)
    {
        auto feature = std::make_shared<Feature>(std::forward<Arguments>(arguments)...);
        owned.push_back(feature);
        return feature.get();
    }

    ~Features()
    {
        while (!owned.empty()) owned.pop_back();
    }

private:
    std::vector<std::shared_ptr<void>> owned;
};

namespace {

using Features = AppController::Features;

// The order the features are made in; each takes what it needs of the ones above it. Each
// notes its objects in the construction log as it makes them, including the services this
// build does not have, as not built.
constexpr void (*makeSteps[])(Features&, const FeatureContext&) = {
    [](Features& f, const FeatureContext& c) { f.tray = f.make<TrayFeature>(c); },
    [](Features& f, const FeatureContext& c) { f.capture = f.make<CaptureFeature>(c); },
    [](Features& f, const FeatureContext& c) { f.window = f.make<WindowFeature>(c, WindowFeature::Needs{*f.capture}); },
    [](Features& f, const FeatureContext& c) { f.library = f.make<LibraryFeature>(c); },
    [](Features& f, const FeatureContext& c) { f.people = f.make<PeopleFeature>(c, PeopleFeature::Needs{*f.library}); },
    [](Features& f, const FeatureContext& c) { f.groups = f.make<GroupsFeature>(c, GroupsFeature::Needs{*f.library}); },
    [](Features& f, const FeatureContext& c) { f.mcp = f.make<McpFeature>(c, McpFeature::Needs{*f.library}); },
    [](Features& f, const FeatureContext& c) {
        f.road = f.make<RoadFeature>(c, RoadFeature::Needs{*f.library, *f.people, *f.groups});
    },
    [](Features& f, const FeatureContext& c) {
        f.onboarding = f.make<FirstRunFeature>(c, FirstRunFeature::Needs{*f.capture, *f.window, *f.road});
    },
    [](Features& f, const FeatureContext& c) { f.ask = f.make<AskFeature>(c, AskFeature::Needs{*f.library, *f.road}); },
    [](Features& f, const FeatureContext& c) {
        f.launch = f.make<LaunchFeature>(c, LaunchFeature::Needs{*f.onboarding, *f.library, *f.road});
    },
    [](Features& f, const FeatureContext& c) { f.detection = f.make<DetectionFeature>(c, DetectionFeature::Needs{*f.capture}); },
    [](Features& f, const FeatureContext& c) { f.helper = f.make<HelperAppFeature>(c); },
    [](Features& f, const FeatureContext& c) {
        f.notifications = f.make<NotificationsFeature>(c, NotificationsFeature::Needs{*f.window, *f.library});
    },
    [](Features& f, const FeatureContext& c) {
        f.live = f.make<LiveFeature>(c, LiveFeature::Needs{*f.library, *f.road, *f.onboarding});
    },
    [](Features& f, const FeatureContext& c) {
        f.recording = f.make<RecordingFeature>(c, RecordingFeature::Needs{*f.capture, *f.library, *f.road, *f.onboarding,
                                                                          *f.detection, *f.live, *f.notifications});
    },
    [](Features& f, const FeatureContext& c) {
        f.meetingActions =
            f.make<MeetingActionsFeature>(c, MeetingActionsFeature::Needs{*f.window, *f.library, *f.people, *f.road, *f.live});
    },
};

// One step of starting the background work once every feature is made: the name it has in the
// construction log (none: it is not logged) and what it runs. A step that did not run (this
// build or this launch has nothing for it) is not logged.
struct StartStep {
    const char* name;
    bool (*run)(Features&);
};

constexpr StartStep startUpSteps[] = {
    {"start.microphonePrewarm", [](Features& f) { return f.recording->startMicrophonePrewarm(); }},
    // The worker runs from its making.
    {"start.detectionWorker", [](Features&) { return true; }},
    {"start.transcription", [](Features& f) { return f.road->startTranscription(); }},
    {nullptr, [](Features& f) { return f.live->startLiveLines(); }},
    {"start.drafts", [](Features& f) { return f.road->startDrafts(); }},
    {"start.correction", [](Features& f) { return f.road->startCorrection(); }},
    {"start.summary", [](Features& f) { return f.road->startSummary(); }},
    {"start.semanticIndex", [](Features& f) { return f.road->startSemanticIndex(); }},
    {"start.removeLiveSpools", [](Features& f) { return f.live->startRemoveLiveSpools(); }},
    {"start.liveTranscriptSetting", [](Features& f) { return f.live->startSetting(); }},
    {"start.powerMonitor", [](Features& f) { return f.road->startPowerMonitor(); }},
    {"start.openIndex", [](Features& f) { return f.library->startOpening(f.road->offMain()); }},
    {"start.settingObservers",
     [](Features& f) {
         f.live->observeSetting();
         f.recording->observeSetting();
         f.mcp->observeSetting();
         return true;
     }},
    {"start.firstDetectionState", [](Features& f) { return f.recording->startFirstDetectionState(); }},
    {"start.sleepWatcher", [](Features& f) { return f.recording->startSleepWatcher(); }},
    {"start.networkWatcher", [](Features& f) { return f.road->startNetworkWatcher(); }},
    {"start.updater", [](Features& f) { return f.window->startUpdater(); }},
    {"start.helperSupervisor", [](Features& f) { return f.helper->startSupervisor(); }},
    {nullptr, [](Features& f) { return f.launch->startPersonProperties(); }},
    {"start.showWindowForOnboarding", [](Features& f) { return f.onboarding->startShowWindow(); }},
};

} // namespace

std::shared_ptr<AppController> AppController::make(Environment environment)
{
    std::shared_ptr<AppController> controller(new AppController(std::move(environment)));
    controller->construct();
    controller->startUp();
    return controller;
}

AppController::AppController(Environment environment) : env_(std::move(environment)) {}

AppController::~AppController()
{
    shutdown();
    QuitSteps::enter("taking the features down");
    features_.reset();
}

void AppController::construct()
{
    features_ = std::make_unique<Features>();
    const FeatureContext context{env_, weak_from_this(), quitting_.get_token(),
                                 [this](const std::string& name, bool built) { log_.push_back({name, built}); },
                                 env_.mainThread};
    for (auto make : makeSteps) make(*features_, context);
}

void AppController::startUp()
{
    for (const auto& start : startUpSteps) {
        if (start.run(*features_) && start.name) log_.push_back({start.name, true});
    }
}

void AppController::shutdown()
{
    if (shutDown_ || !features_ || !features_->meetingActions) return;
    auto& f = *features_;
    auto transition = f.capture->lifecycle()->shutdown();
    if (!transition) return; // already ran
    shutDown_ = true;
    quitting_.request_stop();
    QuitSteps::enter("stopping the sleep, network and power watchers");
    if (env_.sleepWatcher) env_.sleepWatcher->stop();
    if (env_.networkWatcher) env_.networkWatcher->stop();
    f.road->powerMonitor().stop();
    QuitSteps::enter("stopping meeting detection");
    f.recording->controller().sendDetectionCommand(*transition);
    f.detection->commands().finish();
    f.detection->commands().drain();
    // A running recording is finalised here, so its "meta.json" exists when the process ends.
    QuitSteps::enter("finishing the recording");
    f.recording->controller().shutdown();
    QuitSteps::enter("stopping the recorders");
    f.capture->micRecorder()->stop();
    f.capture->systemRecorder()->stop();
    QuitSteps::enter("stopping the MCP server");
    f.mcp->shutdown();
    QuitSteps::enter("stopping the Helper's supervisor");
    f.helper->stop();
    QuitSteps::enter("draining the detection diagnostics");
    f.detection->drainDiagnostics();
    QuitSteps::enter("writing the log");
    PipelineLog::log(PipelineStage::app, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe, "shutting down");
    PipelineLog::flush();
}

TrayFeature& AppController::tray() { return *features_->tray; }
CaptureFeature& AppController::capture() { return *features_->capture; }
WindowFeature& AppController::window() { return *features_->window; }
LibraryFeature& AppController::library() { return *features_->library; }
PeopleFeature& AppController::people() { return *features_->people; }
GroupsFeature& AppController::groups() { return *features_->groups; }
McpFeature& AppController::mcp() { return *features_->mcp; }
RoadFeature& AppController::road() { return *features_->road; }
FirstRunFeature& AppController::onboarding() { return *features_->onboarding; }
AskFeature& AppController::ask() { return *features_->ask; }
LaunchFeature& AppController::launch() { return *features_->launch; }
DetectionFeature& AppController::detection() { return *features_->detection; }
HelperAppFeature& AppController::helper() { return *features_->helper; }
NotificationsFeature& AppController::notifications() { return *features_->notifications; }
LiveFeature& AppController::live() { return *features_->live; }
RecordingFeature& AppController::recording() { return *features_->recording; }
MeetingActionsFeature& AppController::meetingActions() { return *features_->meetingActions; }

} // namespace vellumo
