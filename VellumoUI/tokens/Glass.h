#pragma once

#include "tokens/Theme.h"

#include <optional>

namespace vellumo::ui {

// The recipe for translucent surfaces. Qt cannot blur what lies behind a window, so the
// interface draws every glass surface pinned (its opaque fill); the translucent recipe
// is kept whole for surfaces drawn inside a window.
struct Glass {
    enum class Surface { chrome, popover, hud };
    enum class Wash { amber, coral };
    enum class Material { ultraThin, thin, regular };

    double level = 0.5;
    Appearance appearance = Appearance::light;
    bool isPinned = false;
    bool increasedContrast = false;

    static Glass make(double level, Appearance appearance, bool increasedContrast);
    static Glass of(const Theme& theme) { return make(theme.glassLevel, theme.appearance, theme.increasedContrast); }

    std::optional<Material> material(Surface surface) const;
    Color tint(Surface surface) const;
    Color solidFill(Surface surface) const;
    Color strokeColor() const;
    Color wash(Wash wash) const;
    Color highlight() const;
    Color sheen() const;
    Color inkFill() const;

    bool operator==(const Glass&) const = default;
};

enum class ChromeMaterial { glass, flat };

} // namespace vellumo::ui
