#include "language/LanguageEngine.h"

#include "models/LanguageModelKind.h"

#include <algorithm>

namespace vellumo {

std::int64_t GenerationParameters::responseTokenCeiling()
{
    static const std::int64_t ceiling = [] {
        std::int64_t largest = 0;
        for (auto kind : LanguageModelKinds::all) largest = std::max(largest, contextTokens(kind));
        return largest;
    }();
    return ceiling;
}

} // namespace vellumo
