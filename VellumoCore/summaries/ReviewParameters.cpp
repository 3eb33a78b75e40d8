#include "summaries/ReviewParameters.h"

#include "foundation/Json.h"
#include "models/LanguageModelKind.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

const std::string& ReviewParameters::defaultSystemPrompt()
{
    static const std::string prompt =
        "You repair speech-to-text transcripts. Fix only words that are clearly misrecognised, using the surrounding "
        "context to decide. Keep the speaker's own wording, register and language \u2014 do not translate, "
        "summarise, rephrase, or improve style. Do not add, remove, merge, split or reorder segments. If a segment "
        "is already correct, return it unchanged. Reply with a JSON object mapping every given segment number to its "
        "text, and nothing else.";
    return prompt;
}

ReviewParameters ReviewParameters::clamped() const
{
    ReviewParameters result = *this;
    if (!(result.temperature > 0)) result.temperature = 0;
    if (result.temperature > 2) result.temperature = 2;
    result.maxResponseTokens =
        std::min(std::max<std::int64_t>(1, result.maxResponseTokens), LanguageModelKinds::largestContextTokens());
    result.windowSize = std::max<std::int64_t>(1, result.windowSize);
    result.contextSize = std::max<std::int64_t>(0, result.contextSize);
    if (std::isnan(result.maxEditRatio) || result.maxEditRatio < 0) result.maxEditRatio = 0;
    result.maxAttempts = std::max<std::int64_t>(1, result.maxAttempts);
    return result;
}

void ReviewParameters::save(SettingsStore& store) const
{
    store.set(Key::systemPrompt, systemPrompt);
    store.set(Key::temperature, temperature);
    store.set(Key::thinking, thinking);
    store.set(Key::maxResponseTokens, static_cast<long long>(maxResponseTokens));
    store.set(Key::windowSize, static_cast<long long>(windowSize));
    store.set(Key::contextSize, static_cast<long long>(contextSize));
    store.set(Key::maxEditRatio, maxEditRatio);
    store.set(Key::maxAttempts, static_cast<long long>(maxAttempts));
}

void ReviewParameters::removeOverrides(SettingsStore& store)
{
    for (const char* key : {Key::systemPrompt, Key::temperature, Key::thinking, Key::maxResponseTokens, Key::windowSize,
                            Key::contextSize, Key::maxEditRatio, Key::maxAttempts})
        store.remove(key);
}

Json ReviewParameters::toJson() const
{
    return Json{{"system_prompt", systemPrompt},    {"temperature", temperature},
                {"thinking", thinking},             {"max_response_tokens", maxResponseTokens},
                {"window_size", windowSize},        {"context_size", contextSize},
                {"max_edit_ratio", maxEditRatio},   {"max_attempts", maxAttempts}};
}

std::optional<ReviewParameters> ReviewParameters::fromJson(const Json& object)
{
    if (!object.is_object()) return std::nullopt;
    ReviewParameters parameters;
    auto find = [&](const char* key) -> const Json* {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };
    auto number = [&](const char* key, double& out) {
        const Json* value = find(key);
        if (!value || !value->is_number() || value->is_boolean()) return false;
        out = value->get<double>();
        return true;
    };
    auto integer = [&](const char* key, std::int64_t& out) {
        const Json* value = find(key);
        if (!value || !value->is_number() || value->is_boolean()) return false;
        auto exact = exactInteger(*value);
        if (!exact) return false;
        out = *exact;
        return true;
    };
    const Json* prompt = find("system_prompt");
    const Json* thinking = find("thinking");
    if (!prompt || !prompt->is_string() || !thinking || !thinking->is_boolean()) return std::nullopt;
    parameters.systemPrompt = prompt->get<std::string>();
    parameters.thinking = thinking->get<bool>();
    if (!number("temperature", parameters.temperature) || !number("max_edit_ratio", parameters.maxEditRatio)
        || !integer("max_response_tokens", parameters.maxResponseTokens) || !integer("window_size", parameters.windowSize)
        || !integer("context_size", parameters.contextSize) || !integer("max_attempts", parameters.maxAttempts))
        return std::nullopt;
    return parameters;
}

} // namespace vellumo
