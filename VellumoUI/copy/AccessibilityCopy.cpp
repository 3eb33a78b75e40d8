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

} // namespace vellumo::ui::AccessibilityCopy
