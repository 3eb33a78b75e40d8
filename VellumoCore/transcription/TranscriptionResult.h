#pragma once

#include "models/TranscriptSegment.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

struct TranscriptionResult {
    std::vector<TranscriptSegment> segments; // in time order
    std::optional<std::string> language;     // code of the detected language
    bool operator==(const TranscriptionResult&) const = default;
};

} // namespace vellumo
