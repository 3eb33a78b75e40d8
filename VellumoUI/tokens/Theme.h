#pragma once

#include "tokens/Colors.h"

namespace vellumo::ui {

// What the desktop says: its colour scheme and three accessibility choices.
struct AccessibilityFlags {
    bool increaseContrast = false;
    bool reduceTransparency = false;
    bool reduceMotion = false;
    bool operator==(const AccessibilityFlags&) const = default;
};

struct SystemThemeInputs {
    Appearance colorScheme = Appearance::light;
    AccessibilityFlags flags;
    bool operator==(const SystemThemeInputs&) const = default;
};

// The design tokens in force for one tree of views.
struct Theme {
    Colors colors = Colors::light();
    double glassLevel = 0.5;
    bool reduceMotion = false;
    Appearance appearance = Appearance::light;
    bool increasedContrast = false;

    static Theme make(Appearance appearance, bool increasedContrast, bool reduceTransparency, bool reduceMotion);
    static Theme make(const SystemThemeInputs& inputs);
    static const Theme& standard();

    bool operator==(const Theme&) const = default;
};

} // namespace vellumo::ui
