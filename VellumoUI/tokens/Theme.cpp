#include "tokens/Theme.h"

namespace vellumo::ui {

Theme Theme::make(Appearance appearance, bool increasedContrast, bool reduceTransparency, bool reduceMotion)
{
    Theme theme;
    const Colors& base = appearance == Appearance::dark ? Colors::dark() : Colors::light();
    if (increasedContrast) {
        theme.colors = base.increasedContrast();
        theme.glassLevel = 1;
    } else {
        theme.colors = base;
        theme.glassLevel = reduceTransparency ? 1 : 0.5;
    }
    theme.reduceMotion = reduceMotion;
    theme.appearance = appearance;
    theme.increasedContrast = increasedContrast;
    return theme;
}

Theme Theme::make(const SystemThemeInputs& inputs)
{
    return make(inputs.colorScheme, inputs.flags.increaseContrast, inputs.flags.reduceTransparency,
                inputs.flags.reduceMotion);
}

const Theme& Theme::standard()
{
    static const Theme theme = make(Appearance::light, false, false, false);
    return theme;
}

} // namespace vellumo::ui
