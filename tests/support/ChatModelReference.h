#pragma once

#include "TestSupport.h"
#include "inference/chat/ChatModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// Prefills the reference's prompt, then decodes the reference's greedy tokens one at a time. Before
// each of them the model's best logit must be that token, except where the reference's best two lie
// within `nearTie` of the range of its logits of each other (a near tie that a small error may turn);
// without `nearTie` every step is checked. Returns the largest relative error of the logits on the way.
inline double greedyRunError(inference::ChatModel& model, const Reference& ref, std::optional<double> nearTie = std::nullopt)
{
    auto logits = model.prefill(ref.prompt);
    double worst = relativeError(logits, ref.logits[0]);
    for (size_t step = 0; step < ref.greedy.size(); ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        bool decisive = true;
        if (nearTie) {
            std::vector<float> best = ref.logits[step];
            std::partial_sort(best.begin(), best.begin() + 2, best.end(), std::greater<>());
            const auto [low, high] = std::minmax_element(ref.logits[step].begin(), ref.logits[step].end());
            decisive = best[0] - best[1] > *nearTie * (*high - *low);
        }
        if (decisive) {
            EXPECT_EQ(argmax(logits), ref.greedy[step]);
        }
        logits = model.decode(ref.greedy[step]);
        worst = std::max(worst, relativeError(logits, ref.logits[step + 1]));
    }
    return worst;
}

inline void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

} // namespace vellumo::test
