#include "tray/MenuBarBlockedPresentation.h"

#include "Strings.h"

namespace vellumo {

MenuBarBlockedPresentation::MenuBarBlockedPresentation(const RecordingBlockedState& state)
{
    switch (state.kind) {
    case RecordingBlockedState::Kind::notFinalised:
        title = Strings::localized("menubar.status.unsaved.title", "Recording session details were not saved.");
        message = Strings::format("menubar.blocked.notFinalised",
                                  "Audio from the named time exists but its session details were not written.",
                                  {state.time});
        actionLabel = Strings::localized("notification.action.openVellumo", "Opens Vellumo.");
        disabledReason = Strings::localized("menubar.blocked.previousNotFinalised",
                                            "Recording is disabled because the previous recording was not finalised.");
        action = Action::openVellumo;
        break;
    case RecordingBlockedState::Kind::microphoneDenied:
        title = Strings::localized("menubar.status.blocked.title", "Microphone access is blocked.");
        message = Strings::localized("menubar.status.blocked.body", "The system is blocking microphone recording.");
        actionLabel = Strings::localized("permission.action.openSystemSettings", "Opens the system's settings.");
        disabledReason = Strings::localized("menubar.blocked.microphone",
                                            "Recording is disabled because microphone access is off.");
        action = Action::openSystemSettings;
        break;
    case RecordingBlockedState::Kind::failedToStart:
        title = Strings::localized("menubar.status.failed.title", "Recording could not start.");
        message = Strings::localized("menubar.status.failed.body", "The input device failed and nothing was captured.");
        disabledReason = Strings::localized("menubar.blocked.inputError", "Recording is disabled after an input-device error.");
        break;
    }
}

} // namespace vellumo
