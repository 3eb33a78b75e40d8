#pragma once

#include "TestSupport.h"

#include <cstdint>
#include <filesystem>

namespace vellumo::test {

// A sparse file of exactly `bytes`: catalogs judge model files by size alone.
inline void makeFileOfSize(const std::filesystem::path& path, std::int64_t bytes)
{
    std::filesystem::create_directories(path.parent_path());
    writeText(path, "");
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(bytes));
}

} // namespace vellumo::test
