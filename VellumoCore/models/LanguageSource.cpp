#include "models/LanguageSource.h"

namespace vellumo {

std::string LanguageSource::modelID() const
{
    if (auto kind = localKind()) return std::string(toString(*kind));
    return std::string(helperModelIDPrefix) + helperModel()->text();
}

bool LanguageSource::isHelperOrLargeLocal() const
{
    auto kind = localKind();
    return !kind || *kind == LanguageModelKind::gemma4_12b;
}

std::int64_t LanguageSource::contextTokens() const
{
    if (auto kind = localKind()) return vellumo::contextTokens(*kind);
    return helperContextTokens;
}

} // namespace vellumo
