#include "inference/kernels/TileConfig.h"

#if defined(__x86_64__)
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vellumo::inference {

#if defined(__x86_64__)
bool requestTileData()
{
    constexpr long requestPermission = 0x1023; // ARCH_REQ_XCOMP_PERM
    constexpr long tileData = 18;              // XFEATURE_XTILEDATA
    return syscall(SYS_arch_prctl, requestPermission, tileData) == 0;
}

__attribute__((target("amx-tile"))) void loadTileConfig(const TileConfig& config)
{
    // gcc's wrapper of the instruction tells the compiler it reads 8 bytes: without the barrier the
    // rest of the configuration need not be stored.
    asm volatile("" : : "r"(&config) : "memory");
    _tile_loadconfig(&config);
}
#else
bool requestTileData() { return false; }
void loadTileConfig(const TileConfig&) {}
#endif

} // namespace vellumo::inference
