#pragma once
// The text files of a model repository (configs, the tokenizer, the chat template) come from
// the network and the user's disk: a file that is not a regular file, is larger than any real
// one, or nests its JSON deeper than any real one is refused before it can stall or crash the
// thread that loads it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumo::inference {

class ModelTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest text file a model repository holds is its tokenizer (about 33 MB today).
inline constexpr std::uint64_t kModelTextLimit = 128ull << 20;
// No configuration or tokenizer nests deeper than a handful of levels.
inline constexpr int kModelJsonDepthLimit = 64;

// A regular file's whole contents; a FIFO, device or folder is refused without blocking, and a
// file larger than `limit` without reading it. Throws ModelTextError naming the file.
std::string readModelText(const std::filesystem::path& path, std::uint64_t limit = kModelTextLimit);

// Parses JSON, refusing nesting deeper than kModelJsonDepthLimit before parsing (walking or
// copying such a value recursively would overflow the stack). Throws ModelTextError.
nlohmann::json parseModelJson(std::string_view text, std::string_view name);

} // namespace vellumo::inference
