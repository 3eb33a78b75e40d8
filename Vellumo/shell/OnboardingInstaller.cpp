#include "shell/OnboardingInstaller.h"

#include "shell/AppController.h"

#include "shell/FirstRunState.h"
#include "shell/OnboardingDownloadsModel.h"
#include "shell/OnboardingPermissionsModel.h"
#include "audio/SystemAudioRecorder.h"
#include "models/SystemMemory.h"

namespace vellumo {

bool OnboardingInstaller::firstRun(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    app.firstRun_ = std::make_unique<FirstRunState>(defaults);
    return true;
}

bool OnboardingInstaller::permissions(AppController& app)
{
    {
        OnboardingPermissionsModel::Dependencies permissions;
        permissions.recorder = std::dynamic_pointer_cast<SystemAudioProbing>(app.systemRecorder_);
        permissions.microphoneStatus = [&app] { return OnboardingPermissionsModel::authorisation(app.microphoneAccessNow()); };
        // The desktop shows no microphone prompt: asking is asking the sound server again.
        permissions.requestMicrophone = [&app] { return app.microphoneAccessNow() == AudioAccess::Microphone::authorised; };
        permissions.postToMain = [main = app.env_.mainThread](std::function<void()> work) { main->post(std::move(work)); };
        permissions.clock = app.env_.clock;
        app.onboardingPermissions_ = std::make_unique<OnboardingPermissionsModel>(std::move(permissions));
    }
    return true;
}

bool OnboardingInstaller::downloads(AppController& app)
{
    {
        OnboardingDownloadsModel::Dependencies downloads;
        downloads.defaults = app.env_.defaults;
        downloads.physicalMemory = [memory = app.env_.physicalMemory] {
            return memory ? memory : SystemMemory::physicalMemory();
        };
        downloads.postToMain = [main = app.env_.mainThread](std::function<void()> work) { main->post(std::move(work)); };
        downloads.clock = app.env_.clock;
        app.onboardingDownloads_ = std::make_unique<OnboardingDownloadsModel>(
            *app.modelDownloads_, [status = app.transcriptionStatusModel_.get()] { return status->isBusy(); },
            std::move(downloads));
    }
    return true;
}

bool OnboardingInstaller::startShowWindow(AppController& app)
{
    if (!app.firstRun_->needsOnboarding()) return false;
    app.showWindow();
    return true;
}

} // namespace vellumo
