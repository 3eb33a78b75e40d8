#pragma once

#include "drafts/qt/DraftsEnvironment.h"

#include <functional>
#include <memory>

class QQmlEngine;

namespace vellumo {

class AppController;

// The meeting drafts' part of the window: the environment every drafts pane shares, fed with
// the program's draft activity and answering a pane's ask for a draft with the controller.
class DraftsScreen {
public:
    DraftsScreen(std::shared_ptr<AppController> controller, QQmlEngine& engine);
    ~DraftsScreen();
    DraftsScreen(const DraftsScreen&) = delete;
    DraftsScreen& operator=(const DraftsScreen&) = delete;

    DraftsEnvironment& environment() { return environment_; }

private:
    void relay();

    std::weak_ptr<AppController> controller_;
    DraftsEnvironment environment_{nullptr};
    std::function<void()> stopWriting_;
    std::function<void()> stopGeneration_;
    bool relayQueued_ = false;
};

} // namespace vellumo
