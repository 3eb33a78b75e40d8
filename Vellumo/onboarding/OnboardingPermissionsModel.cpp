/*
 * Turns two permission questions into observable grants and analytics events. The microphone
 * request blocks, so it runs in the background and posts its answer to the main thread, where the
 * grant is read afresh and the event sent. System audio has no status to read: a probe stands in
 * for it, and a failed first probe leaves the row waiting until a second one settles it. A
 * callback that arrives after the model is gone finds an expired handle and does nothing.
 */
#include "onboarding/OnboardingPermissionsModel.h"

#include "analytics/Analytics.h"
#include "audio/AudioTrackRecording.h"

namespace vellumo {

namespace {

void capturePermissionResult(SystemTime at, AnalyticsEvent::Permission permission, bool granted)
{
    Analytics::capture(at, [&] {
        return AnalyticsEvent::OnboardingPermissionResult{
            permission, granted ? AnalyticsEvent::PermissionResult::granted : AnalyticsEvent::PermissionResult::denied};
    });
}

} // namespace

OnboardingPermissionsModel::OnboardingPermissionsModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), alive_(std::make_shared<OnboardingPermissionsModel*>(this))
{
    if (!dependencies_.clock) dependencies_.clock = &Clock::system();
    if (dependencies_.microphoneStatus) microphone.set(grant(dependencies_.microphoneStatus()));
}

// Expires the weak handles, so an answer still queued for the main thread finds no model to write
// to.
OnboardingPermissionsModel::~OnboardingPermissionsModel() { alive_.reset(); }

SystemTime OnboardingPermissionsModel::now() const { return dependencies_.clock->now(); }

OnboardingPermissionsModel::Grant OnboardingPermissionsModel::grant(Authorisation status)
{
    switch (status) {
    case Authorisation::notDetermined: return Grant::notAsked;
    case Authorisation::authorised: return Grant::granted;
    case Authorisation::denied:
    case Authorisation::restricted: return Grant::denied;
    }
    return Grant::notAsked;
}

OnboardingPermissionsModel::Authorisation OnboardingPermissionsModel::authorisation(AudioAccess::Microphone access)
{
    switch (access) {
    case AudioAccess::Microphone::authorised: return Authorisation::authorised;
    case AudioAccess::Microphone::denied: return Authorisation::denied;
    // No server or no capture source: nobody has decided anything yet.
    case AudioAccess::Microphone::noCaptureSource:
    case AudioAccess::Microphone::noServer: return Authorisation::notDetermined;
    }
    return Authorisation::notDetermined;
}

void OnboardingPermissionsModel::requestMicrophoneAccess()
{
    // Captures copies and a weak handle instead of `this`: the posted callback can run after the
    // model is gone, and only that callback, on the main thread, touches the model.
    requests_.start([request = dependencies_.requestMicrophone, post = dependencies_.postToMain,
                     alive = std::weak_ptr<OnboardingPermissionsModel*>(alive_)](std::stop_token) {
        // Without a request function the answer counts as refused.
        const bool given = request && request();
        post([alive, given] {
            auto held = alive.lock();
            if (!held) return;
            OnboardingPermissionsModel& model = **held;
            if (model.dependencies_.microphoneStatus)
                model.microphone.set(grant(model.dependencies_.microphoneStatus()));
            // The answer decides the event, not the status read after it.
            capturePermissionResult(model.now(), AnalyticsEvent::Permission::microphone, given);
        });
    });
}

void OnboardingPermissionsModel::requestSystemAudio()
{
    if (systemAudio() != Grant::notAsked || !dependencies_.recorder) return;
    // A non-null result is the probe's failure. No event is sent yet, since the user may still be
    // answering.
    if (dependencies_.recorder->probe()) {
        systemAudio.set(Grant::waiting);
        return;
    }
    systemAudio.set(Grant::granted);
    capturePermissionResult(now(), AnalyticsEvent::Permission::screen, true);
}

void OnboardingPermissionsModel::recheckSystemAudio()
{
    if (systemAudio() != Grant::waiting || !dependencies_.recorder) return;
    const bool granted = dependencies_.recorder->probe() == nullptr;
    // Either result leaves `waiting`; from `denied`, both system-audio methods return at their
    // guards.
    systemAudio.set(granted ? Grant::granted : Grant::denied);
    capturePermissionResult(now(), AnalyticsEvent::Permission::screen, granted);
}

} // namespace vellumo
