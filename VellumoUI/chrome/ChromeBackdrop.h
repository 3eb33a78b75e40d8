#pragma once

#include <string_view>

// The backdrop behind the main window's views. It is asked for the sidebar material,
// blended with what lies behind the window and following the window's active state. No
// Linux desktop lets a Qt window blur what lies behind it, so the backdrop is an opaque
// fill of that material instead: the warm chrome colour while the window is active, the
// plain sunken grey while it is not (the material turns grey in an inactive window). The
// content sits on it edge to edge.
namespace vellumo::ui::ChromeBackdrop {

enum class Blending { behindWindow, withinWindow };
enum class Material { sidebar };
enum class ActiveState { followsWindow, active, inactive };

struct Configuration {
    Blending blending = Blending::behindWindow;
    Material material = Material::sidebar;
    ActiveState state = ActiveState::followsWindow;
    bool operator==(const Configuration&) const = default;
};

// The configuration the main window's backdrop is made with.
Configuration configuration();

// Whether the backdrop draws its active look, for the window's own active state.
bool drawsActive(ActiveState state, bool windowActive);

// The colour role of the theme that fills a material, active or not; the theme gives it
// its light and dark values.
std::string_view fillRole(Material material, bool active);

} // namespace vellumo::ui::ChromeBackdrop
