#include "chrome/ChromeBackdrop.h"

namespace vellumo::ui::ChromeBackdrop {

Configuration configuration() { return {Blending::behindWindow, Material::sidebar, ActiveState::followsWindow}; }

bool drawsActive(ActiveState state, bool windowActive)
{
    switch (state) {
    case ActiveState::followsWindow: return windowActive;
    case ActiveState::active: return true;
    case ActiveState::inactive: return false;
    }
    return windowActive;
}

std::string_view fillRole(Material material, bool active)
{
    switch (material) {
    case Material::sidebar: return active ? "bgChrome" : "bgSunken";
    }
    return "bgChrome";
}

} // namespace vellumo::ui::ChromeBackdrop
