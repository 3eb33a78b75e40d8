#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// A model served through the Helper: "provider/model".
struct HelperModel {
    std::string provider;
    std::string model;

    // Splits at the first "/" only (later slashes belong to the model); both parts
    // must be non-empty.
    static std::optional<HelperModel> parse(std::string_view text);
    // provider, "/", model.
    std::string text() const { return provider + "/" + model; }
    // The form stored in settings: the same text.
    std::string settingValue() const { return text(); }

    // "Claude", "Codex", "Copilot"; any other provider identifier unchanged.
    static std::string displayNameForProvider(std::string_view provider);
    std::string providerName() const { return displayNameForProvider(provider); }
    // The provider's name alone for its "default" model, else "Provider (model)".
    std::string displayName() const;

    bool operator==(const HelperModel&) const = default;
};

// Stored model identifiers: a local kind's identifier, or "helper:" + provider + "/" + model.
inline constexpr std::string_view helperModelIDPrefix = "helper:";
// Whether the identifier begins with "helper:" (case-sensitive).
bool isHelperModelID(std::string_view modelID);
// The name to show for the model that produced something: a Helper model's display name,
// a local kind's display name, or the identifier unchanged.
std::string modelDisplayName(std::string_view modelID);

} // namespace vellumo
