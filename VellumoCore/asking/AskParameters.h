/*
 * Holds the settings that steer one Ask run, together with a matching set of optional
 * replacements. parse() reads replacements from JSON, and applying() lays them over a base set,
 * returning a new clamped set and leaving the base untouched. Setting fields directly or through
 * from_json() does not clamp, so such callers need clamped() when they rely on the ranges.
 */
#pragma once

#include "ask/AskLimits.h"
#include "asking/AskAnswerTask.h"
#include "asking/AskPlanTask.h"
#include "language/LanguageEngine.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumo {

// Declared ahead because applying() names it before its definition.
struct AskParameterOverrides;

// The tunables of one Ask run.
struct AskParameters {
    std::string planSystemPrompt = AskPlanTask::defaultSystemPrompt();
    std::string answerSystemPrompt = AskAnswerTask::defaultSystemPrompt();
    // clamped() holds this between 0 and 2.
    double temperature = 0.2;
    bool thinking = false;
    std::int64_t maxResponseTokens = 4096;
    std::int64_t maxAttempts = 2;
    // This and the next three start from the shared Ask limits; clamped() keeps each at 1 or more,
    // and textAlternates at no more than 10.
    std::int64_t contextMeetings = AskLimits::contextMeetings;
    std::int64_t contextSeries = AskLimits::contextSeries;
    std::int64_t textAlternates = AskLimits::textAlternates;
    std::int64_t seriesMeetingCap = AskLimits::seriesMeetingCap;
    bool replan = true;
    bool fallbackLadder = true;
    bool hybridRetrieval = true;

    bool operator==(const AskParameters&) const = default;

    static AskParameters defaults() { return {}; }
    // Filled by position, so the order has to follow the members of GenerationParameters.
    GenerationParameters generation() const { return {temperature, maxResponseTokens, thinking}; }
    AskParameters applying(const AskParameterOverrides& overrides) const;
    // Every number within its range.
    AskParameters clamped() const;
};

// Parameters to replace; an absent field leaves the parameter as it is.
struct AskParameterOverrides {
    // Why an override document could not be read.
    class Problem : public std::runtime_error {
    public:
        enum class Kind { unknownKey, notAnObject };
        static Problem unknownKey(std::string key);
        static Problem notAnObject();
        Kind kind() const { return kind_; }
        const std::string& key() const { return key_; }
        // The message is left out because it follows from the kind and the key.
        bool operator==(const Problem& other) const { return kind_ == other.kind_ && key_ == other.key_; }

    private:
        // Private, so a new Problem comes from one of the two factories and its message fits its
        // kind.
        Problem(Kind kind, std::string key, const std::string& message);
        Kind kind_;
        // Empty for notAnObject.
        std::string key_;
    };

    // Field names must match those of AskParameters, because one template visits both types.
    std::optional<std::string> planSystemPrompt;
    std::optional<std::string> answerSystemPrompt;
    std::optional<double> temperature;
    std::optional<bool> thinking;
    std::optional<std::int64_t> maxResponseTokens;
    std::optional<std::int64_t> maxAttempts;
    std::optional<std::int64_t> contextMeetings;
    std::optional<std::int64_t> contextSeries;
    std::optional<std::int64_t> textAlternates;
    std::optional<std::int64_t> seriesMeetingCap;
    std::optional<bool> replan;
    std::optional<bool> fallbackLadder;
    std::optional<bool> hybridRetrieval;

    bool operator==(const AskParameterOverrides&) const = default;

    // Throws Problem, or RecordDecodingError for a value of the wrong type.
    static AskParameterOverrides parse(std::string_view bytes);
};

void to_json(nlohmann::json& json, const AskParameters& parameters);
// Every key required.
void from_json(const nlohmann::json& json, AskParameters& parameters);

} // namespace vellumo
