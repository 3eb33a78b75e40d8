#include "transcription/TranscriptionStalledError.h"

#include <fmt/format.h>

namespace vellumo {

std::string TranscriptionStalledError::durationText(std::chrono::nanoseconds duration)
{
    double seconds = std::chrono::duration<double>(duration).count();
    std::string text = fmt::format("{}", seconds);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text + " seconds";
}

} // namespace vellumo
