#include "chrome/MenuBarStatusCopy.h"

#include "Strings.h"

#include <unicode/unistr.h>

namespace vellumo::ui::MenuBarStatusCopy {

std::optional<MenuBarStatusState> stateNamed(std::string_view name)
{
    if (name == "idle") return MenuBarStatusState::idle;
    if (name == "recording") return MenuBarStatusState::recording;
    if (name == "failed") return MenuBarStatusState::failed;
    if (name == "unsaved") return MenuBarStatusState::unsaved;
    if (name == "blocked") return MenuBarStatusState::blocked;
    return std::nullopt;
}

std::string defaultTitle(MenuBarStatusState state)
{
    switch (state) {
    case MenuBarStatusState::idle:
        return Strings::localized("menubar.status.idle.title", "Title of the menu bar status while no recording runs.");
    case MenuBarStatusState::recording:
        return Strings::localized("recording.sidebar.title", "Heading of the sidebar's recording card.");
    case MenuBarStatusState::failed:
        return Strings::localized("menubar.status.failed.title", "Title after a recording failed to start.");
    case MenuBarStatusState::unsaved:
        return Strings::localized("menubar.status.unsaved.title", "Title after the session details were not saved.");
    case MenuBarStatusState::blocked:
        return Strings::localized("menubar.status.blocked.title", "Title while the system blocks microphone access.");
    }
    return {};
}

std::optional<std::string> defaultMessage(MenuBarStatusState state)
{
    switch (state) {
    case MenuBarStatusState::idle:
        return Strings::localized("menubar.status.idle.body", "A privacy statement shown while idle.");
    case MenuBarStatusState::recording: return std::nullopt;
    case MenuBarStatusState::failed:
        return Strings::localized("menubar.status.failed.body", "Explains that the failed recording captured nothing.");
    case MenuBarStatusState::unsaved:
        return Strings::localized("menubar.status.unsaved.body",
                                  "Explains that the audio survived although the session details did not.");
    case MenuBarStatusState::blocked:
        return Strings::localized("menubar.status.blocked.body",
                                  "Explains that the system is blocking microphone recording.");
    }
    return std::nullopt;
}

std::optional<std::string> icon(MenuBarStatusState state)
{
    switch (state) {
    case MenuBarStatusState::failed: return "triangleAlert";
    case MenuBarStatusState::unsaved: return "circleAlert";
    case MenuBarStatusState::blocked: return "lock";
    case MenuBarStatusState::idle:
    case MenuBarStatusState::recording: break;
    }
    return std::nullopt;
}

std::optional<std::string> idleMessage(bool recordsAutomatically)
{
    if (!recordsAutomatically) return std::nullopt;
    return Strings::localized("menubar.status.waitingForCall", "Automatic recording is waiting for a call.");
}

std::string sourceLine(const std::optional<std::string>& source)
{
    if (source) {
        return Strings::format("menubar.recording.startedBy",
                               "Names the application that started an automatic recording.", {*source});
    }
    return Strings::localized("menubar.recording.startedManually", "Says that the recording was started by hand.");
}

std::string startLabel() { return Strings::localized("menubar.recording.start", "Label of the start button."); }

std::string stopLabel() { return Strings::localized("recording.stop", "Label of the stop button."); }

std::string labelDetail(const std::string& label, const std::string& detail)
{
    return Strings::format("accessibility.labelDetail",
                           "An accessibility label followed by explanatory detail.", {label, detail});
}

std::string labelCount(const std::string& label, long long count)
{
    return Strings::format("accessibility.labelCount", "An accessibility label followed by a count.", {label, count});
}

std::string itemAccessibilityLabel(const std::string& label, const std::optional<std::string>& disabledReason,
                                   std::optional<long long> badge)
{
    std::string spoken = label;
    if (disabledReason) spoken = labelDetail(spoken, *disabledReason);
    if (badge) spoken = labelCount(spoken, *badge);
    return spoken;
}

std::string cancelJob(const std::string& jobLabel)
{
    std::string lower;
    icu::UnicodeString::fromUTF8(jobLabel).toLower().toUTF8String(lower);
    return Strings::format("progress.cancel", "Cancels the named background job.", {lower});
}

std::string machineWritten()
{
    return Strings::localized("machine.written", "Attributes text to a model running on this computer.");
}

std::string recordingCardTitle()
{
    return Strings::localized("recording.sidebar.title", "Heading of the sidebar's recording card.");
}

std::string recordingCardShow()
{
    return Strings::localized("recording.sidebar.show", "Takes the reader back to the recorder.");
}

std::string back() { return Strings::localized("action.back", "Returns to the previous step."); }

std::string markName(std::string_view state, const std::optional<std::string>& elapsed)
{
    if (state == "recording") {
        if (elapsed) {
            return Strings::format("menubar.mark.recordingElapsed",
                                   "Accessibility name of Vellumo's recording menu bar icon with elapsed time.", {*elapsed});
        }
        return Strings::localized("menubar.mark.recording", "Accessibility name of Vellumo's recording menu bar icon.");
    }
    if (state == "working") {
        return Strings::localized("menubar.mark.working",
                                  "Accessibility name of Vellumo's menu bar icon during background work.");
    }
    if (state == "blocked") {
        return Strings::localized("menubar.mark.microphoneBlocked",
                                  "Accessibility name of Vellumo's menu bar icon when the microphone is unavailable.");
    }
    return Strings::localized("menubar.mark.idle", "Accessibility name of Vellumo's idle menu bar icon.");
}

} // namespace vellumo::ui::MenuBarStatusCopy
