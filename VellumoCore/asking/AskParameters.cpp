/*
 * Reads, merges, limits and writes the settings of an Ask run. eachField() pairs each key with its
 * field and drives decoding and encoding alike, while the decodeValue() overloads check the JSON
 * type. parse() turns an override document into optional fields, and applying() lays them over a
 * full set and clamps the outcome. A new setting has to be added to parameterKeys, eachField() and
 * applying() together, or it is refused, ignored or lost on the way.
 */
#include "asking/AskParameters.h"

#include "foundation/Json.h"
#include "queries/RecordJson.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vellumo {

namespace {

// The keys in ascending order.
constexpr std::array<std::string_view, 13> parameterKeys{
    "answer_system_prompt", "context_meetings", "context_series",     "fallback_ladder", "hybrid_retrieval",
    "max_attempts",         "max_response_tokens", "plan_system_prompt", "replan",         "series_meeting_cap",
    "temperature",          "text_alternates",  "thinking"};

// Visits each field with its key, on the parameters or on the overrides alike.
template <typename Record, typename Visit>
void eachField(Record& r, Visit visit)
{
    // The visitor deduces the field's type at each call, so this one list serves strings, numbers
    // and booleans as well as their optional forms.
    visit("plan_system_prompt", r.planSystemPrompt);
    visit("answer_system_prompt", r.answerSystemPrompt);
    visit("temperature", r.temperature);
    visit("thinking", r.thinking);
    visit("max_response_tokens", r.maxResponseTokens);
    visit("max_attempts", r.maxAttempts);
    visit("context_meetings", r.contextMeetings);
    visit("context_series", r.contextSeries);
    visit("text_alternates", r.textAlternates);
    visit("series_meeting_cap", r.seriesMeetingCap);
    visit("replan", r.replan);
    visit("fallback_ladder", r.fallbackLadder);
    visit("hybrid_retrieval", r.hybridRetrieval);
}

// The field's type selects the overload, so changing a field from integer to double also changes
// which JSON values it accepts.
void decodeValue(const Json& value, const char* key, std::string& out) { out = RecordJson::textValue(value, key); }
void decodeValue(const Json& value, const char* key, std::int64_t& out) { out = RecordJson::integerValue(value, key); }
void decodeValue(const Json& value, const char* key, bool& out)
{
    // Numbers are not converted: 0 and 1 are refused.
    if (!value.is_boolean())
        RecordJson::fail("\"" + std::string(key) + "\" is not a boolean");
    out = value.get<bool>();
}
void decodeValue(const Json& value, const char* key, double& out)
{
    // Integers pass as well, so a temperature written as 1 reads as 1.0.
    if (!value.is_number())
        RecordJson::fail("\"" + std::string(key) + "\" is not a number");
    out = value.get<double>();
}

std::string knownKeys()
{
    std::string text;
    for (std::size_t i = 0; i < parameterKeys.size(); ++i)
        text += (i ? ", " : "") + std::string(parameterKeys[i]);
    return text;
}

} // namespace

AskParameterOverrides::Problem::Problem(Kind kind, std::string key, const std::string& message)
    : std::runtime_error(message), kind_(kind), key_(std::move(key))
{
}

AskParameterOverrides::Problem AskParameterOverrides::Problem::unknownKey(std::string key)
{
    // Built before the key is moved into the Problem below.
    std::string message = "unknown config key '" + key + "'. Known keys: " + knownKeys();
    return Problem(Kind::unknownKey, std::move(key), message);
}

AskParameterOverrides::Problem AskParameterOverrides::Problem::notAnObject()
{
    return Problem(Kind::notAnObject, {}, "the config must be a JSON object");
}

AskParameterOverrides AskParameterOverrides::parse(std::string_view bytes)
{
    // Malformed JSON and well-formed JSON that is an array or a single value end in the same
    // problem.
    std::optional<Json> json = parseJson(bytes);
    if (!json || !json->is_object())
        throw Problem::notAnObject();
    // The object's keys come sorted, so the first unknown one is the first in order.
    for (const auto& [key, value] : json->items())
        if (std::find(parameterKeys.begin(), parameterKeys.end(), key) == parameterKeys.end())
            throw Problem::unknownKey(key);
    // Keys are all checked before values, so a document with a misspelt key and a mistyped value
    // reports the key.
    AskParameterOverrides overrides;
    eachField(overrides, [&json](const char* key, auto& field) {
        const Json* value = RecordJson::optionalMember(*json, key);
        if (!value)
            return;
        // Each override field is a std::optional; its value_type is the plain type that selects
        // the decodeValue() overload.
        typename std::remove_reference_t<decltype(field)>::value_type decoded{};
        decodeValue(*value, key, decoded);
        field = decoded;
    });
    return overrides;
}

AskParameters AskParameters::applying(const AskParameterOverrides& overrides) const
{
    AskParameters result = *this;
    // value_or looks at presence, not at the value, so an override of false, 0 or an empty text
    // still replaces the parameter.
    result.planSystemPrompt = overrides.planSystemPrompt.value_or(result.planSystemPrompt);
    result.answerSystemPrompt = overrides.answerSystemPrompt.value_or(result.answerSystemPrompt);
    result.temperature = overrides.temperature.value_or(result.temperature);
    result.thinking = overrides.thinking.value_or(result.thinking);
    result.maxResponseTokens = overrides.maxResponseTokens.value_or(result.maxResponseTokens);
    result.maxAttempts = overrides.maxAttempts.value_or(result.maxAttempts);
    result.contextMeetings = overrides.contextMeetings.value_or(result.contextMeetings);
    result.contextSeries = overrides.contextSeries.value_or(result.contextSeries);
    result.textAlternates = overrides.textAlternates.value_or(result.textAlternates);
    result.seriesMeetingCap = overrides.seriesMeetingCap.value_or(result.seriesMeetingCap);
    result.replan = overrides.replan.value_or(result.replan);
    result.fallbackLadder = overrides.fallbackLadder.value_or(result.fallbackLadder);
    result.hybridRetrieval = overrides.hybridRetrieval.value_or(result.hybridRetrieval);
    // Clamping runs even when no override is set, so the limits also reach values this object
    // already held.
    return result.clamped();
}

AskParameters AskParameters::clamped() const
{
    AskParameters result = *this;
    // std::clamp would return NaN unchanged, since comparisons with it are false, so NaN is turned
    // into 0 first. A temperature of 3.5 becomes 2.0.
    result.temperature = std::isnan(temperature) ? 0 : std::clamp(temperature, 0.0, 2.0);
    // std::clamp needs its lower bound not to exceed the upper one, so the ceiling must be at
    // least 1.
    result.maxResponseTokens = std::clamp<std::int64_t>(maxResponseTokens, 1, GenerationParameters::responseTokenCeiling());
    // With zero attempts a retry loop would end with neither a text nor an error to report. This
    // value and the next three have a lower bound only.
    result.maxAttempts = std::max<std::int64_t>(maxAttempts, 1);
    result.contextMeetings = std::max<std::int64_t>(contextMeetings, 1);
    result.contextSeries = std::max<std::int64_t>(contextSeries, 1);
    result.seriesMeetingCap = std::max<std::int64_t>(seriesMeetingCap, 1);
    // 0 becomes 1 and 25 becomes 10.
    result.textAlternates = std::clamp<std::int64_t>(textAlternates, 1, 10);
    return result;
}

void to_json(Json& json, const AskParameters& parameters)
{
    json = Json::object();
    eachField(parameters, [&json](const char* key, const auto& field) { json[key] = field; });
}

void from_json(const Json& json, AskParameters& parameters)
{
    // Decoded into a local first, so a missing or mistyped key throws and leaves the caller's
    // parameters unchanged. Unlike parse(), this ignores unknown keys, and the numbers are not
    // clamped.
    AskParameters out;
    eachField(out, [&json](const char* key, auto& field) { decodeValue(RecordJson::required(json, key), key, field); });
    parameters = std::move(out);
}

} // namespace vellumo
