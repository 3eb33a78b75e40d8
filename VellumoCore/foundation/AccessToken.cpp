#include "foundation/AccessToken.h"

#include "foundation/Base64.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vellumo {

AccessToken::RandomSource AccessToken::systemRandom()
{
    return [](std::span<unsigned char> bytes) {
        return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
    };
}

std::string AccessToken::generate(const RandomSource& random)
{
    std::vector<unsigned char> bytes(32);
    if (!random || !random(bytes)) throw std::runtime_error("the secure random source failed; no token was made");
    std::string token = base64Encode(bytes);
    std::replace(token.begin(), token.end(), '+', '-');
    std::replace(token.begin(), token.end(), '/', '_');
    token.erase(std::remove(token.begin(), token.end(), '='), token.end());
    return token;
}

} // namespace vellumo
