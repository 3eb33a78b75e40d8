#include "shell/FirstRunFeature.h"

#include "shell/CaptureFeature.h"
#include "shell/RoadFeature.h"
#include "shell/WindowFeature.h"

#include "audio/SystemAudioRecorder.h"

namespace vellumo {

FirstRunFeature::FirstRunFeature(const FeatureContext& context, Needs needs) : needs_(needs)
{
    firstRun_ = std::make_unique<FirstRunState>(context.defaults());
    context.step("firstRun", true);

    OnboardingPermissionsModel::Dependencies permissions;
    permissions.recorder = std::dynamic_pointer_cast<SystemAudioProbing>(needs.capture.systemRecorder());
    permissions.microphoneStatus = [context] { return OnboardingPermissionsModel::authorisation(context.microphoneAccessNow()); };
    // The desktop shows no microphone prompt: asking is asking the sound server again.
    permissions.requestMicrophone = [context] { return context.microphoneAccessNow() == AudioAccess::Microphone::authorised; };
    permissions.postToMain = [main = context.mainThread](std::function<void()> work) { main->post(std::move(work)); };
    permissions.clock = context.env.clock;
    permissions_ = std::make_unique<OnboardingPermissionsModel>(std::move(permissions));
    context.step("onboardingPermissions", true);

    OnboardingDownloadsModel::Dependencies downloads;
    downloads.defaults = context.env.defaults;
    downloads.physicalMemory = [context] { return context.physicalMemory(); };
    downloads.postToMain = [main = context.mainThread](std::function<void()> work) { main->post(std::move(work)); };
    downloads.clock = context.env.clock;
    downloads_ = std::make_unique<OnboardingDownloadsModel>(
        needs.road.modelDownloads(), [status = &needs.road.statusModel()] { return status->isBusy(); }, std::move(downloads));
    context.step("onboardingDownloads", true);
}

FirstRunFeature::~FirstRunFeature() = default;

bool FirstRunFeature::startShowWindow()
{
    if (!firstRun_->needsOnboarding()) return false;
    needs_.window.showWindow();
    return true;
}

} // namespace vellumo
