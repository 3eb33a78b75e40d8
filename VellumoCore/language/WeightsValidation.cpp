/*
 * Judges from file sizes and the shard index whether a model's downloaded weights are complete.
 * validate takes the snapshot folder from the catalog, then collects problems in a fixed order:
 * unfinished downloads, configuration files, the index, the shards and their total size. It
 * returns early when there is no snapshot or the index cannot be used, since the later checks
 * depend on them. The problem list is the verdict, and summary and report turn it into text
 * without touching the disk again.
 */
#include "language/WeightsValidation.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "language/LanguageModelCatalog.h"

#include <algorithm>
#include <set>

namespace vellumo {

namespace fs = std::filesystem;

namespace {

// Names beginning with a dot are skipped. A folder that cannot be opened gives an empty list, and
// an error midway keeps the entries found so far. The order is whatever the file system delivers.
std::vector<fs::path> listVisible(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        auto name = it->path().filename().string();
        if (!name.empty() && name[0] != '.') entries.push_back(it->path());
    }
    return entries;
}

// A regular file within `limit`, read whole; nothing for anything else. The cache is outside
// our control: a FIFO there would block and a link to a device would never end.
std::optional<std::string> readText(const fs::path& path, std::uint64_t limit)
{
    auto read = FileSystem::current().readFile(path, limit);
    if (!read.ok()) return std::nullopt;
    return std::move(read.contents);
}

// The largest configuration, tokenizer or template file a repository of ours has is a few tens of MB.
constexpr std::uint64_t modelTextLimit = FileSystem::largeFileLimit;
constexpr std::uint64_t refLimit = 4096;

// A file that is not usable: present (or a dangling link) is unusable, else missing.
WeightsValidation::Problem classify(const fs::path& path, const std::string& name, WeightsValidation::Problem::Kind missing)
{
    std::error_code error;
    if (fs::exists(path, error)) return {WeightsValidation::Problem::Kind::unusableFile, name};
    // exists follows a link and says no when its target is gone, while symlink_status looks at the
    // link itself.
    if (fs::is_symlink(fs::symlink_status(path, error))) return {WeightsValidation::Problem::Kind::unusableFile, name};
    return {missing, name};
}

// Links are followed, so a snapshot entry that links to a blob is measured by the blob. Zero
// stands alike for missing, not a regular file, unreadable and empty; callers that must tell these
// apart ask again, as classify does.
std::int64_t usableSize(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error) || error) return 0;
    auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

} // namespace

fs::path hubRepositoryFolder(const fs::path& cacheDirectory, std::string_view repositoryID)
{
    std::string name = "models--";
    for (char c : repositoryID) {
        if (c == '/')
            name += "--";
        else
            name += c;
    }
    return cacheDirectory / name;
}

std::optional<fs::path> hubSnapshotDirectory(const fs::path& cacheDirectory, std::string_view repositoryID)
{
    fs::path repository = hubRepositoryFolder(cacheDirectory, repositoryID);
    auto snapshots = listVisible(repository / "snapshots");
    if (snapshots.empty()) return std::nullopt;
    if (auto ref = readText(repository / "refs" / "main", refLimit)) {
        // The revision must equal a folder name exactly, so surrounding whitespace is removed
        // first: a ref holding "abc" and a newline selects snapshots/abc.
        std::string revision = trimmedWhitespace(*ref);
        for (const auto& snapshot : snapshots)
            if (snapshot.filename() == revision) return snapshot;
    }
    // With several snapshots and no matching ref nothing says which one is meant, so none is
    // returned instead of whichever happens to be listed first.
    if (snapshots.size() == 1) return snapshots.front();
    return std::nullopt;
}

bool isUsableFile(const fs::path& path) { return usableSize(path) > 0; }

std::string WeightsValidation::Problem::description() const
{
    switch (kind) {
    case Kind::missingFile: return "missing " + name;
    case Kind::missingShard: return "missing weights shard " + name;
    case Kind::unusableFile: return name + " is empty or unreadable";
    case Kind::damagedFile: return name + " is damaged";
    case Kind::incompleteDownload: return "unfinished download " + name;
    case Kind::shortShards:
        return "weights are " + std::to_string(actualBytes) + " bytes, index expects at least " +
               std::to_string(expectedBytes);
    case Kind::noSnapshot: return "no snapshot directory; nothing has been downloaded";
    }
    return {};
}

WeightsValidation WeightsValidation::validate(const LanguageModelCatalog& catalog)
{
    using Kind = Problem::Kind;
    WeightsValidation result;
    auto snapshot = catalog.snapshotDirectory();
    if (!snapshot) {
        result.problems.push_back({Kind::noSnapshot, {}});
        return result;
    }
    fs::path repository = hubRepositoryFolder(catalog.cacheDirectory(), repositoryID(catalog.kind()));

    std::vector<std::string> unfinished;
    // One leftover partial blob is enough to make the result incomplete, even when every shard is
    // present.
    for (const auto& blob : listVisible(repository / "blobs"))
        if (blob.extension() == ".incomplete") unfinished.push_back(blob.filename().string());
    // Directory order is unspecified; sorting gives the same problem list for the same files,
    // which matters because results are compared with == and summary shows the first entry.
    std::sort(unfinished.begin(), unfinished.end());
    for (const auto& name : unfinished) result.problems.push_back({Kind::incompleteDownload, name});

    for (const char* name : {"config.json", "tokenizer.json"}) {
        const auto size = usableSize(*snapshot / name);
        if (size <= 0)
            result.problems.push_back(classify(*snapshot / name, name, Kind::missingFile));
        else if (static_cast<std::uint64_t>(size) > modelTextLimit)
            result.problems.push_back({Kind::unusableFile, name});
    }
    // Optional, but read whole when present: the same bounds, so the model is never loaded over them.
    for (const char* name : {"generation_config.json", "tokenizer_config.json", "chat_template.jinja",
                             "model.safetensors.index.json"}) {
        std::error_code error;
        const auto path = *snapshot / name;
        if (!fs::exists(path, error) && !fs::is_symlink(fs::symlink_status(path, error))) continue;
        const auto size = usableSize(path);
        // Size zero does not distinguish an empty file from something that is no regular file, so
        // the type is asked separately. An empty optional file passes here; an empty index is
        // caught further down.
        if (!fs::is_regular_file(path, error) || static_cast<std::uint64_t>(size) > modelTextLimit)
            result.problems.push_back({Kind::unusableFile, name});
    }

    bool indexPresent = false;
    std::optional<std::int64_t> expectedTotal;
    // The index maps each tensor to its shard file, so one file name comes up many times. The set
    // keeps each once, in sorted order: three tensors spread over two files give two expected
    // shards.
    std::set<std::string> shards;
    const auto indexPath = *snapshot / "model.safetensors.index.json";
    std::error_code indexError;
    if (fs::exists(indexPath, indexError) || fs::is_symlink(fs::symlink_status(indexPath, indexError))) {
        // An index that is there but cannot be read or is no index names no shards we could look
        // for: the index itself is the problem, not shards it might have named.
        const Problem unusable{Kind::unusableFile, "model.safetensors.index.json"};
        auto text = readText(indexPath, modelTextLimit);
        auto index = text && !text->empty() ? parseJson(*text) : std::nullopt;
        if (index && index->is_object() && !index->empty()) {
            auto map = index->find("weight_map");
            // Every value has to be a string before the loop below reads it as one, because get
            // would throw on any other type.
            if (map != index->end() && map->is_object() && !map->empty() &&
                std::all_of(map->begin(), map->end(), [](const Json& value) { return value.is_string(); })) {
                indexPresent = true;
                for (const auto& value : *map) shards.insert(value.get<std::string>());
                auto metadata = index->find("metadata");
                if (metadata != index->end() && metadata->is_object()) {
                    auto total = metadata->find("total_size");
                    if (total != metadata->end() && total->is_number())
                        expectedTotal = total->is_number_float() ? static_cast<std::int64_t>(total->get<double>())
                                                                 : total->get<std::int64_t>();
                }
            }
        }
        if (!indexPresent) {
            if (!text || text->empty()) {
                // The loop over optional files may already have recorded the index, for instance
                // as too large, so the same problem is not added twice.
                if (std::find(result.problems.begin(), result.problems.end(), unusable) == result.problems.end())
                    result.problems.push_back(unusable);
            } else {
                result.problems.push_back({Kind::damagedFile, "model.safetensors.index.json"});
            }
            return result;
        }
    } else {
        // Without an index the weights are expected in one file, and no total is known to compare
        // its size with.
        shards = {"model.safetensors"};
    }
    result.expectedShards.assign(shards.begin(), shards.end());

    bool shardMissing = false;
    for (const auto& shard : result.expectedShards) {
        std::int64_t size = usableSize(*snapshot / shard);
        if (size > 0) {
            result.shardBytes += size;
            continue;
        }
        auto problem = classify(*snapshot / shard, shard, Kind::missingShard);
        shardMissing = shardMissing || problem.kind == Kind::missingShard;
        result.problems.push_back(problem);
    }
    // This catches shards that are present but cut short. A missing shard would explain the
    // shortfall by itself, so the check is then skipped. The files also hold headers besides the
    // tensor data, so only a smaller sum is a problem: shards of 4000 and 5000 bytes against a
    // total of 10000 are reported as 9000 of at least 10000.
    if (indexPresent && expectedTotal && !shardMissing && result.shardBytes < *expectedTotal)
        result.problems.push_back({Kind::shortShards, {}, *expectedTotal, result.shardBytes});
    return result;
}

// Missing shards take precedence over everything else: two absent out of four read "missing 2 of 4
// weight shards", whatever other problems exist. Otherwise the first problem speaks for the rest,
// so three problems may read "missing config.json, and 2 more".
std::string WeightsValidation::summary() const
{
    if (problems.empty()) return "Complete";
    auto missing = std::count_if(problems.begin(), problems.end(),
                                 [](const Problem& p) { return p.kind == Problem::Kind::missingShard; });
    if (missing > 0)
        return "missing " + std::to_string(missing) + " of " + std::to_string(expectedShards.size()) + " weight shards";
    if (problems.size() == 1) return problems.front().description();
    return problems.front().description() + ", and " + std::to_string(problems.size() - 1) + " more";
}

std::string WeightsValidation::report() const
{
    // The size is divided as an integer, so it is rounded down: 5,000,000 bytes show as 4 MB.
    if (problems.empty())
        return "Weights complete: " + std::to_string(expectedShards.size()) + " shard(s), " +
               std::to_string(shardBytes / 1'048'576) + " MB.";
    std::string text;
    for (const auto& problem : problems) {
        if (!text.empty()) text += "\n";
        text += "\u2022 " + problem.description();
    }
    return text;
}

} // namespace vellumo
