#pragma once

#include "models/LanguageModelKind.h"
#include "models/LanguageSource.h"
#include "summaries/GroupMaterialSource.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumo {

class SettingsStore;
struct SummaryParameterOverrides;

// The three size limits that decide between one pass and chunked notes.
struct SummaryLimits {
    std::int64_t qualityCeiling = 120'000;
    std::int64_t chunkBudget = 12'000;
    std::int64_t chunkSegmentCeiling = 120;

    static SummaryLimits standard() { return {}; }
    bool operator==(const SummaryLimits&) const = default;
};

// The tuning of one summary run. A record built without a kind holds the larger local
// model's defaults.
struct SummaryParameters {
    std::string notesSystemPrompt;
    std::string summarySystemPrompt;
    double temperature = 0.2;
    bool thinking = false;
    std::int64_t maxResponseTokens = 4096;
    std::int64_t maxAttempts = 2;
    std::int64_t qualityCeiling = 120'000;
    std::int64_t chunkBudget = 12'000;
    std::int64_t chunkSegmentCeiling = 120;
    GroupMaterialSource groupSource = GroupMaterialSource::summary;

    // The settings keys under which a record can be stored.
    struct Key {
        static constexpr const char* notesSystemPrompt = "debugSummaryNotesSystemPrompt";
        static constexpr const char* summarySystemPrompt = "debugSummarySystemPrompt";
        static constexpr const char* temperature = "debugSummaryTemperature";
        static constexpr const char* thinking = "debugSummaryThinking";
        static constexpr const char* maxResponseTokens = "debugSummaryMaxResponseTokens";
        static constexpr const char* maxAttempts = "debugSummaryMaxAttempts";
        static constexpr const char* qualityCeiling = "debugSummaryQualityCeiling";
        static constexpr const char* chunkBudget = "debugSummaryChunkBudget";
        static constexpr const char* chunkSegmentCeiling = "debugSummaryChunkSegmentCeiling";
        static constexpr const char* groupSource = "debugSummaryGroupSource";
    };

    SummaryParameters();

    static SummaryParameters defaults(LanguageModelKind kind);
    // The standard record of a source: a local kind's defaults, or the fixed Helper record.
    static SummaryParameters standard(const LanguageSource& source);

    SummaryParameters clamped() const;
    SummaryLimits limits() const { return {qualityCeiling, chunkBudget, chunkSegmentCeiling}; }
    SummaryParameters applyingOverrides(const SummaryParameterOverrides& overrides) const;

    void save(SettingsStore& store) const;
    static void removeOverrides(SettingsStore& store);

    // The "debug_params" object of "summary.json": all ten keys.
    nlohmann::json toJson() const;
    // Nine keys required, "group_source" optional (then `summary`); nothing on any fault.
    static std::optional<SummaryParameters> fromJson(const nlohmann::json& object);

    bool operator==(const SummaryParameters&) const = default;
};

// A JSON configuration that replaces chosen fields of a record.
struct SummaryParameterOverrides {
    std::optional<std::string> notesSystemPrompt;
    std::optional<std::string> summarySystemPrompt;
    std::optional<double> temperature;
    std::optional<bool> thinking;
    std::optional<std::int64_t> maxResponseTokens;
    std::optional<std::int64_t> maxAttempts;
    std::optional<std::int64_t> qualityCeiling;
    std::optional<std::int64_t> chunkBudget;
    std::optional<std::int64_t> chunkSegmentCeiling;
    std::optional<GroupMaterialSource> groupSource;

    class Problem : public std::runtime_error {
    public:
        enum class Kind { unknownKey, notAnObject };
        static Problem unknownKey(std::string key);
        static Problem notAnObject();
        Kind kind;
        std::string key;

    private:
        Problem(Kind kind, std::string key, const std::string& text);
    };
    // Thrown for text that is not JSON or a value of the wrong type.
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws DecodeError or Problem. Nothing is clamped here.
    static SummaryParameterOverrides parse(std::string_view data);

    bool operator==(const SummaryParameterOverrides&) const = default;
};

} // namespace vellumo
