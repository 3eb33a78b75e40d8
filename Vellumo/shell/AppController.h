#pragma once

#include "shell/AppEnvironment.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace vellumo {

class AskFeature;
class CaptureFeature;
class DetectionFeature;
class GroupsFeature;
class HelperAppFeature;
class LaunchFeature;
class LibraryFeature;
class LiveFeature;
class McpFeature;
class MeetingActionsFeature;
class NotificationsFeature;
class FirstRunFeature;
class PeopleFeature;
class RecordingFeature;
class RoadFeature;
class TrayFeature;
class WindowFeature;

// The composition root: makes the application's features once, in one fixed order, each from
// the features made before it; starts their background work in a second fixed order; shuts
// them down and lets them go in the reverse of the first. Each feature owns what it builds and
// answers what reaches it; the controller keeps only the two orders, the environment, the
// construction log and the shutdown. Plain C++: the Qt shell gives it a main thread and the
// few things only a window system can do. Every callback a feature hands out holds the
// controller weakly and does nothing once it is gone.
class AppController : public std::enable_shared_from_this<AppController> {
public:
    using Environment = AppEnvironment;
    using Shell = AppShell;

    // One step of the construction, by the object or action it names, and whether this build
    // has the service behind it.
    struct Step {
        std::string name;
        bool built = true;
        bool operator==(const Step&) const = default;
    };

    // Makes and starts every feature; never fails. Slow work runs after it returns.
    static std::shared_ptr<AppController> make(Environment environment);
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // Steps of construction and start-up, in the order they ran.
    const std::vector<Step>& constructionLog() const { return log_; }
    const std::filesystem::path& root() const { return env_.root; }

    // Synchronous: returns when everything was stopped and the log flushed. Safe to call twice.
    void shutdown();
    bool isShutDown() const { return shutDown_; }

    // The features, in the order they are made.
    TrayFeature& tray();
    CaptureFeature& capture();
    WindowFeature& window();
    LibraryFeature& library();
    PeopleFeature& people();
    GroupsFeature& groups();
    McpFeature& mcp();
    RoadFeature& road();
    FirstRunFeature& onboarding();
    AskFeature& ask();
    LaunchFeature& launch();
    DetectionFeature& detection();
    HelperAppFeature& helper();
    NotificationsFeature& notifications();
    LiveFeature& live();
    RecordingFeature& recording();
    MeetingActionsFeature& meetingActions();

    struct Features;

private:
    explicit AppController(Environment environment);
    void construct();
    void startUp();

    Environment env_;
    std::vector<Step> log_;
    bool shutDown_ = false;
    // Requested by the shutdown: ends the features' waits for downloads, so none waits on a
    // main thread that is itself waiting for them.
    std::stop_source quitting_;
    std::unique_ptr<Features> features_;
};

} // namespace vellumo
