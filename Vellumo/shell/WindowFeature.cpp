#include "shell/WindowFeature.h"

#include "shell/CaptureFeature.h"

namespace vellumo {

WindowFeature::WindowFeature(const FeatureContext& context, Needs needs) : context_(context), needs_(needs)
{
    navigation_ = std::make_unique<NavigationModel>(context_.clock());
    context_.step("navigation", true);
    reviewPrompt_ = std::make_unique<ReviewPromptPolicy>(context_.defaults());
    context_.step("reviewPrompt", true);
}

WindowFeature::~WindowFeature()
{
    if (recordingObserver_) needs_.capture.presentation().isRecording.removeObserver(recordingObserver_);
}

void WindowFeature::showWindow()
{
    if (context_.env.shell.showWindow) context_.env.shell.showWindow();
}

void WindowFeature::openSettings()
{
    navigation_->go(NavigationArea::settings);
    if (context_.env.shell.openSettings) {
        context_.env.shell.openSettings();
    } else {
        showWindow();
    }
}

bool WindowFeature::startUpdater()
{
    auto& presentation = needs_.capture.presentation();
    updates_ = std::make_unique<Updates>(context_.env.updater, [&presentation] { return presentation.isRecording(); });
    recordingObserver_ = presentation.isRecording.observe([this](const bool&) {
        context_.post([this] { updates_->recordingStateChanged(); });
    });
    return true;
}

} // namespace vellumo
