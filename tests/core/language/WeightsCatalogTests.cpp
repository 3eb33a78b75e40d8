/*
 * Builds small model folders on disk and checks what snapshot lookup, validation and catalog state
 * make of them. A case fills a temporary directory through Cache, whose helpers lay out blobs,
 * snapshots and refs as a hub cache does, and then asks a catalog made over that directory. The
 * folder has to be built first, since the answers come from the files found there. Validation
 * yields a list of problems and a summary, and the state must agree with both: ready when the list
 * is empty, otherwise incomplete with the summary as its detail.
 */
#include "TestSupport.h"

#include "language/EmbeddingModelCatalog.h"
#include "language/LanguageModelCatalog.h"
#include "language/WeightsValidation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace vellumo;
using vellumo::test::TempDir;
namespace fs = std::filesystem;
using Kind = WeightsValidation::Problem::Kind;

namespace {

// Both the repository folder and the catalog are derived from this one value, so the files a case
// writes land where the catalog looks.
constexpr auto kind = LanguageModelKind::qwen3_5_4b;

// Creates the parent folders first because an ofstream does not. The stream is a temporary, so the
// file is flushed and closed when the statement ends and can be read at once. An existing file is
// replaced, not appended to.
void write(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A hub cache with one snapshot whose files are links into "blobs".
struct Cache {
    TempDir dir;
    std::string repository = std::string(repositoryID(kind));
    fs::path repo() const { return hubRepositoryFolder(dir.path(), repository); }
    // The default revision is the same as in file(), so links made by either helper meet in one
    // snapshot.
    fs::path snapshot(const std::string& revision = "abc") const { return repo() / "snapshots" / revision; }

    // The blob's name depends on the file name alone. Two revisions holding the same name
    // therefore share one blob, and the later content replaces the earlier in both. A name can be
    // added once per revision, because create_symlink throws when the link exists.
    void file(const std::string& name, const std::string& content, const std::string& revision = "abc")
    {
        write(repo() / "blobs" / ("blob-" + name), content);
        fs::create_directories(snapshot(revision));
        // A relative link is resolved from the folder that holds it: from snapshots/abc,
        // "../../blobs" leads to the repository's blobs folder.
        fs::create_symlink(fs::path("../../blobs") / ("blob-" + name), snapshot(revision) / name);
    }
    // Nothing creates "gone", so the snapshot lists the name while opening it fails. This differs
    // from a name that is not listed at all.
    void danglingLink(const std::string& name)
    {
        fs::create_directories(snapshot());
        fs::create_symlink(fs::path("../../blobs/gone"), snapshot() / name);
    }
    void ref(const std::string& text) { write(repo() / "refs" / "main", text); }
    void index(const std::string& json) { file("model.safetensors.index.json", json); }
    // Made anew for each call, so a test may change the folder between two calls and ask a catalog
    // built after the change.
    LanguageModelCatalog catalog() const { return LanguageModelCatalog(kind, dir.path()); }
};

// Four tensors lie in three files, as "a" and "d" share the first, so counting tensors instead of
// distinct files would give 4. The total of 30 equals three shards of 10 bytes.
const char* threeShards = R"({"metadata": {"total_size": 30}, "weight_map": {
    "a": "model-00001-of-00003.safetensors", "b": "model-00002-of-00003.safetensors",
    "c": "model-00003-of-00003.safetensors", "d": "model-00001-of-00003.safetensors"}})";

} // namespace

// A ref that names an existing snapshot decides. Without a usable ref a lone snapshot is taken,
// but between two nothing is guessed.
TEST(WeightsValidation, FindsTheSnapshotByRefOrAlone)
{
    {
        Cache cache;
        // With no repository folder the state is absent, not incomplete, although validation still
        // reports one problem, which carries no file name.
        EXPECT_TRUE(cache.catalog().state().isAbsent());
        EXPECT_EQ(WeightsValidation::validate(cache.catalog()).problems,
                  (std::vector<WeightsValidation::Problem>{{Kind::noSnapshot, {}}}));
    }
    {
        Cache cache;
        cache.file("config.json", "{}", "one");
        cache.file("config.json", "{}", "two");
        cache.ref("three");
        EXPECT_FALSE(cache.catalog().snapshotDirectory()) << "two snapshots and a ref naming neither";
        // Replaces the text "three". The line feed must be dropped before the text is used as a
        // folder name, or "two" would not be found.
        cache.ref("two\n");
        EXPECT_EQ(cache.catalog().snapshotDirectory(), cache.snapshot("two"));
    }
    {
        Cache cache;
        cache.file("config.json", "{}", "only");
        EXPECT_EQ(cache.catalog().snapshotDirectory(), cache.snapshot("only")) << "no ref: the one snapshot";
    }
    {
        // A ref that is a FIFO or a link to an endless device is no ref; it does not block.
        for (const char* kindOfRef : {"fifo", "device"}) {
            SCOPED_TRACE(kindOfRef);
            Cache cache;
            cache.file("config.json", "{}", "one");
            fs::create_directories(cache.repo() / "refs");
            const auto ref = cache.repo() / "refs" / "main";
            if (std::string(kindOfRef) == "fifo") {
                // Opening a FIFO for reading normally waits for a writer, and there is none here,
                // so a lookup that simply opened the ref would hang. Mode 0600 lets the owner open
                // it, so a permission error cannot hide that.
                ASSERT_EQ(::mkfifo(ref.c_str(), 0600), 0);
            } else {
                // Reading /dev/zero never reaches an end, so reading the ref up to end of file
                // would not return.
                fs::create_symlink("/dev/zero", ref);
            }
            // The unusable ref counts as none, so the lone snapshot is found. Once "two" is added
            // below, the choice is open and the result is empty.
            EXPECT_EQ(cache.catalog().snapshotDirectory(), cache.snapshot("one"));
            cache.file("config.json", "{}", "two");
            EXPECT_FALSE(cache.catalog().snapshotDirectory());
        }
    }
}

TEST(WeightsValidation, ReportsWhatIsMissingShortOrUnfinished)
{
    struct Case {
        const char* name;
        // Runs on a fresh Cache. An ASSERT inside the lambda leaves only the lambda; the failure
        // is recorded and the loop goes on with the checks.
        std::function<void(Cache&)> build;
        // Compared as a whole vector, so the order of the problems is checked along with their
        // content.
        std::vector<WeightsValidation::Problem> problems;
        const char* summary;
    } cases[] = {
        {"complete with an index",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.index(threeShards);
             // Three files of 10 bytes make 30, exactly the index's total. Reaching the total is
             // enough; only less is a problem.
             for (int i = 1; i <= 3; ++i) c.file("model-0000" + std::to_string(i) + "-of-00003.safetensors", "0123456789");
         },
         {},
         "Complete"},
        {"one shard of three missing",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.index(threeShards);
             // The two shards present hold 20 of the 30 bytes, yet only the missing shard is
             // expected: no size problem is added on top of it.
             c.file("model-00001-of-00003.safetensors", "0123456789");
             c.file("model-00003-of-00003.safetensors", "0123456789");
         },
         {{Kind::missingShard, "model-00002-of-00003.safetensors"}},
         "missing 1 of 3 weight shards"},
        {"a shard whose blob is gone is unusable, not missing",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.danglingLink("model.safetensors");
         },
         {{Kind::unusableFile, "model.safetensors"}},
         "model.safetensors is empty or unreadable"},
        {"an empty config and a missing tokenizer",
         [](Cache& c) {
             // An existing file of zero bytes is unusable, while the tokenizer that is not there
             // is missing. The summary words the first problem and counts the rest, here 1.
             c.file("config.json", "");
             c.file("model.safetensors", "weights");
         },
         {{Kind::unusableFile, "config.json"}, {Kind::missingFile, "tokenizer.json"}},
         "config.json is empty or unreadable, and 1 more"},
        {"shards shorter than the index says",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.index(R"({"metadata": {"total_size": 100}, "weight_map": {"a": "s.safetensors"}})");
             // The shard holds 10 bytes against a total of 100. The problem concerns the weights
             // together, so it names no file and carries the expected size, then the size found.
             c.file("s.safetensors", "0123456789");
         },
         {{Kind::shortShards, {}, 100, 10}},
         "weights are 10 bytes, index expects at least 100"},
        {"no size check without a numeric total",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             // The total is a string here, not a number, so the 10 bytes are compared with nothing
             // and the index still counts as good.
             c.index(R"({"metadata": {"total_size": "100"}, "weight_map": {"a": "s.safetensors"}})");
             c.file("s.safetensors", "0123456789");
         },
         {},
         "Complete"},
        // Hostile folders: nothing here may block or be read without bound (a hang fails by time-out).
        {"a FIFO as the safetensors index",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.file("model.safetensors", "w");
             // mkfifo fails if the name is taken. fs::remove returns false without throwing when
             // there is nothing to remove, as here.
             fs::remove(c.snapshot() / "model.safetensors.index.json");
             ASSERT_EQ(::mkfifo((c.snapshot() / "model.safetensors.index.json").c_str(), 0600), 0);
         },
         {{Kind::unusableFile, "model.safetensors.index.json"}},
         "model.safetensors.index.json is empty or unreadable"},
        // A damaged index names no shards: it is reported itself, never as shards missing that it
        // might have named (here the weights are split, so "model.safetensors" is not there either).
        {"a FIFO as the index of split weights",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.file("model-00001-of-00001.safetensors", "w");
             fs::create_directories(c.snapshot());
             ASSERT_EQ(::mkfifo((c.snapshot() / "model.safetensors.index.json").c_str(), 0600), 0);
         },
         {{Kind::unusableFile, "model.safetensors.index.json"}},
         "model.safetensors.index.json is empty or unreadable"},
        {"an empty index of split weights",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.file("model-00001-of-00001.safetensors", "w");
             // Zero bytes make the index unusable; content that is there but cannot be understood
             // makes it damaged, as in the next cases.
             c.index("");
         },
         {{Kind::unusableFile, "model.safetensors.index.json"}},
         "model.safetensors.index.json is empty or unreadable"},
        {"garbage as the index of split weights",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.file("model-00001-of-00001.safetensors", "w");
             // The hex escape ends at "P", which is no hex digit, so the text starts with the
             // single byte 0x89.
             c.index("\x89PNG not json");
         },
         {{Kind::damagedFile, "model.safetensors.index.json"}},
         "model.safetensors.index.json is damaged"},
        {"an index nested 100000 deep",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.file("model-00001-of-00001.safetensors", "w");
             // 200,000 brackets, balanced and so well formed. A parser that recursed once per
             // level could exhaust the stack; the expected outcome is an ordinary damaged-file
             // problem.
             c.index(std::string(100000, '[') + std::string(100000, ']'));
         },
         {{Kind::damagedFile, "model.safetensors.index.json"}},
         "model.safetensors.index.json is damaged"},
        {"an index whose map names a number for a tensor",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.file("model-00001-of-00001.safetensors", "w");
             // One bad entry spoils the whole index: "a" names a shard that exists, but the map is
             // not used in part.
             c.index(R"({"weight_map": {"a": "model-00001-of-00001.safetensors", "b": 7}})");
         },
         {{Kind::damagedFile, "model.safetensors.index.json"}},
         "model.safetensors.index.json is damaged"},
        {"a FIFO as the generation config and a link to /dev/zero as the chat template",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.file("model.safetensors", "w");
             // Neither this file nor the chat template is required, since the complete case above
             // has neither. Once present, though, they must be usable.
             ASSERT_EQ(::mkfifo((c.snapshot() / "generation_config.json").c_str(), 0600), 0);
             fs::create_symlink("/dev/zero", c.snapshot() / "chat_template.jinja");
         },
         {{Kind::unusableFile, "generation_config.json"}, {Kind::unusableFile, "chat_template.jinja"}},
         "generation_config.json is empty or unreadable, and 1 more"},
        {"a 5 GB tokenizer and tokenizer config",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.file("tokenizer_config.json", "{}");
             c.file("model.safetensors", "w");
             // Resizing the blob changes what the snapshot's link leads to. The added 5 GiB is a
             // hole on file systems with sparse files, so the case needs little disk. The ull
             // suffix matters: 5 shifted by 30 does not fit a 32-bit int.
             fs::resize_file(c.repo() / "blobs" / "blob-tokenizer.json", 5ull << 30);
             fs::resize_file(c.repo() / "blobs" / "blob-tokenizer_config.json", 5ull << 30);
         },
         {{Kind::unusableFile, "tokenizer.json"}, {Kind::unusableFile, "tokenizer_config.json"}},
         "tokenizer.json is empty or unreadable, and 1 more"},
        {"an unfinished blob even when every file is usable",
         [](Cache& c) {
             c.file("config.json", "{}");
             c.file("tokenizer.json", "{}");
             c.file("model.safetensors", "w");
             // Written in reverse order to show that the problems come sorted by name. No snapshot
             // link leads to these blobs, so they are found in the blobs folder itself.
             write(c.repo() / "blobs" / "zz.incomplete", "x");
             write(c.repo() / "blobs" / "aa.incomplete", "x");
         },
         {{Kind::incompleteDownload, "aa.incomplete"}, {Kind::incompleteDownload, "zz.incomplete"}},
         "unfinished download aa.incomplete, and 1 more"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        c.build(cache);
        auto validation = WeightsValidation::validate(cache.catalog());
        // EXPECT rather than ASSERT, so a wrong list does not keep the summary and the state of
        // the same case from being checked.
        EXPECT_EQ(validation.problems, c.problems);
        EXPECT_EQ(validation.summary(), c.summary);
        auto state = cache.catalog().state();
        if (c.problems.empty()) {
            // An ASSERT, because std::get on the next line throws if the variant holds another
            // state.
            ASSERT_TRUE(state.isReady());
            // The case without a numeric total has just 10 bytes of weights, so it passes 30 only
            // because the index and the other files are counted too.
            EXPECT_GT(std::get<ModelState::Ready>(state.value).bytesOnDisk, 30) << "the whole cache, blobs included";
        } else {
            ASSERT_TRUE(state.isIncomplete());
            EXPECT_EQ(std::get<ModelState::Incomplete>(state.value).detail, c.summary);
        }
    }
}

TEST(WeightsValidation, ReportListsEveryProblemOrTheShards)
{
    Cache cache;
    cache.file("config.json", "{}");
    cache.file("tokenizer.json", "{}");
    cache.index(threeShards);
    cache.file("model-00001-of-00003.safetensors", "0123456789");
    auto validation = WeightsValidation::validate(cache.catalog());
    // One line per problem, with a line feed between them and none after the last.
    EXPECT_EQ(validation.report(), "\u2022 missing weights shard model-00002-of-00003.safetensors\n"
                                   "\u2022 missing weights shard model-00003-of-00003.safetensors");
    // Counts the distinct files the index names, present or not: 3, although one is on disk and
    // four tensors are mapped.
    EXPECT_EQ(validation.expectedShards.size(), 3u);

    Cache complete;
    complete.file("config.json", "{}");
    complete.file("tokenizer.json", "{}");
    // 3,145,733 bytes; the 5 beyond three times 1,048,576 do not show in the report. With no
    // index, the single model.safetensors counts as the one shard.
    complete.file("model.safetensors", std::string(3 * 1'048'576 + 5, 'w'));
    EXPECT_EQ(WeightsValidation::validate(complete.catalog()).report(), "Weights complete: 1 shard(s), 3 MB.");
    complete.catalog().remove();
    EXPECT_TRUE(complete.catalog().state().isAbsent());
    EXPECT_NO_THROW(complete.catalog().remove()) << "a missing folder is no failure";
}

TEST(EmbeddingModelCatalog, ThreeNamedFilesDecideTheState)
{
    TempDir dir;
    EmbeddingModelCatalog catalog(dir.path());
    EXPECT_TRUE(catalog.state().isAbsent());
    // Plain files in a lone snapshot, with no blobs, links or ref, are enough for this catalog.
    fs::path snapshot = hubRepositoryFolder(dir.path(), "mlx-community/embeddinggemma-300m-4bit") / "snapshots" / "r1";
    write(snapshot / "config.json", "{}");
    auto state = catalog.state();
    ASSERT_TRUE(state.isIncomplete());
    // The names follow the catalog's own order, not the order of writing, and config.json is left
    // out because it exists.
    EXPECT_EQ(std::get<ModelState::Incomplete>(state.value).detail, "Missing model.safetensors, tokenizer.json.");
    write(snapshot / "tokenizer.json", "{}");
    write(snapshot / "model.safetensors", "w");
    // The same catalog object has now answered absent, incomplete and ready, so each call has to
    // look at the disk again.
    EXPECT_TRUE(catalog.state().isReady());
}
