#pragma once

#include "models/HelperModel.h"
#include "models/LanguageModelKind.h"

#include <cstdint>
#include <string>
#include <variant>

namespace vellumo {

// Which engine a summary, draft or Ask question runs on: a local model or a Helper model.
struct LanguageSource {
    std::variant<LanguageModelKind, HelperModel> value;

    static LanguageSource local(LanguageModelKind kind) { return {kind}; }
    static LanguageSource helper(HelperModel model) { return {std::move(model)}; }

    bool isLocal() const { return std::holds_alternative<LanguageModelKind>(value); }
    const LanguageModelKind* localKind() const { return std::get_if<LanguageModelKind>(&value); }
    const HelperModel* helperModel() const { return std::get_if<HelperModel>(&value); }

    // The Helper's context window, the same as a Helper engine announces.
    static constexpr std::int64_t helperContextTokens = 200'000;

    // The kind's identifier, or "helper:" + provider + "/" + model.
    std::string modelID() const;
    bool isHelper() const { return !isLocal(); }
    // The sources that can take long material in one piece.
    bool isHelperOrLargeLocal() const;
    std::int64_t contextTokens() const;

    bool operator==(const LanguageSource&) const = default;
};

} // namespace vellumo
