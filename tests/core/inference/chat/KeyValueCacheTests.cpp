#include "inference/chat/KeyValueCache.h"
#include "inference/runtime/ThreadPool.h"
#include "inference/runtime/Tensor.h"

#include "RandomValues.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <gtest/gtest.h>

using namespace vellumo::inference;
using vellumo::test::randomValues;

namespace {

// Every position's keys and values as appended, to check what the cache reads back.
struct CacheHistory {
    int64_t width;
    std::vector<float> keys, values;

    void append(KeyValueCache& cache, int64_t at, int64_t count, uint32_t seed)
    {
        const auto k = randomValues(static_cast<size_t>(count * width), seed);
        const auto v = randomValues(static_cast<size_t>(count * width), seed + 1000);
        keys.resize(static_cast<size_t>(at * width));
        values.resize(static_cast<size_t>(at * width));
        keys.insert(keys.end(), k.begin(), k.end());
        values.insert(values.end(), v.begin(), v.end());
        cache.append(k.data(), v.data(), count);
    }

    // Products over [from, to) agree with the stored halves of those positions.
    void expectProducts(const KeyValueCache& cache, int64_t from, int64_t to, uint32_t seed) const
    {
        SCOPED_TRACE(testing::Message() << "positions " << from << ".." << to);
        const int64_t offset = width / 3, n = width - offset, count = to - from;
        const auto q = randomValues(static_cast<size_t>(n), seed);
        const auto weights = randomValues(static_cast<size_t>(count), seed + 1);
        std::vector<float> dots(static_cast<size_t>(count)), sum(static_cast<size_t>(n), 0.5f);
        cache.keyDots(q.data(), offset, n, from, to, dots.data());
        cache.addWeightedValues(weights.data(), offset, n, from, to, sum.data());
        for (int64_t j = 0; j < count; ++j) {
            double want = 0;
            for (int64_t e = 0; e < n; ++e)
                want += static_cast<double>(q[static_cast<size_t>(e)])
                    * halfToFloat(floatToHalf(keys[static_cast<size_t>((from + j) * width + offset + e)]));
            ASSERT_NEAR(dots[static_cast<size_t>(j)], want, 1e-4 * std::sqrt(static_cast<double>(n))) << "position " << from + j;
        }
        for (int64_t e = 0; e < n; ++e) {
            double want = 0.5;
            for (int64_t j = 0; j < count; ++j)
                want += weights[static_cast<size_t>(j)]
                    * halfToFloat(floatToHalf(values[static_cast<size_t>((from + j) * width + offset + e)]));
            ASSERT_NEAR(sum[static_cast<size_t>(e)], want, 1e-4 * std::sqrt(static_cast<double>(count)));
        }
    }
};

} // namespace

// A windowed cache holds a ring of its last positions: whatever the sizes of the appends, every new
// position still sees its whole window, including runs that wrap round the ring's end, and the
// memory stays at the window plus the largest append and the spare, not the whole history.
TEST(KeyValueCache, AWindowKeepsTheLastPositionsInARing)
{
    constexpr int64_t window = 6, spare = 2;
    for (const int64_t width : {int64_t{12}, int64_t{40}}) {
        SCOPED_TRACE(width);
        KeyValueCache cache(width, window, spare);
        CacheHistory history{width, {}, {}};
        int64_t largest = 1;
        uint32_t seed = 1;
        for (const int64_t count : {1, 3, 1, 2, 11, 1, 1, 1, 4, 1, 2, 1, 1, 1, 1, 3, 25, 1}) {
            const int64_t start = cache.positions();
            history.append(cache, start, count, seed++);
            largest = std::max(largest, count);
            ASSERT_EQ(cache.positions(), start + count);
            ASSERT_LE(cache.first(), std::max<int64_t>(0, start - window + 1));
            for (int64_t p = start; p < start + count; ++p)
                history.expectProducts(cache, std::max<int64_t>(0, p - window + 1), p + 1, seed++);
            EXPECT_LE(cache.bytes(), static_cast<size_t>(2 * 2 * width * (window - 1 + largest + spare)));
        }
        EXPECT_GT(cache.first(), 0);
    }
}

// Cutting back: possible while the next position's window is still held, refused (changing nothing)
// once part of it was dropped or past the end; new positions then replace the cut ones.
TEST(KeyValueCache, TruncateGoesBackOnlyAsFarAsTheHeldPositionsAllow)
{
    constexpr int64_t width = 16, window = 4, spare = 3;
    KeyValueCache ring(width, window, spare);
    CacheHistory history{width, {}, {}};
    for (int64_t p = 0; p < 20; ++p)
        history.append(ring, p, 1, static_cast<uint32_t>(p + 1));
    // Window 4 plus spare 3 rows: positions 13…19 held, so the next position can be 16…20.
    EXPECT_EQ(ring.first(), 13);
    for (const auto& [to, possible] : std::vector<std::pair<int64_t, bool>>{{21, false}, {20, true}, {16, true}, {15, false}, {0, false}, {-1, false}})
        EXPECT_EQ(ring.canTruncate(to), possible) << to;
    EXPECT_FALSE(ring.truncate(15));
    EXPECT_EQ(ring.positions(), 20);
    ASSERT_TRUE(ring.truncate(17));
    EXPECT_EQ(ring.positions(), 17);
    history.append(ring, 17, 2, 99);
    history.expectProducts(ring, 15, 19, 500);

    KeyValueCache whole(width);
    CacheHistory wholeHistory{width, {}, {}};
    wholeHistory.append(whole, 0, 1500, 7); // past one room of positions
    EXPECT_EQ(whole.first(), 0);
    EXPECT_TRUE(whole.canTruncate(0));
    ASSERT_TRUE(whole.truncate(3));
    wholeHistory.append(whole, 3, 2, 8);
    wholeHistory.expectProducts(whole, 0, 5, 9);
    wholeHistory.expectProducts(whole, 0, 1, 10);
    whole.clear();
    EXPECT_EQ(whole.positions(), 0);
    EXPECT_EQ(whole.bytes(), 0u);
}

// Query heads sharing a key/value head read each row once for all of them: every query's scores and
// sums are those it gets alone, over a range that wraps round the ring.
TEST(KeyValueCache, GroupedQueriesGetWhatEachGetsAlone)
{
    constexpr int64_t width = 24, window = 5, queries = 3, offset = 8, n = 16;
    KeyValueCache cache(width, window, 1);
    CacheHistory history{width, {}, {}};
    for (int64_t p = 0; p < 13; ++p)
        history.append(cache, p, 1, static_cast<uint32_t>(p + 1));
    const int64_t from = 13 - window, to = 13, length = to - from;
    ASSERT_GT(cache.first(), 0);

    const auto q = randomValues(static_cast<size_t>(queries * 20), 40); // query g at q + 20·g
    const auto weights = randomValues(static_cast<size_t>(queries * 7), 41); // weights of g at 7·g
    std::vector<float> dots(static_cast<size_t>(queries * 7), -1.0f), sums(static_cast<size_t>(queries * 18), 0.25f);
    cache.keyDots(q.data(), offset, n, from, to, dots.data(), {queries, 20, 7});
    cache.addWeightedValues(weights.data(), offset, n, from, to, sums.data(), {queries, 18, 7});
    for (int64_t g = 0; g < queries; ++g) {
        SCOPED_TRACE(g);
        std::vector<float> alone(static_cast<size_t>(length)), sumAlone(static_cast<size_t>(n), 0.25f);
        cache.keyDots(q.data() + g * 20, offset, n, from, to, alone.data());
        cache.addWeightedValues(weights.data() + g * 7, offset, n, from, to, sumAlone.data());
        for (int64_t j = 0; j < length; ++j)
            EXPECT_EQ(dots[static_cast<size_t>(g * 7 + j)], alone[static_cast<size_t>(j)]);
        for (int64_t e = 0; e < n; ++e)
            EXPECT_EQ(sums[static_cast<size_t>(g * 18 + e)], sumAlone[static_cast<size_t>(e)]);
    }
    history.expectProducts(cache, from, to, 42);
    // Nothing outside each query's rows was written.
    EXPECT_EQ(dots[5], -1.0f);
    EXPECT_EQ(sums[16], 0.25f);
}

// A window longer than a short conversation: the ring starts at one room of positions and grows to
// its full size only once the conversation needs it, keeping every position it held.
TEST(KeyValueCache, AWideWindowGrowsByRoomsUpToItsRing)
{
    constexpr int64_t width = 4, window = 1500, spare = 10;
    KeyValueCache cache(width, window, spare);
    CacheHistory history{width, {}, {}};
    history.append(cache, 0, 10, 1);
    EXPECT_EQ(cache.bytes(), static_cast<size_t>(2 * 2 * width * 1024));
    for (int64_t p = 10; p < 1110; p += 100)
        history.append(cache, p, 100, static_cast<uint32_t>(p));
    EXPECT_EQ(cache.bytes(), static_cast<size_t>(2 * 2 * width * (window - 1 + 100 + spare)));
    EXPECT_EQ(cache.first(), 0);
    history.expectProducts(cache, 0, 1110, 3);
    for (int64_t p = 1110; p < 3200; p += 300)
        history.append(cache, p, 300, static_cast<uint32_t>(p));
    EXPECT_LE(cache.bytes(), static_cast<size_t>(2 * 2 * width * (window - 1 + 300 + spare)));
    history.expectProducts(cache, 3210 - window, 3210, 4);
}

// A prompt's attention in blocks: every query head of every token gets the softmax over exactly the
// positions it may see (its own and earlier ones, within a window when there is one) of the stored
// halves, as one query at a time in double precision would. The cases cross the blocks of queries
// and of positions, start after earlier positions, wrap a window's ring, cap the scores and share
// key/value heads in groups; rows are read and written at strides wider than the heads.
TEST(KeyValueCache, PromptAttentionSeesWhatEachQuerySeesAlone)
{
    struct Case {
        int64_t heads, kvHeads, headDim, earlier, count, window;
        std::optional<float> softcap;
    };
    const Case cases[] = {
        {4, 2, 16, 0, 150, 0, std::nullopt},
        {2, 1, 32, 200, 70, 0, 5.0f},
        {3, 3, 8, 300, 90, 40, std::nullopt},
        {4, 1, 16, 0, 200, 130, 2.0f},
        {2, 2, 8, 5, 1, 0, std::nullopt},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "heads " << c.heads << "/" << c.kvHeads << " earlier " << c.earlier << " count "
                                        << c.count << " window " << c.window);
        const int64_t width = c.kvHeads * c.headDim, qRow = c.heads * c.headDim + 3, outRow = c.heads * c.headDim + 5;
        KeyValueCache cache(width, c.window, 2);
        CacheHistory history{width, {}, {}};
        for (int64_t at = 0; at < c.earlier; at += 37)
            history.append(cache, at, std::min<int64_t>(37, c.earlier - at), seed++);
        history.append(cache, c.earlier, c.count, seed++);
        const auto q = randomValues(static_cast<size_t>(c.count * qRow), seed++, 2.0f);
        std::vector<float> out(static_cast<size_t>(c.count * outRow), -7.0f);
        PromptAttention a;
        a.q = q.data();
        a.qRow = qRow;
        a.out = out.data();
        a.outRow = outRow;
        a.count = c.count;
        a.start = c.earlier;
        a.heads = c.heads;
        a.kvHeads = c.kvHeads;
        a.headDim = c.headDim;
        a.scale = 0.7f;
        a.softcap = c.softcap;
        a.window = c.window;
        ThreadPool pool(3);
        promptAttention(pool, cache, a);

        const auto stored = [](float x) { return static_cast<double>(halfToFloat(floatToHalf(x))); };
        const int64_t group = c.heads / c.kvHeads;
        for (int64_t t = 0; t < c.count; ++t) {
            const int64_t position = c.earlier + t;
            const int64_t from = c.window > 0 ? std::max<int64_t>(0, position - c.window + 1) : 0;
            for (int64_t n = 0; n < c.heads; ++n) {
                const int64_t column = n / group * c.headDim;
                std::vector<double> weights;
                for (int64_t p = from; p <= position; ++p) {
                    double s = 0;
                    for (int64_t e = 0; e < c.headDim; ++e)
                        s += q[static_cast<size_t>(t * qRow + n * c.headDim + e)]
                            * stored(history.keys[static_cast<size_t>(p * width + column + e)]);
                    s *= 0.7;
                    if (c.softcap)
                        s = *c.softcap * std::tanh(s / *c.softcap);
                    weights.push_back(s);
                }
                const double top = *std::max_element(weights.begin(), weights.end());
                double total = 0;
                for (double& w : weights)
                    total += w = std::exp(w - top);
                for (int64_t e = 0; e < c.headDim; ++e) {
                    double want = 0;
                    for (int64_t p = from; p <= position; ++p)
                        want += weights[static_cast<size_t>(p - from)] * stored(history.values[static_cast<size_t>(p * width + column + e)]);
                    want /= total;
                    ASSERT_NEAR(out[static_cast<size_t>(t * outRow + n * c.headDim + e)], want, 2e-5)
                        << "token " << t << " head " << n << " element " << e;
                }
            }
            for (int64_t e = c.heads * c.headDim; e < outRow; ++e)
                ASSERT_EQ(out[static_cast<size_t>(t * outRow + e)], -7.0f) << "written past the heads of token " << t;
        }
    }
}
