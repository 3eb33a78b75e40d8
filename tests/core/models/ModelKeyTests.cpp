/*
 * Pins down the identifiers, titles, sizes and memory facts of the models, along with the texts
 * shown for them. Most checks compare against literal values, so a changed id, label or threshold
 * fails here even if the code still agrees with itself. Tables drive the cases with many inputs,
 * and the failing input is printed with the result. The tests share no state and can run in any
 * order.
 */
#include "models/ModelDownload.h"
#include "models/ModelKey.h"
#include "models/ModelSize.h"
#include "models/LanguageSource.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_map>
#include <unordered_set>

using namespace vellumo;

TEST(ModelKey, AllCasesInOrderWithTheirIds)
{
    // The order is part of the check, since position i here is compared with position i of
    // allCases(). The language entries are "language." followed by the model ID that the
    // display-name functions take.
    const char* ids[] = {"speech.parakeet-streaming",
                         "speech.whisper-cpp",
                         "speech.whisper-cpp-f16",
                         "diarizer",
                         "speech.live-draft",
                         "language.qwen3.5-4b-4bit-mlx",
                         "language.gemma4-12b-it-4bit-mlx",
                         "embedding.embeddinggemma-300m-4bit-mlx"};
    auto all = ModelKey::allCases();
    // This has to stop the test on a mismatch, because the loop below indexes `ids` with the size
    // of `all`.
    ASSERT_EQ(all.size(), std::size(ids));
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].id(), ids[i]) << i;

    // A set drops duplicates, so its size equals the number of keys only if no two ids are the
    // same.
    std::set<std::string> distinct;
    for (const auto& key : all) distinct.insert(key.id());
    EXPECT_EQ(distinct.size(), all.size()) << "the live-draft id must collide with no engine id";
}

// Checks that keys work in hashed containers: two keys are equal when both the case and the kind
// inside it match.
TEST(ModelKey, EqualityAndHashingFollowCaseAndPayload)
{
    std::unordered_set<ModelKey> set;
    for (const auto& key : ModelKey::allCases()) EXPECT_TRUE(set.insert(key).second) << key.id();
    // The second round builds fresh keys, so each refused insert shows that hash and equality go
    // by value and not by object.
    for (const auto& key : ModelKey::allCases()) EXPECT_FALSE(set.insert(key).second) << key.id();

    EXPECT_EQ(ModelKey::speech(TranscriptionEngineKind::whisper), ModelKey::speech(TranscriptionEngineKind::whisper));
    EXPECT_NE(ModelKey::speech(TranscriptionEngineKind::whisper), ModelKey::speech(TranscriptionEngineKind::whisperF16));
    EXPECT_NE(ModelKey::language(LanguageModelKind::qwen3_5_4b), ModelKey::language(LanguageModelKind::gemma4_12b));
    EXPECT_NE(ModelKey::diarizer(), ModelKey::liveDraft());

    std::unordered_map<ModelKey, int> counts;
    // Both increments must land on one entry; with a broken hash or equality the count would be 1
    // instead of 2.
    counts[ModelKey::diarizer()] += 1;
    counts[ModelKey::diarizer()] += 1;
    EXPECT_EQ(counts.at(ModelKey::diarizer()), 2);

    EXPECT_EQ(ModelKey::diarizer().which(), ModelKey::Case::diarizer);
    EXPECT_EQ(ModelKey::language(LanguageModelKind::gemma4_12b).languageKind(), LanguageModelKind::gemma4_12b);
    // Asking a key for a payload of another case gives nothing instead of a default kind.
    EXPECT_EQ(ModelKey::diarizer().languageKind(), std::nullopt);
    EXPECT_EQ(ModelKey::speech(TranscriptionEngineKind::parakeet).engineKind(), TranscriptionEngineKind::parakeet);
}

// A title names the role and not the model: engines share one title, and so do language models.
TEST(ModelKey, TitlesAreSharedWithinSpeechAndWithinLanguage)
{
    auto speech = ModelKey::speech(TranscriptionEngineKind::parakeet).title();
    EXPECT_FALSE(speech.empty());
    EXPECT_EQ(speech, ModelKey::speech(TranscriptionEngineKind::whisperF16).title());
    EXPECT_EQ(ModelKey::language(LanguageModelKind::qwen3_5_4b).title(),
              ModelKey::language(LanguageModelKind::gemma4_12b).title());

    // One key per role is enough here, as titles within a role were just found equal. Five
    // distinct titles leave five entries in the set.
    std::set<std::string> titles{speech, ModelKey::diarizer().title(), ModelKey::liveDraft().title(),
                                 ModelKey::language(LanguageModelKind::qwen3_5_4b).title(),
                                 ModelKey::embedding().title()};
    EXPECT_EQ(titles.size(), 5u);
}

// Covers rounding, the step from MB to GB, and the separators of the locale. Units are decimal, so
// 1 GB is 1,000,000,000 bytes.
TEST(ModelSize, LabelsInDecimalUnitsWithLocaleSeparators)
{
    // The unit is chosen after rounding: 999,499,999 bytes round to 999 MB, but 999,500,000 would
    // round to 1000 MB and so become "1 GB". Whole megabytes round a half up, as 500,000 bytes
    // give "1 MB", while gigabytes keep one decimal and drop it when it is zero.
    struct Case {
        std::int64_t bytes;
        const char* locale;
        const char* expected;
    } cases[] = {
        {1, "en-US", "0 MB"},
        {499'999, "en-US", "0 MB"},
        {500'000, "en-US", "1 MB"},
        {207'839'232, "en-US", "208 MB"},
        {999'499'999, "en-US", "999 MB"},
        {999'500'000, "en-US", "1 GB"},
        {1'234'567'890, "en-US", "1.2 GB"},
        {1'234'567'890, "de-DE", "1,2 GB"},
        {2'000'000'000, "en-US", "2 GB"},
        {6'800'000'000, "en-US", "6.8 GB"},
        {1'250'000'000, "en-US", "1.2 GB"}, // half to even in the last digit
        {1'350'000'000, "en-US", "1.4 GB"},
        {1'234'567'890'123, "en-US", "1,234.6 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelSize::label(c.bytes, c.locale), c.expected) << c.bytes << " " << c.locale;

    // Zero means that no size is known: the label is some other text without "MB", and a negative
    // count gives the same text.
    auto unmeasured = ModelSize::label(0, "en-US");
    EXPECT_FALSE(unmeasured.empty());
    EXPECT_EQ(unmeasured.find("MB"), std::string::npos);
    EXPECT_EQ(ModelSize::label(-5, "en-US"), unmeasured);
}

// Absent progress is not 0.0 and an absent message is not an empty one, so equality must tell the
// optional states apart.
TEST(ModelDownload, AbsentValuesDifferFromZeroAndEmpty)
{
    ModelDownload none{ModelKey::diarizer(), std::nullopt, std::nullopt};
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_NE(none, (ModelDownload{ModelKey::diarizer(), 0.0, std::nullopt}));
    EXPECT_NE(none, (ModelDownload{ModelKey::diarizer(), std::nullopt, std::string()}));
    EXPECT_EQ((ModelDownload{ModelKey::diarizer(), 0.5, "x"}), (ModelDownload{ModelKey::diarizer(), 0.5, "x"}));
    EXPECT_NE((ModelDownload{ModelKey::diarizer(), 0.5, "x"}), (ModelDownload{ModelKey::liveDraft(), 0.5, "x"}));
    EXPECT_EQ(none.id(), "diarizer");
}

TEST(LanguageModelKind, FactsNotesAndDisplayNames)
{
    // The 64-bit type is needed, as 7 * GiB is 7,516,192,768 and does not fit in 32 bits.
    constexpr std::uint64_t GiB = 1ull << 30;
    EXPECT_EQ(requiredMemory(LanguageModelKind::qwen3_5_4b), 7'516'192'768u);
    EXPECT_EQ(requiredMemory(LanguageModelKind::gemma4_12b), 16'106'127'360u);
    EXPECT_EQ(repositoryID(LanguageModelKind::qwen3_5_4b), "mlx-community/Qwen3.5-4B-4bit");
    EXPECT_EQ(repositoryID(LanguageModelKind::gemma4_12b), "mlx-community/gemma-4-12B-it-4bit");
    EXPECT_EQ(downloadBytes(LanguageModelKind::gemma4_12b), 6'800'000'000);
    EXPECT_EQ(contextTokens(LanguageModelKind::qwen3_5_4b), 262'144);

    // The note appears strictly below the required memory: exactly 7 GiB gives none, one byte less
    // gives one. The text mentions 8, not the 7 of the threshold, and the larger model likewise
    // mentions 16 with a threshold of 15 GiB.
    EXPECT_EQ(memoryNote(LanguageModelKind::qwen3_5_4b, 7 * GiB), std::nullopt);
    auto note = memoryNote(LanguageModelKind::qwen3_5_4b, 7 * GiB - 1);
    ASSERT_TRUE(note);
    EXPECT_NE(note->find('8'), std::string::npos) << *note;
    auto largeNote = memoryNote(LanguageModelKind::gemma4_12b, 15 * GiB - 1);
    ASSERT_TRUE(largeNote);
    EXPECT_NE(largeNote->find("16"), std::string::npos) << *largeNote;
    EXPECT_EQ(memoryNote(LanguageModelKind::gemma4_12b, 16 * GiB), std::nullopt);

    EXPECT_EQ(displayNameForModelID("qwen3.5-4b-4bit-mlx"), "Qwen3.5 4B · 4-bit");
    EXPECT_EQ(displayNameForModelID("gemma4-12b-it-4bit-mlx"), "Gemma 4 12B · 4-bit");
    // An unknown ID comes back unchanged, so there is always something to show.
    EXPECT_EQ(displayNameForModelID("something-else"), "something-else");
    EXPECT_NE(choiceLine(LanguageModelKind::qwen3_5_4b), choiceLine(LanguageModelKind::gemma4_12b));

    EXPECT_EQ(embeddingModelKindFromString("embeddinggemma-300m-4bit-mlx"), EmbeddingModelKind::embeddingGemma300M4Bit);
    // Matching is case-sensitive; a capital letter is enough to make the text unknown.
    EXPECT_EQ(embeddingModelKindFromString("EmbeddingGemma-300m-4bit-mlx"), std::nullopt);
    EXPECT_EQ(repositoryID(EmbeddingModelKind::embeddingGemma300M4Bit), "mlx-community/embeddinggemma-300m-4bit");
    // The same byte count appears in the size table above, where it is labelled "208 MB".
    EXPECT_EQ(downloadBytes(EmbeddingModelKind::embeddingGemma300M4Bit), 207'839'232);
}

TEST(LanguageSource, HelperAndLocalIdentifiersAndDisplayNames)
{
    // The "helper:" prefix is case-sensitive and decides alone whether an ID counts as a helper,
    // so "helper:noslash" is one although its name cannot be split. The first slash ends the
    // provider: "helper:claude/a/b" gives Claude and "a/b". A model called "default" is left out
    // of the name.
    struct Case {
        const char* modelID;
        const char* displayName;
        bool helper;
    } cases[] = {
        {"helper:codex/default", "Codex", true},
        {"helper:claude/default", "Claude", true},
        {"helper:copilot/x", "Copilot (x)", true},
        {"helper:p/x", "p (x)", true},
        {"helper:claude/a/b", "Claude (a/b)", true},
        {"helper:noslash", "helper:noslash", true},
        {"Helper:codex/default", "Helper:codex/default", false},
        {"gemma4-12b-it-4bit-mlx", "Gemma 4 12B · 4-bit", false},
        {"unknown-model", "unknown-model", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modelDisplayName(c.modelID), c.displayName) << c.modelID;
        EXPECT_EQ(isHelperModelID(c.modelID), c.helper) << c.modelID;
    }

    auto helper = LanguageSource::helper(HelperModel{"claude", "default"});
    EXPECT_EQ(helper.modelID(), "helper:claude/default");
    EXPECT_TRUE(helper.isHelper());
    // A helper passes this check whatever its model, while a local source passes with the 12B
    // model and not with the 4B one.
    EXPECT_TRUE(helper.isHelperOrLargeLocal());
    EXPECT_EQ(helper.contextTokens(), 200'000);
    auto small = LanguageSource::local(LanguageModelKind::qwen3_5_4b);
    EXPECT_EQ(small.modelID(), "qwen3.5-4b-4bit-mlx");
    EXPECT_FALSE(small.isHelperOrLargeLocal());
    EXPECT_TRUE(LanguageSource::local(LanguageModelKind::gemma4_12b).isHelperOrLargeLocal());
    EXPECT_EQ(small.contextTokens(), 262'144);
    EXPECT_EQ(HelperModel::parse("claude/default")->settingValue(), "claude/default");
}
