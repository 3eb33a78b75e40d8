#pragma once

#include <array>
#include <string_view>

// The placeholder of a live speaker whose name is still being worked out.
namespace vellumo::ui {

struct SpeakerPlaceholder {
    // The dot's colour roles, picked by index.
    static constexpr std::array<std::string_view, 4> palette{"highlight", "counter", "statusDone", "textTertiary"};
    // A label ending in "-n" (or just a number) takes colour (n - 1) mod 4, so numbered
    // speakers take the colours in turn; any other label takes a stable hash of itself.
    static int colorIndex(std::string_view label);

    struct Metrics {
        double ringDiameter, dotDiameter, barWidth, barHeight;
    };
    static Metrics metrics(bool isCompact);
};

} // namespace vellumo::ui
