#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellumo {

class LanguageModelCatalog;

// Whether a language model's snapshot in its hub cache is complete: configuration and
// tokenizer present, every shard its safetensors index names present and non-empty, no
// unfinished download, and the shards at least as large as the index says.
struct WeightsValidation {
    struct Problem {
        // damagedFile: read, but not what the file must hold (the safetensors index).
        enum class Kind { missingFile, missingShard, unusableFile, damagedFile, incompleteDownload, shortShards, noSnapshot };
        Kind kind;
        std::string name; // the file, shard or blob; empty for shortShards and noSnapshot
        std::int64_t expectedBytes = 0; // shortShards
        std::int64_t actualBytes = 0;   // shortShards

        std::string description() const;
        bool operator==(const Problem&) const = default;
    };

    std::vector<Problem> problems;
    std::vector<std::string> expectedShards;
    std::int64_t shardBytes = 0;

    static WeightsValidation validate(const LanguageModelCatalog& catalog);

    bool isComplete() const { return problems.empty(); }
    // One line for a state display.
    std::string summary() const;
    // One bulleted line per problem, for an error.
    std::string report() const;

    bool operator==(const WeightsValidation&) const = default;
};

// The hub cache's repository folder of a repository id: "models--org--name".
std::filesystem::path hubRepositoryFolder(const std::filesystem::path& cacheDirectory, std::string_view repositoryID);
// The snapshot that "refs/main" names among the listed snapshots, else the only one.
std::optional<std::filesystem::path> hubSnapshotDirectory(const std::filesystem::path& cacheDirectory,
                                                          std::string_view repositoryID);
// A regular file of known, non-zero size once links are resolved.
bool isUsableFile(const std::filesystem::path& path);

} // namespace vellumo
