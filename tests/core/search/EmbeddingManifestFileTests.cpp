/*
 * Checks that an embeddings manifest survives being written and read back, which damaged fields
 * make reading fail, and when a manifest on disk counts as out of date. The reading cases start
 * from the writer's own output and change a copy, so each result comes from that change. The
 * staleness test works on real files and sets their modification times by hand.
 */
#include "search/EmbeddingManifest.h"
#include "search/SemanticIndexCoordinator.h"

#include "foundation/Base64.h"
#include "speakers/VectorCoding.h"
#include "SessionFolders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellumo;

namespace {

// Declares three dimensions, so the chunks handed in need vectors of three floats to be readable
// again.
EmbeddingManifest sampleManifest(std::vector<EmbeddingManifest::Chunk> chunks)
{
    EmbeddingManifest manifest;
    manifest.model = "embeddinggemma-300m-4bit-mlx";
    manifest.dimensions = 3;
    manifest.variant = "original";
    manifest.windowMS = 30000;
    manifest.source = {1234, 1741788300.25};
    manifest.createdAt = "2026-03-05T14:07:33Z";
    manifest.chunks = std::move(chunks);
    return manifest;
}

// Returns the problem's message, or "read" when parsing succeeds, so accepted and refused texts
// fit in one table.
std::string problemText(const std::string& data)
{
    try {
        EmbeddingManifest::parse(data);
    } catch (const EmbeddingManifest::Problem& problem) {
        return problem.what();
    }
    return "read";
}

} // namespace

TEST(EmbeddingManifestFile, WrittenManifestsReadBackEqual)
{
    // 1e-7 has no exact binary form, so equality holds only if writing and reading add no rounding
    // of their own.
    for (auto chunks : {std::vector<EmbeddingManifest::Chunk>{},
                        std::vector<EmbeddingManifest::Chunk>{{0, 30000, 0, 4, {0.25f, -1.5f, 3.0f}},
                                                              {30000, 52000, 5, 9, {1e-7f, 0.0f, -0.0f}}}}) {
        EmbeddingManifest manifest = sampleManifest(chunks);
        std::string data = manifest.jsonData();
        EXPECT_EQ(data.find('\n'), std::string::npos) << "compact";
        EXPECT_EQ(EmbeddingManifest::parse(data), manifest);
        if (chunks.empty()) {
            // A manifest without chunks must still carry an empty array, not null or a missing
            // key.
            EXPECT_NE(data.find("\"chunks\":[]"), std::string::npos);
        }
    }
}

TEST(EmbeddingManifestFile, ReadingChecksVectorsVariantAndTime)
{
    nlohmann::json document = nlohmann::json::parse(sampleManifest({{0, 1, 0, 0, {1, 2, 3}}}).jsonData());
    // Works on a fresh copy for each call, so one case's damage never reaches the next.
    auto with = [&](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json copy = document;
        change(copy);
        return copy.dump();
    };
    EXPECT_EQ(problemText(with([](auto& d) {
                  d["dimensions"] = 768;
                  d["chunks"][0]["vector"] = base64Encode(VectorCoding::encode(std::vector<float>(767, 1.0f)));
              })),
              "a vector of 767 dimensions in a manifest declaring 768");
    // The variant is matched with regard to case.
    EXPECT_EQ(problemText(with([](auto& d) { d["variant"] = "Original"; })), "not an embeddings manifest");

    // A float takes four bytes, so five decoded bytes are refused. Missing padding and an embedded
    // line break are refused too, not skipped over.
    struct Case {
        const char* vector;
        std::string expected;
    } vectors[] = {
        {"AACAPw==", "read"},                               // four bytes, padded: one float
        {"AACAPwA=", "a vector that is not base64 float32"}, // five bytes
        {"AACAPw", "a vector that is not base64 float32"},   // unpadded
        {"AACA\nPw==", "a vector that is not base64 float32"},
    };
    for (const auto& c : vectors) {
        std::string data = with([&](auto& d) {
            // One dimension fits the single valid float, so the width check cannot be what refuses
            // the other rows.
            d["dimensions"] = 1;
            d["chunks"][0]["vector"] = c.vector;
        });
        EXPECT_EQ(problemText(data), c.expected) << c.vector;
    }
    // An unreadable creation time does not reject the manifest; it falls back to the epoch.
    // Fractional seconds count as unreadable as well.
    EXPECT_EQ(EmbeddingManifest::parse(with([](auto& d) { d["created_at"] = "yesterday"; })).createdAt,
              "1970-01-01T00:00:00Z");
    EXPECT_EQ(EmbeddingManifest::parse(with([](auto& d) { d["created_at"] = "2026-03-05T14:07:33.5Z"; })).createdAt,
              "1970-01-01T00:00:00Z");
    // An offset is converted to UTC: 16:07:33 less two hours is 14:07:33.
    EXPECT_EQ(EmbeddingManifest::parse(with([](auto& d) { d["created_at"] = "2026-03-05T16:07:33+02:00"; })).createdAt,
              "2026-03-05T14:07:33Z");
}

TEST(EmbeddingManifestFile, AManifestOlderThanItsTranscriptIsStale)
{
    test::SessionFolders sessions;
    auto folder = sessions.add("2026.03.05-1400", 2);
    EXPECT_TRUE(SemanticIndexCoordinator::needsIndexing(folder)) << "no manifest yet";
    // The file holds none of a manifest's fields, yet it counts as current further down: the
    // decision rests on file times, not on content.
    test::writeText(folder / "embeddings.json", "{}");
    auto transcriptTime = std::filesystem::last_write_time(folder / "transcript.json");
    // Times are set a second either side of the transcript's, since files written in quick
    // succession could share a timestamp.
    std::filesystem::last_write_time(folder / "embeddings.json", transcriptTime - std::chrono::seconds(1));
    EXPECT_TRUE(SemanticIndexCoordinator::needsIndexing(folder));
    std::filesystem::last_write_time(folder / "embeddings.json", transcriptTime + std::chrono::seconds(1));
    EXPECT_FALSE(SemanticIndexCoordinator::needsIndexing(folder));
    test::writeText(folder / "transcript.corrected.json", "{}");
    EXPECT_FALSE(SemanticIndexCoordinator::needsIndexing(folder)) << "the reviewed transcript does not count";
}
