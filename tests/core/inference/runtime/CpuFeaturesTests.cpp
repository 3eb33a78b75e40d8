#include "inference/runtime/CpuFeatures.h"
#include "VectorLevelTesting.h"

#include <gtest/gtest.h>

using namespace vellumo::inference;
using vellumo::test::VectorLevelCeiling;
using vellumo::test::vectorLevelsHere;

namespace {

bool anyAvx512(const CpuFeatures& f)
{
    return f.avx512f || f.avx512bw || f.avx512dq || f.avx512vl || f.avx512vnni || f.avx512bf16 || f.amxInt8 || f.amxBf16;
}

bool anyAvx2(const CpuFeatures& f)
{
    return f.avx2 || f.fma || f.f16c;
}

} // namespace

// Kernels choose by what cpuFeatures() says, so a lowered ceiling must take away every feature
// above it (and nothing at or below it), while the probe itself stays as the processor is.
TEST(CpuFeatures, TheCeilingTakesAwayEveryFeatureAboveItAndNothingBelow)
{
    const CpuFeatures detected = detectedCpuFeatures();
    for (const VectorLevel level : vectorLevelsHere()) {
        SCOPED_TRACE(static_cast<int>(level));
        const VectorLevelCeiling ceiling(level);
        const CpuFeatures& now = cpuFeatures();
        EXPECT_EQ(vectorLevel(), level);
        if (level < VectorLevel::avx512) {
            EXPECT_FALSE(anyAvx512(now));
        } else {
            EXPECT_EQ(now.avx512bw, detected.avx512bw);
        }
        if (level < VectorLevel::avx2) {
            EXPECT_FALSE(anyAvx2(now));
        } else {
            EXPECT_TRUE(now.avx2 && now.fma && now.f16c);
        }
        EXPECT_EQ(detectedCpuFeatures().avx2, detected.avx2);
        EXPECT_EQ(detectedCpuFeatures().avx512f, detected.avx512f);
    }
    // Back at the processor's own level, nothing is missing.
    EXPECT_EQ(cpuFeatures().avx512f, detected.avx512f);
    EXPECT_EQ(cpuFeatures().avx512vnni, detected.avx512vnni);
    EXPECT_EQ(cpuFeatures().amxInt8, detected.amxInt8);
}

// The levels the probe reports follow what the processor offers: AVX-512 kernels lean on the
// AVX2 ones for tails, so no AVX-512 level without AVX2, FMA and F16C.
TEST(CpuFeatures, TheVectorLevelFollowsTheProbedFeatures)
{
    const VectorLevelCeiling ceiling(VectorLevel::avx512);
    const CpuFeatures& f = detectedCpuFeatures();
    const bool avx2 = f.avx2 && f.fma && f.f16c;
    const VectorLevel expected = avx2 && f.avx512f ? VectorLevel::avx512 : avx2 ? VectorLevel::avx2 : VectorLevel::portable;
    EXPECT_EQ(vectorLevel(), expected);
    // Tile products are only offered beside the AVX-512 kernels that finish their tails.
    if (f.amxInt8 || f.amxBf16) {
        EXPECT_TRUE(f.avx512f && f.avx512bw);
    }
}
