#include "inference/kernels/TileConfig.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellumo::inference {

#if defined(__x86_64__)
__attribute__((target("amx-tile"))) void loadTileConfig(const TileConfig& config)
{
    // gcc's wrapper of the instruction tells the compiler it reads 8 bytes: without the barrier the
    // rest of the configuration need not be stored.
    asm volatile("" : : "r"(&config) : "memory");
    _tile_loadconfig(&config);
}
#else
void loadTileConfig(const TileConfig&) {}
#endif

} // namespace vellumo::inference
