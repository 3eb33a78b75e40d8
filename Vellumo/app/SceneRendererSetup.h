#pragma once

#include "shell/SceneRenderer.h"

namespace vellumo {

// Looks at the machine (Qt's variables, Mesa's, the graphics device nodes and, when those leave
// it open, the OpenGL renderer's name), sets Qt Quick's renderer for every window to come and
// returns what it chose. Call once, after the application object and before the first window.
SceneRendererChoice setUpSceneRenderer();

} // namespace vellumo
