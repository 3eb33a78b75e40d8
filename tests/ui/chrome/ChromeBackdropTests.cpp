#include "chrome/ChromeBackdrop.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vellumo::ui {
namespace {

using namespace ChromeBackdrop;

TEST(ChromeBackdrop, TheWindowBackdropIsTheSidebarMaterialFilledByTheWindowsActiveState)
{
    const Configuration made = configuration();
    EXPECT_EQ(made.blending, Blending::behindWindow);
    EXPECT_EQ(made.material, Material::sidebar);
    EXPECT_EQ(made.state, ActiveState::followsWindow);

    struct Case {
        ActiveState state;
        bool windowActive, drawsActive;
        std::string_view role;
    };
    const Case cases[] = {
        {ActiveState::followsWindow, true, true, "bgChrome"}, {ActiveState::followsWindow, false, false, "bgSunken"},
        {ActiveState::active, false, true, "bgChrome"},       {ActiveState::active, true, true, "bgChrome"},
        {ActiveState::inactive, true, false, "bgSunken"},     {ActiveState::inactive, false, false, "bgSunken"},
    };
    for (const Case& c : cases) {
        const bool active = drawsActive(c.state, c.windowActive);
        EXPECT_EQ(active, c.drawsActive) << int(c.state) << " window active " << c.windowActive;
        EXPECT_EQ(fillRole(Material::sidebar, active), c.role) << int(c.state) << " window active " << c.windowActive;
    }
}

} // namespace
} // namespace vellumo::ui
