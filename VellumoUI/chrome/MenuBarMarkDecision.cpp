#include "chrome/MenuBarMarkDecision.h"

#include "Strings.h"


namespace vellumo::ui::MenuBarMark {

MenuBarMarkDecision decide(bool recording, bool blocked, bool working)
{
    if (recording) return MenuBarMarkDecision::recording;
    if (blocked) return MenuBarMarkDecision::blocked;
    if (working) return MenuBarMarkDecision::working;
    return MenuBarMarkDecision::idle;
}

std::string_view rawValue(MenuBarMarkDecision decision)
{
    switch (decision) {
    case MenuBarMarkDecision::idle: return "idle";
    case MenuBarMarkDecision::recording: return "recording";
    case MenuBarMarkDecision::working: return "working";
    case MenuBarMarkDecision::blocked: return "blocked";
    }
    return "idle";
}

std::optional<MenuBarMarkDecision> fromRawValue(std::string_view raw)
{
    for (auto decision : {MenuBarMarkDecision::idle, MenuBarMarkDecision::recording, MenuBarMarkDecision::working,
                          MenuBarMarkDecision::blocked}) {
        if (rawValue(decision) == raw) return decision;
    }
    return std::nullopt;
}

std::string accessibilityLabel(MenuBarMarkDecision decision, const std::optional<std::string>& elapsed,
                               std::optional<MarkBlockedReason> reason)
{
    switch (decision) {
    case MenuBarMarkDecision::idle:
        return Strings::localized("menubar.mark.idle", "Accessibility name of Vellumo's idle menu bar icon.");
    case MenuBarMarkDecision::recording:
        if (elapsed) {
            return Strings::format("menubar.mark.recordingElapsed",
                                   "Accessibility name of Vellumo's recording menu bar icon with elapsed time.", {*elapsed});
        }
        return Strings::localized("menubar.mark.recording", "Accessibility name of Vellumo's recording menu bar icon.");
    case MenuBarMarkDecision::working:
        return Strings::localized("menubar.mark.working",
                                  "Accessibility name of Vellumo's menu bar icon during background work.");
    case MenuBarMarkDecision::blocked:
        break;
    }
    if (!reason) {
        return Strings::localized("menubar.mark.unavailable",
                                  "Accessibility name of Vellumo's menu bar icon for an unspecified recording problem.");
    }
    switch (*reason) {
    case MarkBlockedReason::notFinalised:
        return Strings::localized("menubar.mark.unsaved",
                                  "Accessibility name of Vellumo's menu bar icon after session details are not saved.");
    case MarkBlockedReason::microphoneDenied:
        return Strings::localized("menubar.mark.microphoneBlocked",
                                  "Accessibility name of Vellumo's menu bar icon when the microphone is unavailable.");
    case MarkBlockedReason::failedToStart:
        return Strings::localized("menubar.mark.failed",
                                  "Accessibility name of Vellumo's menu bar icon after recording fails to start.");
    }
    return Strings::localized("menubar.mark.unavailable",
                              "Accessibility name of Vellumo's menu bar icon for an unspecified recording problem.");
}

} // namespace vellumo::ui::MenuBarMark
