#pragma once

#include <optional>
#include <string_view>

namespace vellumo {

// The areas of the main window, in sidebar order.
enum class NavigationArea { meetings, people, groups, settings };

std::string_view toString(NavigationArea area);
std::optional<NavigationArea> navigationAreaFromString(std::string_view text);

} // namespace vellumo
