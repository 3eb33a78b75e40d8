#include "foundation/Identifier.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace vellumo {

Identifier::Bytes Identifier::randomBytes()
{
    Bytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled == bytes.size()) return bytes;
    // No getrandom (very old kernel or a seccomp filter): OpenSSL's generator.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1) return bytes;
    // Identifiers that are not random could collide with stored ones; stopping is safer.
    std::fputs("vellumo: no secure random source for identifiers\n", stderr);
    std::abort();
}

std::string Identifier::format(std::string_view prefix, const Bytes& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(prefix.size() + 1 + 2 * bytes.size());
    out.append(prefix);
    out.push_back('_');
    for (std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

std::string Identifier::make(std::string_view prefix) { return format(prefix, randomBytes()); }

} // namespace vellumo
