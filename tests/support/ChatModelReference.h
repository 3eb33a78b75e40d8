#pragma once

#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vellumo::test {

// What a float64 reference script wrote beside a small chat-model folder: a prompt, the greedy
// tokens after it, and the logits after the prompt and after each greedy token.
struct Reference {
    std::vector<int32_t> prompt, greedy;
    std::vector<std::vector<float>> logits;
};

inline Reference readReference(const std::filesystem::path& folder)
{
    const auto j = nlohmann::json::parse(readText(folder / "reference.json"));
    return {j["prompt"].get<std::vector<int32_t>>(), j["greedy"].get<std::vector<int32_t>>(),
        j["logits"].get<std::vector<std::vector<float>>>()};
}

inline int32_t argmax(const std::vector<float>& v)
{
    return static_cast<int32_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

// Largest difference to the float64 reference, relative to the reference's largest magnitude.
inline double relativeError(const std::vector<float>& got, const std::vector<float>& want)
{
    double worst = 0, scale = 1e-9;
    for (size_t i = 0; i < want.size(); ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - want[i]));
        scale = std::max(scale, std::fabs(static_cast<double>(want[i])));
    }
    return worst / scale;
}

inline void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

} // namespace vellumo::test
