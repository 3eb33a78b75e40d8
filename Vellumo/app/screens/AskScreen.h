#pragma once

#include <cstdint>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace vellumo {

class AppController;
class AskViewModel;

// The Ask panel's faces in the window: the view model over the application's Ask sessions,
// installed in the engine, and the face component placed in the window's Ask panel.
class AskScreen {
public:
    AskScreen(std::shared_ptr<AppController> controller, QQmlEngine& engine);
    ~AskScreen();
    AskScreen(const AskScreen&) = delete;
    AskScreen& operator=(const AskScreen&) = delete;

    void place(QQmlEngine& engine, QQuickWindow& window);

private:
    std::unique_ptr<AskViewModel> view_;
    std::weak_ptr<AppController> controller_;
    std::uint64_t indexToken_ = 0;
};

} // namespace vellumo
