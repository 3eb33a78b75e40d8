#include "chrome/MenuBarNotice.h"

namespace vellumo::ui {

std::string_view MenuBarNotice::rawValue(Tone tone)
{
    switch (tone) {
    case Tone::info: return "info";
    case Tone::warning: return "warning";
    case Tone::error: return "error";
    case Tone::machine: return "machine";
    }
    return "info";
}

std::optional<MenuBarNotice::Tone> MenuBarNotice::toneFromRawValue(std::string_view raw)
{
    for (auto tone : {Tone::info, Tone::warning, Tone::error, Tone::machine})
        if (rawValue(tone) == raw)
            return tone;
    return std::nullopt;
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
