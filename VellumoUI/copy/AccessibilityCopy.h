#pragma once

#include <cstdint>
#include <string>

// Words that many controls share: action names, switch states, a label with a count.
namespace vellumo::ui::AccessibilityCopy {
std::string remove();
std::string dismiss();
std::string clear();
std::string on();
std::string off();
std::string labelCount(const std::string& label, std::int64_t count);
// The text fields' editing menu: its name and its six actions.
std::string editMenu();
std::string undo();
std::string redo();
std::string cut();
std::string copy();
std::string paste();
std::string selectAll();
} // namespace vellumo::ui::AccessibilityCopy
