#pragma once

#include <functional>
#include <span>
#include <string>

namespace vellumo {

// Bearer tokens for the loopback interfaces: 32 secure random bytes in URL-safe Base64
// without padding (43 characters).
struct AccessToken {
    // Fills the bytes from a secure random source; false when it cannot.
    using RandomSource = std::function<bool(std::span<unsigned char>)>;
    static RandomSource systemRandom();
    // Throws std::runtime_error when the random source fails.
    static std::string generate(const RandomSource& random = systemRandom());
};

} // namespace vellumo
