#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// Which renderer draws the program's windows. Qt Quick draws through OpenGL by default; on a
// machine without a graphics processor OpenGL is itself a software rasteriser that repaints
// the whole window for every frame (a live level tape then costs a third of a core), while Qt
// Quick's own software renderer repaints only what changed. The choice is made once, before
// the first window, and never overrides one the user made through Qt's own variables.
enum class SceneRenderer { qtDefault, software };

struct SceneRendererFacts {
    // QT_QUICK_BACKEND or QSG_RHI_BACKEND is set: the user chose, Qt follows them.
    bool chosenByUser = false;
    // LIBGL_ALWAYS_SOFTWARE asks OpenGL to rasterise in software.
    bool openGlForcedToSoftware = false;
    // A graphics device node exists (/dev/dri/renderD*, /dev/dri/card*, /dev/nvidia*).
    bool graphicsDevicePresent = false;
    // Asked only when the facts above leave the choice open: the OpenGL renderer's name
    // (GL_RENDERER), or nothing when no OpenGL context could be made.
    std::function<std::optional<std::string>()> openGlRenderer;
};

struct SceneRendererChoice {
    SceneRenderer renderer = SceneRenderer::qtDefault;
    // Why, in a few words for the log.
    std::string reason;
};

SceneRendererChoice chooseSceneRenderer(const SceneRendererFacts& facts);

// Whether an OpenGL renderer name is one of Mesa's software rasterisers.
bool namesSoftwareRasteriser(std::string_view openGlRenderer);

// How Mesa reads a yes-or-no variable: "1", "true", "y" or "yes" in any case; anything else,
// or unset, is no.
bool environmentSaysYes(const char* value);

} // namespace vellumo
