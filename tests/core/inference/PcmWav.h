#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vellumo::test {

// The samples of a 16-bit PCM WAV file as floats in [-1, 1) (the test recordings are 16 kHz mono).
inline std::vector<float> readPcm16Wav(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t p = 12;
    while (p + 8 <= b.size()) {
        uint32_t size;
        std::memcpy(&size, &b[p + 4], 4);
        if (std::memcmp(&b[p], "data", 4) == 0) {
            std::vector<float> out(std::min<size_t>(size, b.size() - p - 8) / 2);
            for (size_t i = 0; i < out.size(); ++i) {
                int16_t v;
                std::memcpy(&v, &b[p + 8 + 2 * i], 2);
                out[i] = static_cast<float>(v) / 32768.0f;
            }
            return out;
        }
        p += 8 + size + (size & 1);
    }
    return {};
}

} // namespace vellumo::test
