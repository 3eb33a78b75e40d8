/*
 * Groups eight tuning values into one copyable record whose member initializers are the defaults,
 * so an empty initializer list is enough for defaults(). The record is meant to be bounded with
 * clamped(), saved to a settings store under the names in Key, or turned into JSON and back.
 */
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vellumo {

class SettingsStore;

// The tuning of the transcript review pass. The pass runs with the defaults.
struct ReviewParameters {
    // Copies the shared prompt text, so changing one record's prompt leaves the default as it was.
    std::string systemPrompt = defaultSystemPrompt();
    double temperature = 0.2;
    bool thinking = false;
    std::int64_t maxResponseTokens = 4096;
    std::int64_t windowSize = 12;
    std::int64_t contextSize = 3;
    double maxEditRatio = 0.35;
    std::int64_t maxAttempts = 2;

    struct Key {
        static constexpr const char* systemPrompt = "debugReviewSystemPrompt";
        static constexpr const char* temperature = "debugReviewTemperature";
        static constexpr const char* thinking = "debugReviewThinking";
        static constexpr const char* maxResponseTokens = "debugReviewMaxResponseTokens";
        static constexpr const char* windowSize = "debugReviewWindowSize";
        static constexpr const char* contextSize = "debugReviewContextSize";
        static constexpr const char* maxEditRatio = "debugReviewMaxEditRatio";
        static constexpr const char* maxAttempts = "debugReviewMaxAttempts";
    };

    static const std::string& defaultSystemPrompt();
    static ReviewParameters defaults() { return {}; }

    ReviewParameters clamped() const;
    void save(SettingsStore& store) const;
    static void removeOverrides(SettingsStore& store);

    // All eight keys; decoding requires all eight with their types and does not clamp.
    nlohmann::json toJson() const;
    static std::optional<ReviewParameters> fromJson(const nlohmann::json& object);

    // Compares the doubles exactly, so a record holding NaN is unequal even to itself.
    bool operator==(const ReviewParameters&) const = default;
};

} // namespace vellumo
