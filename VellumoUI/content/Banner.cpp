#include "content/Banner.h"

#include <array>

namespace vellumo::ui {

namespace {
constexpr std::array<std::string_view, 4> toneNames{"info", "warning", "error", "machine"};
}

std::string_view Banner::rawValue(Tone tone)
{
    return toneNames[static_cast<std::size_t>(tone)];
}

std::optional<Banner::Tone> Banner::toneFromRawValue(std::string_view raw)
{
    for (std::size_t i = 0; i < toneNames.size(); ++i)
        if (toneNames[i] == raw)
            return static_cast<Tone>(i);
    return std::nullopt;
}

Banner::Look Banner::look(Tone tone)
{
    switch (tone) {
    case Tone::info: return {"info", "bgSunken", "textSecondary", "borderHairline"};
    case Tone::warning: return {"triangleAlert", "highlightTint", "warningInk", "warningBorder"};
    case Tone::error: return {"circleAlert", "statusFailedTint", "statusFailed", "errorBorder"};
    case Tone::machine: return {"cpu", "machineTint", "machineInk", "machineBorder"};
    }
    return look(Tone::info);
}

} // namespace vellumo::ui
