#include "inference/runtime/CpuFeatures.h"

#include "inference/runtime/VectorLevel.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vellumo::inference {

namespace {

#if defined(__x86_64__)
// Linux hands out the tile registers' state only to a process that asks for it.
bool requestTileData()
{
    constexpr long requestPermission = 0x1023; // ARCH_REQ_XCOMP_PERM
    constexpr long tileData = 18;              // XFEATURE_XTILEDATA
    return syscall(SYS_arch_prctl, requestPermission, tileData) == 0;
}
#endif

CpuFeatures probe()
{
    CpuFeatures f;
#if defined(__x86_64__)
    __builtin_cpu_init();
    f.avx2 = __builtin_cpu_supports("avx2");
    f.fma = __builtin_cpu_supports("fma");
    f.avx512f = __builtin_cpu_supports("avx512f");
    f.avx512bw = __builtin_cpu_supports("avx512bw");
    f.avx512dq = __builtin_cpu_supports("avx512dq");
    f.avx512vl = __builtin_cpu_supports("avx512vl");
    f.avx512vnni = __builtin_cpu_supports("avx512vnni");
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Asked of the processor, since not every compiler's builtin knows these names: F16C is leaf 1, ECX
    // bit 29, usable only where the AVX state is saved (which "avx" checks); AVX512-BF16 is leaf 7,
    // sub-leaf 1, EAX bit 5, where the AVX-512 state check is already part of avx512f.
    f.f16c = __builtin_cpu_supports("avx") && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && ((ecx >> 29) & 1);
    f.avx512bf16 = f.avx512f && __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) && ((eax >> 5) & 1);
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        const bool amxBf16 = (edx >> 22) & 1, amxTile = (edx >> 24) & 1, amxInt8 = (edx >> 25) & 1;
        // The tile kernels finish row tails and convert their inputs with AVX-512.
        if (amxTile && (amxBf16 || amxInt8) && f.hasAvx512Bw() && requestTileData()) {
            f.amxInt8 = amxInt8 && f.avx512vl && f.avx512vnni;
            f.amxBf16 = amxBf16 && f.avx512bf16;
        }
    }
#endif
    return f;
}

VectorLevel levelOf(const CpuFeatures& f)
{
    // The AVX-512 kernels also use the AVX2 ones for their tails and conversions.
    const bool avx2 = f.avx2 && f.fma && f.f16c;
    if (avx2 && f.avx512f)
        return VectorLevel::avx512;
    if (avx2)
        return VectorLevel::avx2;
    return VectorLevel::portable;
}

CpuFeatures lowered(CpuFeatures f, VectorLevel ceiling)
{
    if (ceiling < VectorLevel::avx512)
        f.avx512f = f.avx512bw = f.avx512dq = f.avx512vl = f.avx512vnni = f.avx512bf16 = f.amxInt8 = f.amxBf16 =
            false;
    if (ceiling < VectorLevel::avx2)
        f.avx2 = f.fma = f.f16c = false;
    return f;
}

struct Probed {
    CpuFeatures detected;
    VectorLevel level;
    CpuFeatures byCeiling[3];
};

const Probed& probed()
{
    static const Probed p = [] {
        Probed r;
        r.detected = probe();
        r.level = levelOf(r.detected);
        for (int c = 0; c < 3; ++c)
            r.byCeiling[c] = lowered(r.detected, std::min(r.level, static_cast<VectorLevel>(c)));
        return r;
    }();
    return p;
}

std::atomic<VectorLevel> ceilingLevel{VectorLevel::avx512};

} // namespace

const CpuFeatures& detectedCpuFeatures()
{
    return probed().detected;
}

const CpuFeatures& cpuFeatures()
{
    return probed().byCeiling[static_cast<int>(vectorLevel())];
}

const CpuFeatures& cpuFeaturesAt(VectorLevel ceiling)
{
    return probed().byCeiling[static_cast<int>(std::min(ceiling, probed().level))];
}

VectorLevel vectorLevel()
{
    return std::min(probed().level, ceilingLevel.load(std::memory_order_relaxed));
}

bool atLeast(VectorLevel level)
{
    return vectorLevel() >= level;
}

VectorLevel limitVectorLevel(VectorLevel ceiling)
{
    return ceilingLevel.exchange(ceiling);
}

} // namespace vellumo::inference
