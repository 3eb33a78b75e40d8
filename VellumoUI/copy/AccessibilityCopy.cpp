#include "copy/AccessibilityCopy.h"

#include "Strings.h"

namespace vellumo::ui::AccessibilityCopy {

std::string remove() { return Strings::localized("action.remove", "Takes one item out of the list it sits in."); }
std::string dismiss() { return Strings::localized("action.dismiss", "Dismisses a banner."); }
std::string clear() { return Strings::localized("action.clear", "Clears the current field."); }
std::string on() { return Strings::localized("state.on", "Accessibility value of an enabled switch."); }
std::string off() { return Strings::localized("state.off", "Accessibility value of a disabled switch."); }
std::string labelCount(const std::string& label, std::int64_t count)
{
    return Strings::format("accessibility.labelCount", "An accessibility label followed by a count.",
                           {label, static_cast<long long>(count)});
}

std::string editMenu() { return Strings::localized("menu.edit", "Heading of the standard Edit menu."); }
std::string undo() { return Strings::localized("menu.undo", "Reverses the last edit."); }
std::string redo() { return Strings::localized("menu.redo", "Reapplies the last reversed edit."); }
std::string cut() { return Strings::localized("menu.cut", "Moves the selection to the clipboard."); }
std::string copy() { return Strings::localized("action.copy", "Copies the selection to the clipboard."); }
std::string paste() { return Strings::localized("menu.paste", "Inserts the clipboard contents."); }
std::string selectAll() { return Strings::localized("menu.selectAll", "Selects all editable content."); }

} // namespace vellumo::ui::AccessibilityCopy
