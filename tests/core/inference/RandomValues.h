#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace vellumo::test {

// n normally distributed values with mean 0 and standard deviation `scale`, the same for a seed.
inline std::vector<float> randomValues(size_t n, uint32_t seed, float scale = 1.0f)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

} // namespace vellumo::test
