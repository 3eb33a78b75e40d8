/*
 * Hashes the installation's identifier text followed by the folder name with SHA-256 and keeps the
 * first four digest bytes as hexadecimal, so the same pair yields the same reference.
 */
#include "analytics/MeetingRef.h"

#include <openssl/sha.h>

namespace vellumo {

MeetingRef MeetingRef::make(std::string_view folderName, const Uuid& anonymousID)
{
    std::string joined = anonymousID.text();
    joined.append(folderName);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string value;
    // High nibble first: 0x3A becomes "3a".
    for (int i = 0; i < 4; ++i) {
        value.push_back(digits[digest[i] >> 4]);
        value.push_back(digits[digest[i] & 0x0F]);
    }
    return MeetingRef{value};
}

} // namespace vellumo
