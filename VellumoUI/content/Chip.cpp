#include "content/Chip.h"

#include "content/RawValues.h"

#include <array>

namespace vellumo::ui {

namespace {
constexpr std::array<std::string_view, 5> kindNames{"person", "meeting", "series", "date", "text"};
constexpr std::array<std::string_view, 5> kindIcons{"user", "fileAudio", "repeat", "calendar", "quote"};
constexpr std::array<std::string_view, 4> chipToneNames{"machine", "amber", "neutral", "plain"};
} // namespace

std::optional<Chip::Kind> Chip::kindFromRawValue(std::string_view raw)
{
    return fromRawValue<Kind>(kindNames, raw);
}

std::optional<Chip::Tone> Chip::toneFromRawValue(std::string_view raw)
{
    return fromRawValue<Tone>(chipToneNames, raw);
}

std::string_view Chip::defaultIcon(std::optional<Kind> kind)
{
    return kind ? kindIcons[static_cast<std::size_t>(*kind)] : "filter";
}

Chip::Look Chip::look(Tone tone, bool isSelected)
{
    if (isSelected)
        return {"highlightTint", "", "textPrimary", false};
    switch (tone) {
    case Tone::machine: return {"machineTint", "machineBorder", "machineInk", true};
    case Tone::amber: return {"highlightTint", "", "textPrimary", false};
    case Tone::neutral: return {"bgSunken", "", "textSecondary", false};
    case Tone::plain: return {"", "", "textSecondary", false};
    }
    return {};
}

} // namespace vellumo::ui
