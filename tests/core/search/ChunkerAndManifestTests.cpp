#include "foundation/Base64.h"
#include "search/EmbeddingManifest.h"
#include "search/TranscriptChunker.h"
#include "speakers/VectorCoding.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace vellumo;
using Line = TranscriptChunker::Line;
using Chunk = TranscriptChunker::Chunk;

namespace {

TEST(TranscriptChunker, WindowsFromTheRoundedEarliestStart)
{
    // Lines out of order; one spans two windows; a gap leaves a window empty.
    std::vector<Line> lines = {
        {2, "them", 95000, 100000, "late"},
        {0, "me", 31000, 35000, "hello"},
        {1, "them", 58000, 62000, "across"},
    };
    auto chunks = TranscriptChunker::chunks(lines, 30000);
    std::vector<Chunk> expected = {
        {30000, 60000, 0, 1, "me: hello\nthem: across"},
        {60000, 90000, 1, 1, "them: across"},
        {90000, 120000, 2, 2, "them: late"},
    };
    EXPECT_EQ(chunks, expected);
    EXPECT_TRUE(TranscriptChunker::chunks(lines, 0).empty());
    EXPECT_TRUE(TranscriptChunker::chunks({}, 30000).empty());
}

TEST(TranscriptChunker, TiesOrderByOrdinalAndBoundaryLinesBelongToOneWindow)
{
    std::vector<Line> lines = {{5, "b", 0, 30000, "second"}, {4, "a", 0, 1000, "first"}, {6, "c", 30000, 30000, "empty"}};
    auto chunks = TranscriptChunker::chunks(lines, 30000);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].firstSegment, 4);
    EXPECT_EQ(chunks[0].lastSegment, 5);
}

std::string manifestJson(int dims, std::vector<float> vector, std::string variant = "original")
{
    nlohmann::json chunk = {{"start_ms", 0}, {"end_ms", 30000}, {"first_segment", 0}, {"last_segment", 1},
                            {"vector", base64Encode(VectorCoding::encode(vector))}};
    nlohmann::json doc = {{"model", "m"}, {"dimensions", dims}, {"variant", variant}, {"window_ms", 30000},
                          {"source", {{"size", 10}, {"mtime", 1.5}}}, {"created_at", "2025-01-01T00:00:00Z"},
                          {"chunks", {chunk}}};
    return doc.dump();
}

TEST(EmbeddingManifest, ParsesAndNamesEachProblem)
{
    auto manifest = EmbeddingManifest::parse(manifestJson(2, {0.5f, 1.0f}));
    EXPECT_EQ(manifest.chunks.at(0).vector, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(manifest.source.mtime, 1.5);

    auto kindOf = [](const std::string& text) {
        try {
            EmbeddingManifest::parse(text);
        } catch (const EmbeddingManifest::Problem& problem) {
            return std::optional(problem.kind);
        }
        return std::optional<EmbeddingManifest::Problem::Kind>{};
    };
    using Kind = EmbeddingManifest::Problem::Kind;
    EXPECT_EQ(kindOf("{"), Kind::malformed);
    EXPECT_EQ(kindOf(manifestJson(2, {1.0f}, "other")), Kind::malformed);
    EXPECT_EQ(kindOf(manifestJson(3, {1.0f, 2.0f})), Kind::wrongVectorWidth);
    auto broken = nlohmann::json::parse(manifestJson(1, {1.0f}));
    broken["chunks"][0]["vector"] = "AAA";
    EXPECT_EQ(kindOf(broken.dump()), Kind::undecodableVector);
}

} // namespace
