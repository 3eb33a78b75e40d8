#pragma once

#include <optional>
#include <string_view>

namespace vellumo {

// The decode path of the streaming engine; a diagnostic setting
// ("debugParakeetDecodePath") chooses it.
enum class ParakeetDecodePath { slidingWindow, batch };

// "sliding-window", "batch".
std::string_view toString(ParakeetDecodePath path);
std::optional<ParakeetDecodePath> parakeetDecodePathFromString(std::string_view text);

} // namespace vellumo
