#pragma once

#include <optional>
#include <string_view>

// The small rounded label of one facet, filter or owner: its icon by kind, its colours by
// tone and selection.
namespace vellumo::ui {

struct Chip {
    enum class Kind { person, meeting, series, date, text };
    enum class Tone { machine, amber, neutral, plain };
    static std::optional<Kind> kindFromRawValue(std::string_view raw);
    static std::optional<Tone> toneFromRawValue(std::string_view raw);
    // The kind's icon; `filter` without a kind.
    static std::string_view defaultIcon(std::optional<Kind> kind);

    struct Look {
        std::string_view fill;       // a colour role, or empty for clear
        std::string_view border;     // likewise
        std::string_view foreground;
        bool isMachineOutput = false;
        bool operator==(const Look&) const = default;
    };
    // Selection wins over the tone.
    static Look look(Tone tone, bool isSelected);
};

} // namespace vellumo::ui
