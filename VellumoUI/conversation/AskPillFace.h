#pragma once

#include <cstdint>
#include <string>

// What the Ask pill shows and whether it may send.
namespace vellumo::ui {

// A draft may be sent when it holds more than white space and line breaks, Ask is enabled
// and not already answering.
bool askCanSubmit(const std::string& draft, bool isEnabled, bool isWorking);

// The collapsed pill's label: its leading text, and what sits at its trailing end.
struct AskPillLabel {
    enum class Trailing { shortcut, unread, elapsed };
    std::string text;
    Trailing trailing = Trailing::shortcut;
    std::string trailingText; // unread: the count text; elapsed: the time text
    bool isSlow = false;      // elapsed: shows the gauge glyph
    bool isMachine = false;   // a model is working: drawn as machine output
    bool operator==(const AskPillLabel&) const = default;
};
// kind: idle, answered or answering (the pill display state).
AskPillLabel askPillLabel(const std::string& kind, const std::string& question, std::int64_t elapsedSeconds, bool isSlow,
                          std::int64_t count);
std::string askPlaceholder();
std::string askMachineDescription();
std::string askAnsweringShort();
std::string askWorkingLabel();
std::string askWorkingValue();
std::string askSubmitLabel();

} // namespace vellumo::ui
