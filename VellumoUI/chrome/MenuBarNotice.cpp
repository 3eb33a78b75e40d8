#include "chrome/MenuBarNotice.h"

#include "content/RawValues.h"

#include <array>

namespace vellumo::ui {

namespace {
constexpr std::array<std::string_view, 4> toneNames{"info", "warning", "error", "machine"};
}

std::string_view MenuBarNotice::rawValue(Tone tone)
{
    return rawValueOf(toneNames, tone);
}

std::optional<MenuBarNotice::Tone> MenuBarNotice::toneFromRawValue(std::string_view raw)
{
    return fromRawValue<Tone>(toneNames, raw);
}

MenuBarNotice::Look MenuBarNotice::look(Tone tone)
{
    switch (tone) {
    case Tone::info: return {"info", "textSecondary", "bgSunken", "textPrimary", "textSecondary"};
    case Tone::warning: return {"triangleAlert", "warningInk", "highlightTint", "textPrimary", "textSecondary"};
    case Tone::error: return {"circleAlert", "statusFailed", "statusFailedTint", "textPrimary", "textSecondary"};
    case Tone::machine: return {"cpu", "machineInk", "machineTint", "machineInk", "machineInk"};
    }
    return look(Tone::info);
}

} // namespace vellumo::ui
