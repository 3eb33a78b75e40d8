#pragma once

#include <cstdint>

namespace vellumo::inference {

// The operand of the tile unit's configuration instruction, palette 1: tile i holds rows[i]
// rows of bytesPerRow[i] bytes.
struct alignas(64) TileConfig {
    uint8_t palette = 1;
    uint8_t startRow = 0;
    uint8_t reserved[14] = {};
    uint16_t bytesPerRow[16] = {};
    uint8_t rows[16] = {};
};

// Whether the tile unit may be used (its state granted to this process): CpuFeatures.

// Loads the configuration on the calling thread (the caller releases the tiles when done).
void loadTileConfig(const TileConfig& config);

} // namespace vellumo::inference
