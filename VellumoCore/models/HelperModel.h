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

    bool operator==(const HelperModel&) const = default;
};

} // namespace vellumo
