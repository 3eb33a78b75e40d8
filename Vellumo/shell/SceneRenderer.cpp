/*
 * Decides whether the windows are drawn by Qt's default or by its software renderer, and returns
 * the choice with its reason. The given facts are tested first and the OpenGL probe runs last, its
 * answer being matched against Mesa's software rasterisers. Nothing is stored between calls.
 */
#include "SceneRenderer.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vellumo {

namespace {

std::string lowered(std::string_view text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for bytes above 127.
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

bool namesSoftwareRasteriser(std::string_view openGlRenderer)
{
    // Mesa's rasterisers name themselves so: "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe",
    // "Software Rasterizer" (the old swrast, also "Mesa X11"), "swrast".
    static constexpr std::array<std::string_view, 5> names{"llvmpipe", "softpipe", "software rasterizer", "swrast",
                                                           "mesa x11"};
    const std::string name = lowered(openGlRenderer);
    // A substring is enough: "llvmpipe (LLVM 15.0.6, 256 bits)" contains "llvmpipe". The table
    // must stay in lower case, since only the renderer's name is lowered.
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return name.find(n) != std::string::npos; });
}

bool environmentSaysYes(const char* value)
{
    if (value == nullptr) return false;
    const std::string v = lowered(value);
    return v == "1" || v == "true" || v == "y" || v == "yes";
}

SceneRendererChoice chooseSceneRenderer(const SceneRendererFacts& facts)
{
    // Tested first, so the user's choice holds even where OpenGL is forced to software or no
    // device exists.
    if (facts.chosenByUser) return {SceneRenderer::qtDefault, "chosen through Qt's variables"};
    if (facts.openGlForcedToSoftware) return {SceneRenderer::software, "OpenGL forced to software"};
    if (!facts.graphicsDevicePresent) return {SceneRenderer::software, "no graphics device"};
    // An unset probe counts like a failed one: both give no name and lead to the software
    // renderer.
    const std::optional<std::string> renderer = facts.openGlRenderer ? facts.openGlRenderer() : std::nullopt;
    if (!renderer) return {SceneRenderer::software, "no OpenGL context"};
    if (namesSoftwareRasteriser(*renderer)) return {SceneRenderer::software, "OpenGL renders in software: " + *renderer};
    return {SceneRenderer::qtDefault, "OpenGL: " + *renderer};
}

} // namespace vellumo
