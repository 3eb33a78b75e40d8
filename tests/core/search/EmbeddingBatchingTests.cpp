/*
 * Checks how texts are grouped into batches by length, so that a batch holds texts of similar
 * size. Small tables fix the exact grouping, one test checks that equal lengths fill batches in
 * order, and another checks the general rules over 500 scattered lengths. Results hold positions
 * in the input, not the lengths themselves.
 */
#include "search/EmbeddingBatching.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace vellumo;
using Batches = std::vector<std::vector<std::size_t>>;

namespace {

struct BatchCase {
    const char* name;
    std::vector<std::int64_t> lengths;
    std::int64_t maxBatch;
    Batches expected;
};

class EmbeddingBatchingCases : public ::testing::TestWithParam<BatchCase> {};

TEST_P(EmbeddingBatchingCases, GroupsPositionsByLengthBand)
{
    const BatchCase& c = GetParam();
    EXPECT_EQ(EmbeddingBatching::batches(c.lengths, c.maxBatch), c.expected);
}

// A positive length's band is its number of binary digits: 4 to 7 need three, 8 to 15 need four.
// In bandEdges the sorted lengths 4, 7, 8, 15 therefore split between 7 and 8, giving positions 3,
// 1 and then 2, 0. A maximum of zero or less acts as one, so each position still gets a batch.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbeddingBatchingCases,
    ::testing::Values(
        // Ordered 3, 3, 5, 8: bands 2, 2, 3, 4.
        BatchCase{"mixed", {5, 3, 8, 3}, 10, {{1, 3}, {0}, {2}}},
        // Zero and negative lengths share the lowest band; the tie keeps position order after sorting by length.
        BatchCase{"nonPositive", {0, -2, 1}, 10, {{1, 0}, {2}}},
        BatchCase{"empty", {}, 128, {}},
        BatchCase{"sizeZero", {4, 4, 4}, 0, {{0}, {1}, {2}}},
        BatchCase{"sizeNegative", {4, 4}, -3, {{0}, {1}}},
        // 7 and 8 are one apart but in different bands; 8 and 15 share one.
        BatchCase{"bandEdges", {15, 7, 8, 4}, 10, {{3, 1}, {2, 0}}},
        // A long run in one band is capped, not split by band.
        BatchCase{"cap", {9, 10, 11, 12, 13}, 2, {{0, 1}, {2, 3}, {4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmbeddingBatching, ThreeHundredEqualLengthsMakeFullBatchesInPositionOrder)
{
    auto batches = EmbeddingBatching::batches(std::vector<std::int64_t>(300, 20), 128);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 128u);
    EXPECT_EQ(batches[1].size(), 128u);
    EXPECT_EQ(batches[2].size(), 44u);
    // Joining the batches must give 0 to 299 again, which shows that equal lengths are not
    // reordered and no position is lost at a cut.
    std::vector<std::size_t> all;
    for (const auto& batch : batches)
        all.insert(all.end(), batch.begin(), batch.end());
    std::vector<std::size_t> expected(300);
    std::iota(expected.begin(), expected.end(), std::size_t{0});
    EXPECT_EQ(all, expected);
}

TEST(EmbeddingBatching, LongestOfABatchIsUnderTwiceItsShortest)
{
    std::vector<std::int64_t> lengths;
    // 7919 shares no factor with 1000, so the 500 lengths are distinct and out of order. Adding 1
    // keeps them positive; a zero could not satisfy the strict comparison below.
    for (int i = 0; i < 500; ++i)
        lengths.push_back((i * 7919) % 1000 + 1);
    std::vector<int> seen(lengths.size(), 0);
    for (const auto& batch : EmbeddingBatching::batches(lengths, 32)) {
        ASSERT_LE(batch.size(), 32u);
        std::int64_t low = lengths[batch.front()], high = low;
        for (std::size_t i : batch) {
            low = std::min(low, lengths[i]);
            high = std::max(high, lengths[i]);
            ++seen[i];
        }
        // Follows from the bands: the largest length in one is a step short of twice the smallest,
        // as with 15 against 8.
        EXPECT_LT(high, 2 * low);
    }
    for (int count : seen)
        EXPECT_EQ(count, 1);
}

} // namespace
