#pragma once

#include "ScriptedHttpServer.h"
#include "TestSupport.h"
#include "downloads/FileDigest.h"

#include <string>

namespace vellumo::test {

// Bytes that differ at every position, so a misplaced append shows in the content.
inline std::string patternBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline std::string digestOf(const std::string& content, DigestAlgorithm algorithm)
{
    TempDir dir;
    writeText(dir / "content", content);
    return fileDigest(dir / "content", algorithm);
}

} // namespace vellumo::test
