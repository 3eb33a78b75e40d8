#pragma once

#include "ask/AskPanelPresentation.h"
#include "ask/AskResultPresentation.h"

#include "asking/AskChip.h"
#include "asking/AskSession.h"
#include "asking/AskSessionQueue.h"
#include "asking/AskStage.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellumo {

// The decisions the Ask panel's faces make, kept out of QML.
namespace AskPanelRules {

// The footer's one line: the clauses present (an empty text counts), joined by the middle dot;
// none when no clause is left.
std::optional<std::string> footerLine(const std::optional<std::string>& hint, const std::optional<std::string>& helperCaption);
// The hint each face passes its footer.
std::optional<std::string> allQuestionsHint(std::int64_t runningCount);
std::string composingHint();
std::optional<std::string> sessionHint(bool answersOnHelper);

// What a session's row shows now: its place in the queue, how long it has been answered or
// how long ago it was answered.
AskSessionRowState rowState(const AskSession& session, const AskSessionQueue& queue, SystemTime now);
// Queued, answering and composing rows are listed as running; answered and failed as finished.
bool isRunning(const AskSessionRowState& state);
// The state's case name, as assistive technologies read it (never localised).
std::string stateName(AskSessionRowState::Kind kind);
// The row's title: the session's title, else the new-question text.
std::string rowTitle(const AskSession& session);

// The glyph of a session row: an icon and its colour role; "dots" for the thinking dots.
struct Glyph {
    std::string icon;
    std::string color;
    bool operator==(const Glyph&) const = default;
};
Glyph glyph(AskSessionRowState::Kind kind);

// The design system's chip kind for a search chip.
std::string chipKind(AskChip::Kind kind);
// The colour role of a stage's tone.
std::string toneColor(AskStage::Tone tone);
// The streamed answer as shown: its leading white space and line breaks dropped.
std::string visiblePartial(const std::string& partial);
// What an announcement of a stage says: its line, and its detail after ". " when it has one.
std::string announcement(const AskStage& stage);

// The identity a conversation scrolls to for one item.
std::string scrollID(const AskTurnPresentation& item);

// A meeting exists unless a known set of folders lacks it.
bool meetingExists(const std::optional<std::set<std::string>>& folders, const std::string& folder);
// The text, with the deleted-meeting note after a middle dot when its meeting is gone.
std::string noteIfDeleted(const std::string& text, const std::string& folder, const std::optional<std::set<std::string>>& folders);

// The records a landed turn shows before its list is opened.
inline constexpr std::int64_t collapsedRows = 4;

} // namespace AskPanelRules

} // namespace vellumo
