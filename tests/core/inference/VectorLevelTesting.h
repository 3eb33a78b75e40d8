#pragma once

#include "inference/runtime/VectorLevel.h"

#include <vector>

namespace vellumo::test {

using inference::VectorLevel;

// Every family of vector kernels this processor can run, so each is checked on one machine.
inline std::vector<VectorLevel> vectorLevelsHere()
{
    std::vector<VectorLevel> levels;
    const VectorLevel top = inference::vectorLevel();
    for (const VectorLevel level : {VectorLevel::portable, VectorLevel::avx2, VectorLevel::avx512})
        if (level <= top)
            levels.push_back(level);
    return levels;
}

struct VectorLevelCeiling {
    explicit VectorLevelCeiling(VectorLevel level) : previous(inference::limitVectorLevel(level)) {}
    ~VectorLevelCeiling() { inference::limitVectorLevel(previous); }
    VectorLevelCeiling(const VectorLevelCeiling&) = delete;
    VectorLevelCeiling& operator=(const VectorLevelCeiling&) = delete;
    VectorLevel previous;
};

} // namespace vellumo::test
