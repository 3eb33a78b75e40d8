#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// The enumerations of the components name their cases by text ("raw values"), in their
// declared order; a text names a case only when it matches exactly.
namespace vellumo::ui {

template <typename E, std::size_t N>
std::optional<E> fromRawValue(const std::array<std::string_view, N>& names, std::string_view raw)
{
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == raw)
            return static_cast<E>(i);
    return std::nullopt;
}

template <typename E, std::size_t N>
std::string_view rawValueOf(const std::array<std::string_view, N>& names, E value)
{
    return names[static_cast<std::size_t>(value)];
}

} // namespace vellumo::ui
