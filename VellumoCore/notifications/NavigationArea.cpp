#include "notifications/NavigationArea.h"

namespace vellumo {

namespace {
constexpr std::string_view kNames[] = {"meetings", "people", "groups", "settings"};
}

std::string_view toString(NavigationArea area) { return kNames[static_cast<std::size_t>(area)]; }

std::optional<NavigationArea> navigationAreaFromString(std::string_view text)
{
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (kNames[i] == text) return static_cast<NavigationArea>(i);
    return std::nullopt;
}

} // namespace vellumo
