#include "content/Banner.h"

#include "content/RawValues.h"

#include <array>

namespace vellumo::ui {

namespace {
constexpr std::array<std::string_view, 4> toneNames{"info", "warning", "error", "machine"};
}

std::string_view Banner::rawValue(Tone tone)
{
    return rawValueOf(toneNames, tone);
}

std::optional<Banner::Tone> Banner::toneFromRawValue(std::string_view raw)
{
    return fromRawValue<Tone>(toneNames, raw);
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
