#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// The parts with the separator between them.
inline std::string askJoined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace vellumo
