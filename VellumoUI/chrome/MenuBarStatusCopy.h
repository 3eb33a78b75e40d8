#pragma once

#include <optional>
#include <string>
#include <string_view>

// The texts and marks of the tray panel's status block and of its command, notice and
// work rows: which title, message and header mark each recording state shows, and the
// spoken labels the rows build.
namespace vellumo::ui {

enum class MenuBarStatusState { idle, recording, failed, unsaved, blocked };

namespace MenuBarStatusCopy {
std::optional<MenuBarStatusState> stateNamed(std::string_view name);
std::string defaultTitle(MenuBarStatusState state);
// None while recording: the block then says who started the recording.
std::optional<std::string> defaultMessage(MenuBarStatusState state);
// The header mark's icon name; none for idle and recording (recording shows its dot).
std::optional<std::string> icon(MenuBarStatusState state);
// What an idle block says while automatic recording waits for a call; none otherwise.
std::optional<std::string> idleMessage(bool recordsAutomatically);
// An empty application name still names an application.
std::string sourceLine(const std::optional<std::string>& source);
std::string startLabel();
std::string stopLabel();
// "label, detail" and "label, count" in the catalogue's wording.
std::string labelDetail(const std::string& label, const std::string& detail);
std::string labelCount(const std::string& label, long long count);
// A command row's spoken label: the reason (whether or not the row is disabled), then
// the count.
std::string itemAccessibilityLabel(const std::string& label, const std::optional<std::string>& disabledReason,
                                   std::optional<long long> badge);
// The cancel control of a work row, naming the job in lower case.
std::string cancelJob(const std::string& jobLabel);
std::string machineWritten();
// The sidebar's recording card: its heading and the name of its open action.
std::string recordingCardTitle();
std::string recordingCardShow();
std::string back();
// The spoken name of the declarative tray mark (its blocked state always names the
// microphone, as the mark has no reason to tell).
std::string markName(std::string_view state, const std::optional<std::string>& elapsed);
} // namespace MenuBarStatusCopy

} // namespace vellumo::ui
