#include "models/HelperModel.h"

namespace vellumo {

std::optional<HelperModel> HelperModel::parse(std::string_view text)
{
    auto slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return std::nullopt;
    return HelperModel{std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

} // namespace vellumo

#include "models/LanguageModelKind.h"

namespace vellumo {

std::string HelperModel::displayNameForProvider(std::string_view provider)
{
    if (provider == "claude") return "Claude";
    if (provider == "codex") return "Codex";
    if (provider == "copilot") return "Copilot";
    return std::string(provider);
}

std::string HelperModel::displayName() const
{
    if (model == "default") return providerName();
    return providerName() + " (" + model + ")";
}

bool isHelperModelID(std::string_view modelID) { return modelID.starts_with(helperModelIDPrefix); }

std::string modelDisplayName(std::string_view modelID)
{
    if (isHelperModelID(modelID)) {
        if (auto helper = HelperModel::parse(modelID.substr(helperModelIDPrefix.size()))) return helper->displayName();
    }
    return displayNameForModelID(modelID);
}

} // namespace vellumo
