#include "SceneRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumo {
namespace {

TEST(SceneRenderer, SoftwareRasterisersAreToldFromGraphicsProcessors)
{
    struct Case {
        const char* renderer;
        bool software;
    };
    const std::vector<Case> cases{
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"LLVMPIPE", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11", true},
        {"swrast", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (AMD Radeon Graphics)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(namesSoftwareRasteriser(c.renderer), c.software) << c.renderer;
}

TEST(SceneRenderer, TheUsersChoiceHoldsAndOpenGlIsAskedOnlyWhenAGraphicsDeviceMayDraw)
{
    struct Case {
        const char* name;
        bool chosenByUser;
        bool forcedToSoftware;
        bool device;
        std::optional<std::string> renderer;
        SceneRenderer expected;
        bool asksOpenGl;
    };
    const std::vector<Case> cases{
        {"user's variable", true, true, false, "llvmpipe", SceneRenderer::qtDefault, false},
        {"Mesa forced to software", false, true, true, "AMD Radeon", SceneRenderer::software, false},
        {"no device", false, false, false, "AMD Radeon", SceneRenderer::software, false},
        {"device, hardware renderer", false, false, true, "AMD Radeon", SceneRenderer::qtDefault, true},
        {"device, yet a software renderer (virtual X server)", false, false, true, "llvmpipe (LLVM 15.0.6, 256 bits)",
         SceneRenderer::software, true},
        {"device, no context", false, false, true, std::nullopt, SceneRenderer::software, true},
    };
    for (const auto& c : cases) {
        int asked = 0;
        SceneRendererFacts facts;
        facts.chosenByUser = c.chosenByUser;
        facts.openGlForcedToSoftware = c.forcedToSoftware;
        facts.graphicsDevicePresent = c.device;
        facts.openGlRenderer = [&] {
            ++asked;
            return c.renderer;
        };
        const SceneRendererChoice choice = chooseSceneRenderer(facts);
        EXPECT_EQ(choice.renderer, c.expected) << c.name;
        EXPECT_EQ(asked, c.asksOpenGl ? 1 : 0) << c.name;
        EXPECT_FALSE(choice.reason.empty()) << c.name;
    }
}

TEST(SceneRenderer, YesOrNoVariablesAreReadAsMesaReadsThem)
{
    for (const char* yes : {"1", "true", "TRUE", "y", "Yes"}) EXPECT_TRUE(environmentSaysYes(yes)) << yes;
    for (const char* no : {"0", "false", "no", "", "2", "on"}) EXPECT_FALSE(environmentSaysYes(no)) << no;
    EXPECT_FALSE(environmentSaysYes(nullptr));
}

} // namespace
} // namespace vellumo
