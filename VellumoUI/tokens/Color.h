#pragma once

#include <cstdint>
#include <string>

namespace vellumo::ui {

// An sRGB colour with components k/255 and an opacity from 0 to 1.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    double opacity = 1;

    constexpr Color withOpacity(double value) const { return {red, green, blue, value}; }
    // "#RRGGBB" (the opacity is not part of it).
    std::string hex() const;
    bool operator==(const Color&) const = default;
};

constexpr Color rgb(std::uint32_t hex)
{
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex), 1};
}

inline constexpr Color black = rgb(0x000000);
inline constexpr Color white = rgb(0xFFFFFF);
inline constexpr Color clear = {0, 0, 0, 0};

} // namespace vellumo::ui
