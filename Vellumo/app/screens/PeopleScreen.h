#pragma once

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace vellumo {

class AppController;
class MainThread;
class PeopleViewModel;

// The People destination: its view model over the controller's people model, installed in the
// engine before the window loads, and the pane placed in the window's people slot.
class PeopleScreen {
public:
    PeopleScreen(AppController& controller, QQmlEngine& engine, MainThread& mainThread);
    ~PeopleScreen();
    void place(QQmlEngine& engine, QQuickWindow& window);

private:
    std::unique_ptr<PeopleViewModel> view_;
};

} // namespace vellumo
