/*
 * Formats a colour as upper-case hex; the buffer fits seven characters plus terminator.
 */
#include "tokens/Color.h"

#include <cstdio>

namespace vellumo::ui {

std::string Color::hex() const
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", red, green, blue);
    return text;
}

} // namespace vellumo::ui
