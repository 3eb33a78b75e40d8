#include "activity/PaceBaselines.h"

#include "settings/SettingsStore.h"

#include "foundation/Json.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

std::string PaceBaselines::key(std::string_view kind, std::string_view model)
{
    std::string result(kind);
    result += '|';
    result += model;
    return result;
}

void PaceBaselines::record(double value, const std::string& key)
{
    if (!std::isfinite(value) || value <= 0) return;
    std::vector<double>& list = samples[key];
    list.push_back(value);
    if (list.size() > maxSamples) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(maxSamples));
}

std::optional<double> PaceBaselines::baseline(const std::string& key) const
{
    auto it = samples.find(key);
    if (it == samples.end() || it->second.size() < 3) return std::nullopt;
    std::vector<double> sorted = it->second;
    std::sort(sorted.begin(), sorted.end());
    std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return sorted[middle];
    return (sorted[middle - 1] + sorted[middle]) / 2;
}

std::optional<PaceBaselines> PaceBaselines::decode(std::string_view json)
{
    std::optional<Json> parsed = parseJson(json);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto samplesJson = parsed->find("samples");
    if (samplesJson == parsed->end() || !samplesJson->is_object()) return std::nullopt;
    PaceBaselines baselines;
    for (const auto& [key, list] : samplesJson->items()) {
        if (!list.is_array()) return std::nullopt;
        std::vector<double> values;
        for (const Json& value : list) {
            if (!value.is_number()) return std::nullopt;
            values.push_back(value.get<double>());
        }
        baselines.samples.emplace(key, std::move(values));
    }
    return baselines;
}

std::string PaceBaselines::encode() const
{
    Json samplesJson = Json::object();
    for (const auto& [key, values] : samples) samplesJson[key] = values;
    return compactJson(Json{{"samples", std::move(samplesJson)}});
}

PaceBaselines PaceBaselines::load(const SettingsStore& store)
{
    auto bytes = store.data(settingsKey);
    if (!bytes) return {};
    auto decoded = decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return decoded ? std::move(*decoded) : PaceBaselines{};
}

void PaceBaselines::save(SettingsStore& store) const
{
    std::string json = encode();
    store.set(settingsKey, SettingsData(json.begin(), json.end()));
}

} // namespace vellumo
