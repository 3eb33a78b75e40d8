/*
 * Takes the response token ceiling from the largest context among the model kinds.
 */
#include "language/LanguageEngine.h"

#include "models/LanguageModelKind.h"

namespace vellumo {

std::int64_t GenerationParameters::responseTokenCeiling() { return LanguageModelKinds::largestContextTokens(); }

} // namespace vellumo
