/*
 * Checks the model recommendation, the text forms of the model kinds, the parsing of helper models
 * and the memory limit taken from cgroup files. The expectations are tables with values on both
 * sides of each border. The cgroup test builds its own small tree in a temporary folder, so the
 * limits of the machine running it play no part; one last check reads the real memory and asks
 * only for a low minimum.
 */
#include "TestSupport.h"
#include "models/HelperModel.h"
#include "models/LanguageModelKind.h"
#include "models/SystemMemory.h"
#include "models/ParakeetDecodePath.h"
#include "models/TranscriptionEngineKind.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::TempDir;

namespace {
constexpr std::uint64_t GiB = 1ull << 30;
}

TEST(LanguageModelKind, RecommendationFollowsTheMemoryTable)
{
    // The larger model starts at exactly 15 GiB, and one byte less still gives the smaller.
    // Nothing changes at 7 GiB, since the smaller model is also the answer when memory falls short
    // of it.
    struct Case {
        std::uint64_t memory;
        LanguageModelKind expected;
    } cases[] = {
        {0, LanguageModelKind::qwen3_5_4b}, // below every need: the smallest model
        {4 * GiB, LanguageModelKind::qwen3_5_4b},
        {7 * GiB - 1, LanguageModelKind::qwen3_5_4b},
        {7 * GiB, LanguageModelKind::qwen3_5_4b},
        {15 * GiB - 1, LanguageModelKind::qwen3_5_4b},
        {15 * GiB, LanguageModelKind::gemma4_12b},
        {128 * GiB, LanguageModelKind::gemma4_12b},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageModelKinds::recommended(c.memory), c.expected) << c.memory;
}

TEST(ModelTypes, TextFormsRoundTripAndUnknownTextsGiveNothing)
{
    for (auto kind : LanguageModelKinds::all) EXPECT_EQ(languageModelKindFromString(toString(kind)), kind);
    EXPECT_EQ(toString(LanguageModelKind::qwen3_5_4b), "qwen3.5-4b-4bit-mlx");
    EXPECT_EQ(toString(LanguageModelKind::gemma4_12b), "gemma4-12b-it-4bit-mlx");
    EXPECT_EQ(languageModelKindFromString("Gemma4-12b-it-4bit-mlx"), std::nullopt);

    // Listed in the order of TranscriptionEngineKinds::all. The loop runs over that list, so a new
    // engine needs its text here at the same position.
    const char* engines[] = {"parakeet-streaming", "whisper-cpp", "whisper-cpp-f16"};
    for (std::size_t i = 0; i < TranscriptionEngineKinds::all.size(); ++i) {
        EXPECT_EQ(toString(TranscriptionEngineKinds::all[i]), engines[i]);
        EXPECT_EQ(transcriptionEngineKindFromString(engines[i]), TranscriptionEngineKinds::all[i]);
    }
    // "whisper" is the name of the enum value, not its text form, so it must not parse.
    EXPECT_EQ(transcriptionEngineKindFromString("whisper"), std::nullopt);

    EXPECT_EQ(toString(ParakeetDecodePath::slidingWindow), "sliding-window");
    EXPECT_EQ(parakeetDecodePathFromString("batch"), ParakeetDecodePath::batch);
    EXPECT_EQ(parakeetDecodePathFromString("sliding"), std::nullopt);
}

// Provider and model must both be non-empty. Further slashes belong to the model, so "a//b" gives
// "a" and "/b".
TEST(HelperModel, ParseSplitsAtTheFirstSlashOnly)
{
    struct Case {
        const char* text;
        std::optional<HelperModel> expected;
    } cases[] = {
        {"openai/gpt-5", HelperModel{"openai", "gpt-5"}},
        {"ollama/library/qwen:7b", HelperModel{"ollama", "library/qwen:7b"}},
        {"a//b", HelperModel{"a", "/b"}},
        {"openai/", std::nullopt},
        {"/model", std::nullopt},
        {"/", std::nullopt},
        {"plain", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(HelperModel::parse(c.text), c.expected) << c.text;
    EXPECT_EQ(HelperModel::parse("x/y/z")->text(), "x/y/z");
}

TEST(SystemMemory, CgroupLimitsCapThePhysicalMemory)
{
    TempDir root;
    // Creates the parent folders first and ends the text with a newline, so the reader has to cope
    // with one after the number or "max".
    auto write = [&](const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((root / relative).parent_path());
        test::writeText(root / relative, text + "\n");
    };
    write("memory.max", "max"); // the v2 root has no limit
    write("user.slice/memory.max", "8589934592");
    write("user.slice/app.scope/memory.max", "max");
    write("box/memory.max", "2147483648");
    write("memory/memory.limit_in_bytes", "9223372036854771712"); // v1: effectively unlimited
    write("memory/docker/abc/memory.limit_in_bytes", "4294967296");

    // In the first case app.scope itself says "max", but its parent user.slice allows 8589934592
    // bytes, which is 8 GiB. A "0::" line is looked up in the v2 files, a line naming the memory
    // controller under `memory/`. Paths with ".." and text that is no cgroup line give no limit.
    struct Case {
        const char* procSelfCgroup;
        std::optional<std::uint64_t> limit;
    } cases[] = {
        {"0::/user.slice/app.scope\n", 8 * GiB},  // a parent's limit applies to its children
        {"0::/box\n", 2 * GiB},
        {"0::/\n", std::nullopt},
        {"0::/not/there\n", std::nullopt},
        {"12:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n", 4 * GiB},
        {"4:cpu,memory:/\n", 9223372036854771712ull},
        {"0::/../../etc\n", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemMemory::cgroupLimit(root.path(), c.procSelfCgroup), c.limit) << c.procSelfCgroup;

    // The smaller value wins. A missing limit and a limit of 0 both leave the physical memory as
    // it is, so 0 never means "no memory".
    EXPECT_EQ(SystemMemory::capped(16 * GiB, 8 * GiB), 8 * GiB);
    EXPECT_EQ(SystemMemory::capped(16 * GiB, 9223372036854771712ull), 16 * GiB);
    EXPECT_EQ(SystemMemory::capped(16 * GiB, std::nullopt), 16 * GiB);
    EXPECT_EQ(SystemMemory::capped(16 * GiB, 0), 16 * GiB);
    EXPECT_GT(SystemMemory::physicalMemory(), 64ull << 20);
}
