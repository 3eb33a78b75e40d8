/*
 * Builds, bounds, stores and encodes the tuning of a summary run. A run's record starts from
 * defaults() or standard(), and a JSON configuration read by SummaryParameterOverrides::parse()
 * can then be laid over it with applyingOverrides(), which clamps the result. The toJson() and
 * fromJson() pair carries a complete record, while parse() accepts any subset of the same keys.
 * Reading never clamps, so values from fromJson() can be out of range until clamped() is called.
 */
#include "summaries/SummaryParameters.h"

#include "foundation/Json.h"
#include "settings/SettingsStore.h"
#include "summaries/SummaryPrompts.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vellumo {

namespace {

// The keys parse() accepts, in the order its error message lists them. A key that parse() reads
// but that is missing here would be refused as unknown.
constexpr std::array<const char*, 10> knownKeys{
    "chunk_budget",    "chunk_segment_ceiling", "group_source",          "max_attempts", "max_response_tokens",
    "notes_system_prompt", "quality_ceiling",   "summary_system_prompt", "temperature",  "thinking"};

// A JSON number that is integral, as an integer.
std::optional<std::int64_t> integerValue(const Json& value)
{
    if (!value.is_number() || value.is_boolean()) return std::nullopt;
    // Fails for a number without an exact integer form, so a fraction is refused, not cut off.
    auto integer = exactInteger(value);
    if (!integer) return std::nullopt;
    return static_cast<std::int64_t>(*integer);
}

// Integers pass as well, so a temperature written as 1 is read as 1.0.
std::optional<double> numberValue(const Json& value)
{
    if (!value.is_number() || value.is_boolean()) return std::nullopt;
    return value.get<double>();
}

} // namespace

// The prompts come from functions, so they are set here; the other fields have initializers in the
// class.
SummaryParameters::SummaryParameters()
    : notesSystemPrompt(SummaryPrompts::chunkNotes()), summarySystemPrompt(SummaryPrompts::longSummary())
{
}

SummaryParameters SummaryParameters::defaults(LanguageModelKind kind)
{
    SummaryParameters parameters;
    // The summary prompt is the one field that depends on the kind.
    if (kind == LanguageModelKind::qwen3_5_4b) parameters.summarySystemPrompt = SummaryPrompts::shortSummary();
    return parameters;
}

SummaryParameters SummaryParameters::standard(const LanguageSource& source)
{
    // A null pointer means that the source is not a local model.
    if (const LanguageModelKind* kind = source.localKind()) return defaults(*kind);
    SummaryParameters helper;
    // Helper models read long material well, so they take much larger chunks.
    helper.chunkBudget = 60'000;
    // Both limits are five times the usual 12,000 and 120, so their ratio stays the same.
    helper.chunkSegmentCeiling = 600;
    return helper;
}

// Returns a bounded copy and leaves this record alone. Prompts, thinking and the group source have
// no range and pass through.
SummaryParameters SummaryParameters::clamped() const
{
    SummaryParameters result = *this;
    // Written as a negated test so that NaN also becomes 0: each comparison with NaN is false, and
    // a plain "less than 0" would let it through.
    if (!(result.temperature > 0)) result.temperature = 0;
    if (result.temperature > 2) result.temperature = 2;
    // The lower bound is applied first, then the cap, so 0 or a negative number becomes 1. The
    // explicit template argument is needed because the literal 1 is an int, and std::max could not
    // deduce one common type.
    result.maxResponseTokens =
        std::min(std::max<std::int64_t>(1, result.maxResponseTokens), LanguageModelKinds::largestContextTokens());
    result.maxAttempts = std::max<std::int64_t>(1, result.maxAttempts);
    result.qualityCeiling = std::max<std::int64_t>(0, result.qualityCeiling);
    // Zero is a valid budget and a valid quality ceiling, whereas attempts and segments per chunk
    // need at least 1.
    result.chunkBudget = std::max<std::int64_t>(0, result.chunkBudget);
    result.chunkSegmentCeiling = std::max<std::int64_t>(1, result.chunkSegmentCeiling);
    return result;
}

// A present override wins even when it is false or an empty string. Clamping comes last and covers
// the base fields too: an override of 0 attempts ends as 1, and a temperature of 3 as 2.
SummaryParameters SummaryParameters::applyingOverrides(const SummaryParameterOverrides& overrides) const
{
    SummaryParameters result = *this;
    if (overrides.notesSystemPrompt) result.notesSystemPrompt = *overrides.notesSystemPrompt;
    if (overrides.summarySystemPrompt) result.summarySystemPrompt = *overrides.summarySystemPrompt;
    if (overrides.temperature) result.temperature = *overrides.temperature;
    if (overrides.thinking) result.thinking = *overrides.thinking;
    if (overrides.maxResponseTokens) result.maxResponseTokens = *overrides.maxResponseTokens;
    if (overrides.maxAttempts) result.maxAttempts = *overrides.maxAttempts;
    if (overrides.qualityCeiling) result.qualityCeiling = *overrides.qualityCeiling;
    if (overrides.chunkBudget) result.chunkBudget = *overrides.chunkBudget;
    if (overrides.chunkSegmentCeiling) result.chunkSegmentCeiling = *overrides.chunkSegmentCeiling;
    if (overrides.groupSource) result.groupSource = *overrides.groupSource;
    return result.clamped();
}

// Writes all ten fields as they are, including those equal to the defaults, and does not clamp.
void SummaryParameters::save(SettingsStore& store) const
{
    store.set(Key::notesSystemPrompt, notesSystemPrompt);
    store.set(Key::summarySystemPrompt, summarySystemPrompt);
    store.set(Key::temperature, temperature);
    store.set(Key::thinking, thinking);
    // std::int64_t is long on some platforms and long long on others; the cast hands the store the
    // same type everywhere.
    store.set(Key::maxResponseTokens, static_cast<long long>(maxResponseTokens));
    store.set(Key::maxAttempts, static_cast<long long>(maxAttempts));
    store.set(Key::qualityCeiling, static_cast<long long>(qualityCeiling));
    store.set(Key::chunkBudget, static_cast<long long>(chunkBudget));
    store.set(Key::chunkSegmentCeiling, static_cast<long long>(chunkSegmentCeiling));
    store.set(Key::groupSource, std::string(toString(groupSource)));
}

void SummaryParameters::removeOverrides(SettingsStore& store)
{
    // This list must name each key that save() writes, or a stale value would stay behind in the
    // store.
    for (const char* key : {Key::notesSystemPrompt, Key::summarySystemPrompt, Key::temperature, Key::thinking,
                            Key::maxResponseTokens, Key::maxAttempts, Key::qualityCeiling, Key::chunkBudget,
                            Key::chunkSegmentCeiling, Key::groupSource})
        store.remove(key);
}

// Uses the same key names as parse(), so the written object is also accepted as a configuration.
Json SummaryParameters::toJson() const
{
    return Json{{"notes_system_prompt", notesSystemPrompt},
                {"summary_system_prompt", summarySystemPrompt},
                {"temperature", temperature},
                {"thinking", thinking},
                {"max_response_tokens", maxResponseTokens},
                {"max_attempts", maxAttempts},
                {"quality_ceiling", qualityCeiling},
                {"chunk_budget", chunkBudget},
                {"chunk_segment_ceiling", chunkSegmentCeiling},
                {"group_source", std::string(toString(groupSource))}};
}

std::optional<SummaryParameters> SummaryParameters::fromJson(const Json& object)
{
    if (!object.is_object()) return std::nullopt;
    SummaryParameters parameters;
    // Returns false for a missing key and for a wrong type alike, null included. Unlike parse(),
    // this reader does not fill gaps with defaults.
    auto text = [&](const char* key, std::string& out) {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    auto integer = [&](const char* key, std::int64_t& out) {
        auto it = object.find(key);
        if (it == object.end()) return false;
        auto value = integerValue(*it);
        if (!value) return false;
        out = *value;
        return true;
    };
    if (!text("notes_system_prompt", parameters.notesSystemPrompt)) return std::nullopt;
    if (!text("summary_system_prompt", parameters.summarySystemPrompt)) return std::nullopt;
    auto temperature = object.find("temperature");
    // The end check must come first, because the iterator may be dereferenced only when the key
    // was found.
    if (temperature == object.end() || !numberValue(*temperature)) return std::nullopt;
    parameters.temperature = *numberValue(*temperature);
    auto thinking = object.find("thinking");
    if (thinking == object.end() || !thinking->is_boolean()) return std::nullopt;
    parameters.thinking = thinking->get<bool>();
    if (!integer("max_response_tokens", parameters.maxResponseTokens) || !integer("max_attempts", parameters.maxAttempts)
        || !integer("quality_ceiling", parameters.qualityCeiling) || !integer("chunk_budget", parameters.chunkBudget)
        || !integer("chunk_segment_ceiling", parameters.chunkSegmentCeiling))
        return std::nullopt;
    auto group = object.find("group_source");
    // When the key is missing or null, the default set at construction stays. A present value must
    // be a known name, or the whole record is refused.
    if (group != object.end() && !group->is_null()) {
        if (!group->is_string()) return std::nullopt;
        auto source = groupMaterialSourceFromString(group->get_ref<const std::string&>());
        if (!source) return std::nullopt;
        parameters.groupSource = *source;
    }
    return parameters;
}

SummaryParameterOverrides::Problem::Problem(Kind kind, std::string key, const std::string& text)
    : std::runtime_error(text), kind(kind), key(std::move(key))
{
}

SummaryParameterOverrides::Problem SummaryParameterOverrides::Problem::unknownKey(std::string key)
{
    std::string known;
    for (const char* name : knownKeys) known += (known.empty() ? "" : ", ") + std::string(name);
    // The message must be built before the next line moves key away.
    std::string text = "unknown config key '" + key + "'. Known keys: " + known;
    return Problem(Kind::unknownKey, std::move(key), text);
}

SummaryParameterOverrides::Problem SummaryParameterOverrides::Problem::notAnObject()
{
    return Problem(Kind::notAnObject, {}, "the config must be a JSON object");
}

// Each field stays empty unless its key holds a value. For a config with temperature 1 and
// thinking null, only temperature is set, to 1.0.
SummaryParameterOverrides SummaryParameterOverrides::parse(std::string_view data)
{
    auto parsed = parseJson(data);
    if (!parsed) throw DecodeError("the config is not JSON");
    if (!parsed->is_object()) throw Problem::notAnObject();
    // The object keeps its keys sorted, so the first unknown key is the first in order.
    for (const auto& [key, value] : parsed->items()) {
        // All keys are checked before any value, so a config with both an unknown key and a wrong
        // type reports the unknown key. The comparison is by text, as key is a std::string.
        if (std::find_if(knownKeys.begin(), knownKeys.end(), [&](const char* k) { return key == k; }) == knownKeys.end())
            throw Problem::unknownKey(key);
    }
    SummaryParameterOverrides overrides;
    // Treats null like a missing key. The pointer refers into parsed, which lives until the
    // function returns.
    auto present = [&](const char* key) -> const Json* {
        auto it = parsed->find(key);
        return it == parsed->end() || it->is_null() ? nullptr : &*it;
    };
    auto wrongType = [](const char* key) { return DecodeError(std::string("\"") + key + "\" has the wrong type"); };
    // Each key is paired with a pointer to its field in overrides, so one loop body checks and
    // stores them all.
    for (auto [key, field] : {std::pair{"notes_system_prompt", &overrides.notesSystemPrompt},
                              std::pair{"summary_system_prompt", &overrides.summarySystemPrompt}}) {
        if (const Json* value = present(key)) {
            if (!value->is_string()) throw wrongType(key);
            *field = value->get<std::string>();
        }
    }
    if (const Json* value = present("temperature")) {
        if (!numberValue(*value)) throw wrongType("temperature");
        overrides.temperature = numberValue(*value);
    }
    if (const Json* value = present("thinking")) {
        if (!value->is_boolean()) throw wrongType("thinking");
        overrides.thinking = value->get<bool>();
    }
    for (auto [key, field] : {std::pair{"max_response_tokens", &overrides.maxResponseTokens},
                              std::pair{"max_attempts", &overrides.maxAttempts},
                              std::pair{"quality_ceiling", &overrides.qualityCeiling},
                              std::pair{"chunk_budget", &overrides.chunkBudget},
                              std::pair{"chunk_segment_ceiling", &overrides.chunkSegmentCeiling}}) {
        if (const Json* value = present(key)) {
            auto integer = integerValue(*value);
            if (!integer) throw wrongType(key);
            *field = *integer;
        }
    }
    if (const Json* value = present("group_source")) {
        // A value that is not a string and a name that is not known both end as an empty source,
        // and so as the same error.
        auto source = value->is_string() ? groupMaterialSourceFromString(value->get_ref<const std::string&>())
                                         : std::nullopt;
        if (!source) throw wrongType("group_source");
        overrides.groupSource = source;
    }
    return overrides;
}

} // namespace vellumo
