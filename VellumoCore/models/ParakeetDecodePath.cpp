#include "models/ParakeetDecodePath.h"

namespace vellumo {

std::string_view toString(ParakeetDecodePath path)
{
    return path == ParakeetDecodePath::batch ? "batch" : "sliding-window";
}

std::optional<ParakeetDecodePath> parakeetDecodePathFromString(std::string_view text)
{
    if (text == "sliding-window") return ParakeetDecodePath::slidingWindow;
    if (text == "batch") return ParakeetDecodePath::batch;
    return std::nullopt;
}

} // namespace vellumo
