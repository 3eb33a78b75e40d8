/*
 * Checks how corrected text is merged into a transcript, how the corrected file is written and
 * read back, and how one reader accepts both the original and the corrected file. The merge tests
 * work on segments in memory. The file tests encode a document, then remove or add single keys to
 * find which ones decoding insists on. The last test also lays user edits over a document that was
 * read, and shows when they are refused.
 */
#include "summaries/CorrectedTranscript.h"
#include "summaries/CorrectionPolicy.h"
#include "summaries/TranscriptDocument.h"

#include "sessions/TranscriptEdits.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellumo;
using nlohmann::json;

namespace {

// Times and confidence are fixed so that a test can vary the text alone and still see whether the
// other fields survive a merge.
Transcript::Segment line(std::string text, std::string speaker = "me")
{
    return Transcript::Segment{std::move(speaker), 1000, 2500, std::move(text), 0.9f, 0.5f};
}

} // namespace

// Real-looking repairs and rewrites: the merge takes small repairs and keeps the
// original against rewrites, counting user-perceived characters.
TEST(CorrectedTranscript, TheMergeTakesRepairsWithinTheEditRatio)
{
    // The ratio is the edit distance over the length of the text, and a correction is taken up to
    // and including the limit of 0.35. For "cue ar" to "Q4" the distance is 6 over 24 characters,
    // 0.25, so it passes. Strings are compared here byte by byte, so the "Café" row also proves
    // which of the two equal spellings was kept.
    struct Case {
        const char* original;
        const char* correction;
        const char* expected;
    } cases[] = {
        {"abcdefghij", "abcdefgXYZ", "abcdefgXYZ"},                          // 3 of 10: 0.3
        {"abcdefghij", "abcdefWXYZ", "abcdefghij"},                          // 4 of 10: 0.4
        {"abcdefghijklmnopqrst", "abcdefghijklmABCDEFG", "abcdefghijklmABCDEFG"}, // 7 of 20: exactly 0.35
        {"We ship on Munday.", "We ship on Monday.", "We ship on Monday."},
        {"the cue ar report is due", "the Q4 report is due", "the Q4 report is due"},
        {"Let's meet at noon.", "I think we should schedule it for the afternoon instead.", "Let's meet at noon."},
        {"  padded text ", "padded text\n", "padded text"},                 // only spacing: trimmed text
        {"a", "b", "a"},                                                   // ratio 1
        {"   ", "something", "   "},                                       // empty original refuses text
        {"   ", "  ", "   "},                                              // both empty: kept anyway
        {"Text", "", "Text"},                                              // empty correction kept original
        {"Caf\u00e9 au lait ", "Cafe\u0301 au lait", "Caf\u00e9 au lait"}, // canonically equal: keeps the trimmed original
        {"Zoë sends the deck", "Zoe sends the deck", "Zoe sends the deck"},
        {"\U0001F44D\U0001F3FD good", "\U0001F44D good", "\U0001F44D good"}, // one grapheme of six changed
    };
    for (const auto& c : cases) {
        // The key 0 is the index of the segment the correction is for.
        auto merged = CorrectedTranscript::mergedSegments({{0, c.correction}}, {line(c.original)}, 0.35);
        ASSERT_EQ(merged.size(), 1u);
        EXPECT_EQ(merged[0].text, c.expected) << c.original << " -> " << c.correction;
        // A merge may replace the text only; speaker and confidence come from the original
        // segment.
        EXPECT_EQ(merged[0].speaker, "me");
        EXPECT_EQ(merged[0].confidence, 0.9f);
    }
    // Entries for no segment are never used; missing entries keep the line.
    auto merged = CorrectedTranscript::mergedSegments({{5, "x"}, {-1, "y"}}, {line("keep")}, 0.35);
    EXPECT_EQ(merged[0].text, "keep");
    // Two substitutions (k to s, e to i) and one added g make 3. From an empty text, each
    // character counts as one insertion.
    EXPECT_EQ(CorrectionPolicy::editDistance("kitten", "sitting"), 3);
    EXPECT_EQ(CorrectionPolicy::editDistance("", "abc"), 3);
}

TEST(CorrectedTranscript, WritesSortedKeysAndReadsTolerantly)
{
    test::TempDir folder;
    // The second segment leaves both optional numbers unset and one window is marked as failed, so
    // the round trip below covers set and unset values.
    CorrectedTranscript document{"gemma", CorrectedTranscript::taskID, "large-v3", "2026-03-05T14:07:33Z",
                                 {line("one"), Transcript::Segment{"them", 3, 4, "two", std::nullopt, std::nullopt}},
                                 1, std::nullopt};
    document.write(folder.path());
    std::string first = test::readText(folder / "transcript.corrected.json");
    document.write(folder.path());
    EXPECT_EQ(test::readText(folder / "transcript.corrected.json"), first) << "same record, same bytes";
    std::vector<std::string> keys = {"\"base_model\"", "\"created_at\"", "\"failed_windows\"", "\"model\"",
                                     "\"segments\"", "\"task\""};
    // The quotes are part of the search text, which keeps "model" from matching inside
    // "base_model".
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(first.find(keys[i - 1]), first.find(keys[i]));
    // An unset value must not appear as a null.
    EXPECT_EQ(first.find("min_confidence\": null"), std::string::npos);
    auto back = CorrectedTranscript::read(folder.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, document);

    json minimal = json::parse(first);
    // A file without "failed_windows" still decodes, so the key is optional.
    minimal.erase("failed_windows");
    EXPECT_TRUE(CorrectedTranscript::decode(minimal.dump()));
    json withParams = minimal;
    withParams["debug_params"] = ReviewParameters().toJson();
    EXPECT_EQ(CorrectedTranscript::decode(withParams.dump())->debugParams, ReviewParameters());
    // "debug_params" may be absent as a whole, but once present it must be complete: one lost key
    // makes the entire document unreadable.
    withParams["debug_params"].erase("window_size");
    EXPECT_FALSE(CorrectedTranscript::decode(withParams.dump()));
    // The same document decoded above without "failed_windows", so "base_model" is the sole cause
    // of this refusal.
    minimal.erase("base_model");
    EXPECT_FALSE(CorrectedTranscript::decode(minimal.dump()));
}

TEST(TranscriptDocument, ReadsEitherFileByItsKeys)
{
    Transcript original;
    original.engine = "whisper";
    original.model = "large-v3";
    original.createdAt = "2026-03-05T14:00:00Z";
    original.segments = {line("one"), line("two")};
    TranscriptDocument fromOriginal = TranscriptDocument::read(original.encode());
    // An original has no separate base model, so its own model fills that field and the corrector
    // stays empty.
    EXPECT_EQ(fromOriginal, (TranscriptDocument{original.segments, MeetingSummary::Source::original, "large-v3", {}}));

    CorrectedTranscript corrected{"gemma", "transcript-correction-v1", "large-v3", "2026-03-05T14:07:33Z",
                                  {line("One")}, 0, std::nullopt};
    TranscriptDocument fromCorrected = TranscriptDocument::read(corrected.encode());
    EXPECT_EQ(fromCorrected.source, MeetingSummary::Source::corrected);
    EXPECT_EQ(fromCorrected.baseModel, "large-v3");
    EXPECT_EQ(fromCorrected.correctedBy, "gemma");

    // None of these holds a key that tells the two kinds of file apart; "model" occurs in both, so
    // it decides nothing.
    for (const char* shape : {"{}", "[]", "7", "not json", R"({"model": "x"})"})
        EXPECT_THROW(TranscriptDocument::read(shape), TranscriptDocument::Problem) << shape;
    // Here the key's presence has already chosen the kind, even with a null value, and the failure
    // comes from decoding the rest. That is why the error type differs from the one above.
    EXPECT_THROW(TranscriptDocument::read(R"({"base_model": null})"), TranscriptDocument::DecodeError);
    EXPECT_THROW(TranscriptDocument::read(R"({"engine": "x"})"), TranscriptDocument::DecodeError);

    TranscriptEdits edits;
    edits.editedFrom = original.createdAt;
    edits.segmentCount = 2;
    edits.lines["0"] = TranscriptLineEdit{"edited", std::nullopt};
    EXPECT_EQ(fromOriginal.applyingEdits(edits, original.createdAt).segments[0].text, "edited");
    // The time is matched as text, so the same instant written with small letters does not count
    // and the edits are left out.
    EXPECT_EQ(fromOriginal.applyingEdits(edits, "2026-03-05t14:00:00z").segments, original.segments);
    // The creation time matches again, but edits made for 3 segments don't fit a document of 2,
    // and the line at index 0 stays unedited.
    edits.segmentCount = 3;
    EXPECT_EQ(fromOriginal.applyingEdits(edits, original.createdAt).segments, original.segments);
}
