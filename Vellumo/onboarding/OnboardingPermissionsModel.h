#pragma once

#include "audio/AudioAccessProbe.h"
#include "foundation/BackgroundWork.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/Observed.h"

#include <functional>
#include <memory>

namespace vellumo {

class SystemAudioProbing;

// The two permission rows of the introduction: the microphone and the system audio. The
// microphone follows the sound server's answer; system audio is tried once (which is what
// makes a desktop portal or policy answer) and tried again when the user comes back to the
// application. Main thread only.
class OnboardingPermissionsModel {
public:
    enum class Grant { notAsked, waiting, granted, denied };
    // The microphone's authorisation as the desktop reports it.
    enum class Authorisation { notDetermined, authorised, denied, restricted };

    struct Dependencies {
        // The process's system-audio recorder, used only for its probe.
        std::shared_ptr<SystemAudioProbing> recorder;
        std::function<Authorisation()> microphoneStatus;
        // Blocking; runs off the main thread. True when access is given.
        std::function<bool()> requestMicrophone;
        std::function<void(std::function<void()>)> postToMain;
        const Clock* clock = nullptr;
    };

    explicit OnboardingPermissionsModel(Dependencies dependencies);
    ~OnboardingPermissionsModel();
    OnboardingPermissionsModel(const OnboardingPermissionsModel&) = delete;
    OnboardingPermissionsModel& operator=(const OnboardingPermissionsModel&) = delete;

    Observed<Grant> microphone{Grant::notAsked};
    Observed<Grant> systemAudio{Grant::notAsked};

    // Asks for microphone access; the grant and the analytics event follow the answer on the main thread.
    void requestMicrophoneAccess();
    // The first system-audio attempt; only from `notAsked`.
    void requestSystemAudio();
    // The application became active: a waiting system-audio row is probed again.
    void recheckSystemAudio();

    static Grant grant(Authorisation status);
    // On Linux the sound server is the authority: it accepts us or refuses us.
    static Authorisation authorisation(AudioAccess::Microphone access);

private:
    SystemTime now() const;

    Dependencies dependencies_;
    std::shared_ptr<OnboardingPermissionsModel*> alive_;
    BackgroundWork requests_;
};

} // namespace vellumo
