#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which of four marks the tray icon shows, and how it is named for assistive technology.
namespace vellumo::ui {

enum class MenuBarMarkDecision { idle, recording, working, blocked };

// Why recording is blocked, as far as the mark's name tells it apart. The app maps its
// own recording state onto these; no reason at all is a case of its own.
enum class MarkBlockedReason { notFinalised, microphoneDenied, failedToStart };

namespace MenuBarMark {
// A running recording hides a blocked state and background work; a blocked state hides
// background work.
MenuBarMarkDecision decide(bool recording, bool blocked, bool working);

std::string_view rawValue(MenuBarMarkDecision decision);
// One of the four raw values exactly; any other text gives no decision.
std::optional<MenuBarMarkDecision> fromRawValue(std::string_view raw);

// The elapsed text is read only while recording (an empty text still uses the elapsed
// form), the reason only while blocked.
std::string accessibilityLabel(MenuBarMarkDecision decision, const std::optional<std::string>& elapsed,
                               std::optional<MarkBlockedReason> reason);
} // namespace MenuBarMark

} // namespace vellumo::ui
