#include "models/ModelDownloadCopy.h"
#include "speakers/SpeakerAttribution.h"
#include "transcription/OfflineSpeakerDiarizer.h"
#include "transcription/SpeakerClustering.h"
#include "transcription/SpeakerDiarization.h"

#include "TestSupport.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sndfile.h>

using namespace vellumo;

namespace {

std::filesystem::path diarizerData(const std::string& name)
{
    return std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests" / "data" / "inference" / name;
}

// Two partitions are the same when they group the same members, whatever the numbers.
std::vector<int> canonicalPartition(const std::vector<int>& labels)
{
    std::map<int, int> first;
    std::vector<int> out;
    for (int l : labels)
        out.push_back(first.try_emplace(l, int(first.size())).first->second);
    return out;
}

std::vector<double> unitLength(std::vector<double> v)
{
    double norm = 0;
    for (double x : v)
        norm += x * x;
    for (double& x : v)
        x /= std::sqrt(norm);
    return v;
}

TEST(SpeakerClustering, CentroidLinkageCutMatchesTheReference)
{
    std::ifstream in(diarizerData("diar-reference.json"));
    const auto cases = nlohmann::json::parse(in)["clustering"];
    ASSERT_EQ(cases.size(), 3u);
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<std::vector<double>> unit;
        for (const auto& p : cases[c]["points"])
            unit.push_back(unitLength(p.get<std::vector<double>>()));
        const auto merges = SpeakerClustering::centroidLinkage(unit);
        ASSERT_EQ(merges.size(), unit.size() - 1);
        for (const auto& [threshold, expected] : cases[c]["clusters"].items()) {
            const auto got = SpeakerClustering::cut(merges, int64_t(unit.size()), std::stod(threshold));
            EXPECT_EQ(canonicalPartition(got), canonicalPartition(expected.get<std::vector<int>>()))
                << "case " << c << " threshold " << threshold;
        }
    }
}

std::vector<std::vector<float>> speakersAround(int speakers, int perSpeaker, float spread, std::mt19937& rng)
{
    std::normal_distribution<float> normal;
    std::vector<std::vector<float>> centres(static_cast<size_t>(speakers), std::vector<float>(32));
    for (auto& c : centres)
        for (auto& v : c)
            v = normal(rng);
    std::vector<std::vector<float>> points;
    for (int i = 0; i < perSpeaker; ++i)
        for (const auto& c : centres) {
            auto p = c;
            for (auto& v : p)
                v += spread * normal(rng);
            points.push_back(p);
        }
    return points;
}

TEST(SpeakerClustering, SeparatedSpeakersAreFoundAndStraysJoinTheNearest)
{
    std::mt19937 rng(7);
    auto points = speakersAround(3, 20, 0.2f, rng);
    const auto three = SpeakerClustering::agglomerative(points, 0.7045654963945799, 12);
    EXPECT_EQ(*std::max_element(three.begin(), three.end()), 2);
    for (size_t i = 3; i < points.size(); ++i)
        EXPECT_EQ(three[i], three[i % 3]) << i; // members of one speaker stay together
    // A stray vector near the second speaker is too small a cluster to stand alone.
    auto stray = points[1];
    for (size_t d = 0; d < 8; ++d)
        stray[d] += 1.5f;
    points.push_back(stray);
    const auto joined = SpeakerClustering::agglomerative(points, 0.7045654963945799, 12);
    EXPECT_EQ(*std::max_element(joined.begin(), joined.end()), 2);
    EXPECT_EQ(joined.back(), joined[1]);
    // Thirty scattered vectors cut very fine: no cluster reaches three members, so none is large
    // and everything is one speaker; a single vector is one speaker too.
    std::mt19937 rng2(3);
    const auto few = speakersAround(30, 1, 0.1f, rng2);
    const auto none = SpeakerClustering::agglomerative(few, 0.01, 12);
    EXPECT_EQ(none, std::vector<int>(30, 0));
    EXPECT_EQ(SpeakerClustering::agglomerative({few[0]}, 0.7, 12), std::vector<int>{0});
}

// Unit vectors around random centres (point i belongs to speaker i % speakers), `spread` the
// noise per dimension; points 7… 7+repeats-1 repeat the first seven.
std::vector<std::vector<double>> unitPointsAround(std::mt19937& rng, std::normal_distribution<double>& normal, int points,
    int speakers, double spread, size_t dimensions, int repeats)
{
    std::vector<std::vector<double>> centres(static_cast<size_t>(speakers), std::vector<double>(dimensions));
    for (auto& centre : centres)
        for (auto& v : centre)
            v = normal(rng);
    std::vector<std::vector<double>> unit;
    for (int i = 0; i < points; ++i) {
        std::vector<double> v = centres[size_t(i % speakers)];
        for (auto& x : v)
            x += spread * normal(rng);
        unit.push_back(unitLength(v));
    }
    for (int i = 7; i < 7 + repeats; ++i)
        unit[size_t(i)] = unit[size_t(i % 7)];
    return unit;
}

// The linkage shares its distance scans out over a pool: the merge tree (pairs, heights, sizes)
// must be the serial one exactly, ties included (repeated points give several pairs at distance 0,
// and a tie goes to the lower slot), for any number of threads.
TEST(SpeakerClustering, SharingTheScansOverThreadsGivesTheSameMerges)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> normal;
    struct Case {
        int points, speakers, repeats;
    };
    for (const Case& c : {Case{300, 3, 0}, Case{260, 6, 40}, Case{200, 1, 120}}) {
        const auto unit = unitPointsAround(rng, normal, c.points, c.speakers, 0.3, 256, c.repeats);
        const auto serial = SpeakerClustering::centroidLinkage(unit);
        ASSERT_EQ(serial.size(), unit.size() - 1);
        for (int threads : {2, 3, 8}) {
            inference::ThreadPool pool(threads);
            const auto shared = SpeakerClustering::centroidLinkage(unit, &pool);
            ASSERT_EQ(shared.size(), serial.size());
            for (size_t m = 0; m < serial.size(); ++m) {
                ASSERT_EQ(shared[m].left, serial[m].left) << c.points << " points, " << threads << " threads, merge " << m;
                ASSERT_EQ(shared[m].right, serial[m].right) << m;
                ASSERT_EQ(shared[m].height, serial[m].height) << m;
                ASSERT_EQ(shared[m].size, serial[m].size) << m;
            }
        }
    }
}

// Centroid linkage the plain way: a table of the distances between the live clusters' centroids
// (the merged cluster's row measured again after each merge), and at every step the closest pair
// in it merges (ties to the lower slot, then to its lower partner), the merged cluster taking the
// lower slot.
std::vector<SpeakerClustering::Merge> closestPairAtEveryStep(const std::vector<std::vector<double>>& points)
{
    const size_t n = points.size();
    auto centroids = points;
    auto measure = [&](size_t i, size_t j) {
        double sum = 0;
        for (size_t d = 0; d < centroids[i].size(); ++d)
            sum += (centroids[i][d] - centroids[j][d]) * (centroids[i][d] - centroids[j][d]);
        return std::sqrt(sum);
    };
    std::vector<std::vector<double>> table(n, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            table[i][j] = table[j][i] = measure(i, j);
    std::vector<int64_t> size(n, 1), node(n);
    std::vector<bool> alive(n, true);
    for (size_t i = 0; i < n; ++i)
        node[i] = int64_t(i);
    std::vector<SpeakerClustering::Merge> merges;
    for (size_t step = 0; step + 1 < n; ++step) {
        double best = std::numeric_limits<double>::infinity();
        size_t a = 0, b = 0;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; alive[i] && j < n; ++j)
                if (alive[j] && table[i][j] < best) {
                    best = table[i][j];
                    a = i;
                    b = j;
                }
        merges.push_back({std::min(node[a], node[b]), std::max(node[a], node[b]), best, size[a] + size[b]});
        const double wa = double(size[a]), wb = double(size[b]);
        for (size_t d = 0; d < centroids[a].size(); ++d)
            centroids[a][d] = (wa * centroids[a][d] + wb * centroids[b][d]) / (wa + wb);
        size[a] += size[b];
        node[a] = int64_t(n + step);
        alive[b] = false;
        for (size_t j = 0; j < n; ++j)
            if (alive[j] && j != a)
                table[a][j] = table[j][a] = measure(a, j);
    }
    return merges;
}

// The linkage keeps each cluster's nearest neighbour between merges and, when a merge takes that
// neighbour away, rescans the cluster only once it could be the next merge. Whatever it skips, the
// merges must be the ones the closest pair gives at every step, exactly: on two overlapping
// speakers (where most clusters lose their nearest neighbour to the one growing cluster again and
// again), on repeated points (many ties at distance 0), and on well separated speakers; serially and
// with the scans shared over a pool.
TEST(SpeakerClustering, MergesAreTheClosestPairAtEveryStepEvenWhenSpeakersOverlap)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> normal;
    struct Case {
        const char* name;
        int points, speakers, repeats;
        double spread;
        size_t dimensions;
    };
    for (const Case& c : {Case{"overlapping", 170, 2, 0, 0.8, 256}, Case{"repeats", 150, 1, 60, 0.3, 256},
             Case{"separated", 150, 4, 0, 0.2, 256}, Case{"few dimensions", 300, 3, 0, 0.6, 4}}) {
        const auto unit = unitPointsAround(rng, normal, c.points, c.speakers, c.spread, c.dimensions, c.repeats);
        const auto expected = closestPairAtEveryStep(unit);
        inference::ThreadPool pool(4);
        for (inference::ThreadPool* shared : {static_cast<inference::ThreadPool*>(nullptr), &pool}) {
            const auto merges = SpeakerClustering::centroidLinkage(unit, shared);
            ASSERT_EQ(merges.size(), expected.size()) << c.name;
            size_t same = 0;
            while (same < merges.size() && merges[same].left == expected[same].left &&
                   merges[same].right == expected[same].right && merges[same].height == expected[same].height &&
                   merges[same].size == expected[same].size)
                ++same;
            EXPECT_EQ(same, merges.size()) << c.name << (shared ? ", pooled" : "") << ": merge " << same << " differs";
        }
    }
}

TEST(SpeakerDiarization, WindowsAndSpeakerSets)
{
    for (auto [samples, windows] : std::vector<std::pair<int64_t, int64_t>>{
             {0, 0}, {1, 1}, {112000, 1}, {160000, 1}, {176000, 2}, {404800, 17}, {960000, 51}, {57600000, 3591}})
        EXPECT_EQ(SpeakerDiarization::windowCount(samples), windows) << samples;
    // Class k of the seven is: none, one of the three alone, or a pair.
    const std::vector<std::array<uint8_t, 3>> expected{
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    std::vector<float> logProbabilities(7 * 7, -5.0f);
    for (int f = 0; f < 7; ++f)
        logProbabilities[size_t(f * 7 + f)] = -0.1f;
    const auto active = SpeakerDiarization::activeSpeakers(logProbabilities.data(), 7);
    for (size_t f = 0; f < 7; ++f)
        for (size_t s = 0; s < 3; ++s)
            EXPECT_EQ(active[f * 3 + s], expected[f][s]) << f << "/" << s;
}

constexpr double kStepSeconds = 0.016875, kFrameSeconds = 0.0619375;

double frameMiddle(int64_t f)
{
    return double(f) * kStepSeconds + kFrameSeconds / 2;
}

// Blocks of windows for the threads: every window once and in order, never more than the largest
// block, at least `smallest` of cost while that much is left, windows of no cost riding along,
// and blocks no larger at the end than at the start, so the threads finish together.
TEST(SpeakerDiarization, BlocksFollowTheCostAndShrinkTowardsTheEnd)
{
    struct Case {
        const char* name;
        std::vector<int64_t> costs;
        int threads;
        int64_t smallest;
    };
    std::vector<int64_t> hour(3591, 1), mixed(900, 1), sparse(200, 0);
    for (size_t i = 0; i < mixed.size(); ++i)
        if ((i / 50) % 3 == 1)
            mixed[i] = 0; // stretches of silence
    for (size_t i = 0; i < sparse.size(); i += 37)
        sparse[i] = 1;
    const std::vector<Case> cases{{"an hour, 8 threads", hour, 8, 4}, {"an hour, 1 thread", hour, 1, 4},
        {"speech and silence", mixed, 6, 1}, {"a few speaking windows", sparse, 3, 1}, {"one window", {1}, 8, 4},
        {"all silent", std::vector<int64_t>(40, 0), 4, 1}, {"none", {}, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocks = SpeakerDiarization::shrinkingBlocks(c.costs, c.threads, c.smallest);
        int64_t next = 0, total = 0;
        for (int64_t x : c.costs)
            total += x;
        int64_t left = total;
        std::vector<int64_t> blockCosts;
        for (const auto& [first, count] : blocks) {
            EXPECT_EQ(first, next);
            EXPECT_GE(count, 1);
            EXPECT_LE(count, SpeakerDiarization::kLargestBlock);
            next = first + count;
            int64_t cost = 0;
            for (int64_t i = first; i < next; ++i)
                cost += c.costs[size_t(i)];
            // Short of `smallest` only when the block ran into the largest size or the end.
            if (count < SpeakerDiarization::kLargestBlock && next < int64_t(c.costs.size())) {
                EXPECT_GE(cost, std::min(c.smallest, left)) << "block at " << first;
            }
            left -= cost;
            blockCosts.push_back(cost);
        }
        EXPECT_EQ(next, int64_t(c.costs.size()));
        if (total >= 2 * c.threads * SpeakerDiarization::kLargestBlock) {
            // Full blocks first, the last ones a fraction of that.
            EXPECT_EQ(blockCosts.front(), SpeakerDiarization::kLargestBlock);
            EXPECT_LE(blockCosts.back(), std::max<int64_t>(c.smallest, SpeakerDiarization::kLargestBlock / 4));
        }
        // A block the largest size did not cut short costs no more than the one before.
        for (size_t k = 1; k < blockCosts.size(); ++k)
            if (blocks[k - 1].second < SpeakerDiarization::kLargestBlock) {
                EXPECT_LE(blockCosts[k], blockCosts[k - 1]) << "block " << k;
            }
    }
}

TEST(SpeakerDiarization, TurnsFollowClustersWithOverlap)
{
    const SpeakerDiarization::FrameGrid grid{kStepSeconds, kFrameSeconds, 589};
    std::vector<uint8_t> activity(589 * 3, 0);
    auto on = [&](int64_t from, int64_t to, int s) {
        for (int64_t f = from; f < to; ++f)
            activity[size_t(f * 3 + s)] = 1;
    };
    on(0, 100, 0);
    on(100, 250, 1);
    on(200, 250, 0); // both speak: count 2 there
    // Local speaker 0 is cluster 1 and local 1 is cluster 0; local 2 is silent.
    std::vector<std::string> labelOf;
    const auto turns = SpeakerDiarization::turns(activity, {1, 0, -2}, 1, grid, 12.0, &labelOf);
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(labelOf[0], "SPEAKER_00");
    EXPECT_EQ(labelOf[1], "SPEAKER_01");
    EXPECT_EQ(turns[0].speaker, "SPEAKER_01");
    EXPECT_FLOAT_EQ(turns[0].start, float(frameMiddle(0)));
    EXPECT_FLOAT_EQ(turns[0].end, float(frameMiddle(100)));
    EXPECT_EQ(turns[1].speaker, "SPEAKER_00");
    EXPECT_FLOAT_EQ(turns[1].start, float(frameMiddle(100)));
    EXPECT_FLOAT_EQ(turns[1].end, float(frameMiddle(250)));
    EXPECT_EQ(turns[2].speaker, "SPEAKER_01");
    EXPECT_FLOAT_EQ(turns[2].start, float(frameMiddle(200)));
    EXPECT_FLOAT_EQ(turns[2].end, float(frameMiddle(250)));

    // Two windows disagreeing on a frame average to half a speaker, which rounds to nobody;
    // where only one window covers a frame, its own activity counts. Turns end at the audio's end.
    const SpeakerDiarization::FrameGrid shortGrid{kStepSeconds, kFrameSeconds, 100};
    std::vector<uint8_t> two(2 * 100 * 3, 0);
    for (int64_t f = 0; f < 100; ++f)
        two[size_t(f * 3)] = 1; // window 0 hears speaker 0 all along; window 1 (from frame 59) hears nobody
    const auto split = SpeakerDiarization::turns(two, {0, -2, -2, -2, -2, -2}, 2, shortGrid, 30);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_FLOAT_EQ(split[0].start, float(frameMiddle(0)));
    EXPECT_FLOAT_EQ(split[0].end, float(frameMiddle(59)));
    const auto clipped = SpeakerDiarization::turns(two, {0, -2, -2, -2, -2, -2}, 2, shortGrid, 0.3);
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_FLOAT_EQ(clipped[0].end, 0.3f);
    // Nobody active anywhere: no turns.
    EXPECT_TRUE(SpeakerDiarization::turns(std::vector<uint8_t>(589 * 3, 0), {-2, -2, -2}, 1, grid, 10).empty());
}

TEST(SpeakerDiarization, LabelsFollowClusterNamesAsText)
{
    // Eleven clusters, one window each, speaking in cluster order: "10" sorts before "2".
    const SpeakerDiarization::FrameGrid grid{kStepSeconds, kFrameSeconds, 589};
    const int64_t windows = 11;
    std::vector<uint8_t> activity(size_t(windows * 589 * 3), 0);
    std::vector<int> clusters(size_t(windows * 3), -2);
    for (int64_t c = 0; c < windows; ++c) {
        clusters[size_t(c * 3)] = int(c);
        for (int64_t f = 0; f < 589; ++f)
            activity[size_t((c * 589 + f) * 3)] = 1;
    }
    std::vector<std::string> labelOf;
    SpeakerDiarization::turns(activity, clusters, windows, grid, 30, &labelOf);
    ASSERT_EQ(labelOf.size(), 11u);
    EXPECT_EQ(labelOf[0], "SPEAKER_00");
    EXPECT_EQ(labelOf[1], "SPEAKER_01");
    EXPECT_EQ(labelOf[10], "SPEAKER_02");
    EXPECT_EQ(labelOf[2], "SPEAKER_03");
}

SpeakerDiarizationResult::ChunkEmbedding chunk(const std::string& speaker, double start, double end,
    std::vector<float> embedding, std::vector<double> plda = {})
{
    return {speaker, start, end, std::move(embedding), std::move(plda)};
}

TEST(OfflineSpeakerDiarizer, ConvertsTurnsAndAveragesPrints)
{
    SpeakerDiarizationResult result;
    result.segments = {{"B", 1.5f, 2.25f}, {"A", 0.0f, 1.5f}};
    // Without chunk embeddings: turns only, times widened without change, in the engine's order.
    auto output = OfflineSpeakerDiarizer::convert(result);
    EXPECT_EQ(output.turns, (std::vector<RawSpeakerTurn>{{"B", 1.5, 2.25}, {"A", 0.0, 1.5}}));
    EXPECT_TRUE(output.prints.empty());

    result.chunkEmbeddings = std::vector<SpeakerDiarizationResult::ChunkEmbedding>{
        chunk("A", 0, 1, {1, 0}, {1, 0, 0}),
        chunk("A", 1, 4, {0, 1}, {0, 1, 0}),
        chunk("B", 2, 2, {5, 5}, {0, 0, 1}),   // no duration: adds nothing
        chunk("C", 3, 2, {1, 1}, {1, 1, 1}),   // negative duration only: no print
        chunk("D", 0, 1, {1, 0}, {1, 0, 0}),
        chunk("D", 1, 2, {1, 0, 0}, {1, 0}),   // lengths differ: no print
    };
    output = OfflineSpeakerDiarizer::convert(result);
    ASSERT_TRUE(output.prints.contains("A"));
    EXPECT_EQ(output.prints["A"].space, VoiceSpace::plda128);
    const auto& a = output.prints["A"].vector;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NEAR(a[0], 1 / std::sqrt(10.0), 1e-6);
    EXPECT_NEAR(a[1], 3 / std::sqrt(10.0), 1e-6);
    EXPECT_FALSE(output.prints.contains("B"));
    EXPECT_FALSE(output.prints.contains("C"));
    EXPECT_FALSE(output.prints.contains("D"));

    // One chunk without a PLDA vector puts every print of the result in the 256 space.
    result.chunkEmbeddings->push_back(chunk("E", 0, 1, {0, 2}));
    output = OfflineSpeakerDiarizer::convert(result);
    ASSERT_TRUE(output.prints.contains("A"));
    EXPECT_EQ(output.prints["A"].space, VoiceSpace::emb256);
    EXPECT_NEAR(output.prints["A"].vector[0], 1 / std::sqrt(10.0), 1e-6);
    EXPECT_EQ(output.prints["E"].vector, (std::vector<float>{0, 1}));
}

// A model folder holding the small random-weight networks under the set's names, and the set
// pinned to their sizes (for the diarizer's catalog).
// Two alternating synthetic voices (different pitch and timbre) in 3-s turns with 0.5 s of
// overlap at each change, over light noise; `quiet` seconds from `quietFrom` are silent.
std::vector<float> twoVoices(int seconds, double quietFrom = 0, double quiet = 0)
{
    const int rate = 16000;
    std::vector<float> audio(size_t(rate * seconds), 0.0f);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (size_t n = 0; n < audio.size(); ++n) {
        const double t = double(n) / rate;
        const int slot = int(t / 3.0);
        const double inSlot = t - slot * 3.0;
        const bool first = slot % 2 == 0 || inSlot < 0.5;
        const bool second = slot % 2 == 1 || (slot > 0 && inSlot < 0.5);
        double v = noise(rng);
        if (t >= quietFrom && t < quietFrom + quiet)
            continue;
        if (first)
            v += 0.3 * std::sin(2 * M_PI * 140 * t) + 0.15 * std::sin(2 * M_PI * 420 * t) * std::sin(2 * M_PI * 3 * t);
        if (second)
            v += 0.25 * std::sin(2 * M_PI * 260 * t) + 0.2 * std::sin(2 * M_PI * 1800 * t) * std::sin(2 * M_PI * 5 * t);
        audio[n] = float(v);
    }
    return audio;
}

// A small segmentation network with random weights and no biases but the classifier's, which
// favours "nobody": an all-zero window stays zero through every layer, so a silent window has no
// speaker, while speech drives the random weights to the speaker classes.
inference::SpeakerSegmentationWeights quietSegmentationWeights()
{
    std::mt19937 rng(17);
    auto values = [&](size_t n, double scale) {
        std::normal_distribution<float> normal(0.0f, float(scale));
        std::vector<float> v(n);
        for (auto& x : v)
            x = normal(rng);
        return v;
    };
    using Weights = inference::SpeakerSegmentationWeights;
    Weights w;
    w.waveform = {{1.0f}, {0.0f}, 1e-5f};
    std::vector<float> low(8), band(8);
    for (int k = 0; k < 8; ++k) {
        low[size_t(k)] = 30.0f + 900.0f * float(k);
        band[size_t(k)] = 400.0f;
    }
    w.sinc = {1, 16, 251, 10, inference::sincFilters(low, band, 251, 16000.0), {}};
    auto norm = [](int64_t n) { return Weights::Norm{std::vector<float>(size_t(n), 1.0f), std::vector<float>(size_t(n), 0.0f), 1e-5f}; };
    w.norms = {norm(16), norm(8)};
    w.convs = {{16, 8, 5, 1, values(8 * 16 * 5, 1.0 / std::sqrt(80.0)), std::vector<float>(8, 0.0f)}};
    Weights::Lstm lstm;
    lstm.input = 8;
    lstm.hidden = 8;
    lstm.w = values(2 * 32 * 8, 1.0 / std::sqrt(8.0));
    lstm.r = values(2 * 32 * 8, 1.0 / std::sqrt(8.0));
    lstm.b.assign(2 * 64, 0.0f);
    w.lstm = {lstm};
    std::vector<float> classBias(7, 0.0f);
    classBias[0] = 0.3f;
    w.linear = {{16, 7, values(16 * 7, 3.0), classBias}};
    return w;
}

std::vector<ModelFileDownload::Entry> installTestModels(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(diarizerData("diar-seg.onnx"), folder / DiarizerModelCatalog::segmentationFileName());
    std::filesystem::copy_file(diarizerData("diar-emb.onnx"), folder / DiarizerModelCatalog::embeddingFileName());
    std::vector<ModelFileDownload::Entry> entries{DiarizerModelCatalog::segmentation(), DiarizerModelCatalog::embedding()};
    entries[1].file.bytes =
        static_cast<std::int64_t>(std::filesystem::file_size(folder / DiarizerModelCatalog::embeddingFileName()));
    return entries;
}

TEST(OfflineSpeakerDiarizer, PreparesOnceKeepsTheEngineAndLoadsAgainAfterRelease)
{
    test::TempDir dir;
    const auto entries = installTestModels(dir.path());
    int loads = 0;
    OfflineSpeakerDiarizer diarizer(dir.path(), nullptr,
        [&](const std::filesystem::path& folder, const SpeakerDiarizationConfiguration& configuration) {
            ++loads;
            EXPECT_EQ(configuration.clusteringThreshold, 0.7045654963945799);
            EXPECT_TRUE(configuration.exposeChunkEmbeddings);
            return OfflineSpeakerDiarizer::loadFromFolder(folder, configuration);
        });
    diarizer.catalog().setEntries(entries);
    EXPECT_EQ(diarizer.model(), "speaker-diarization-onnx-offline");
    EXPECT_FALSE(diarizer.isLoaded());
    std::vector<ModelDownloadProgress> reports;
    diarizer.prepare([&](const ModelDownloadProgress& p) { reports.push_back(p); }).get();
    EXPECT_TRUE(reports.empty()); // nothing fetched
    EXPECT_TRUE(diarizer.isLoaded());
    std::filesystem::remove_all(dir.path());
    diarizer.prepare({}).get(); // loaded already: the files are not looked at
    diarizer.diarize(std::vector<float>(16000, 0.0f)).get();
    EXPECT_EQ(loads, 1);
    diarizer.release().get();
    EXPECT_FALSE(diarizer.isLoaded());
    installTestModels(dir.path());
    diarizer.diarize({}).get();
    EXPECT_EQ(loads, 2);
}

TEST(OfflineSpeakerDiarizer, FailuresLeaveItUnloaded)
{
    test::TempDir dir;
    // A missing file is fetched; a fetch that cannot connect fails prepare and the diarization.
    OfflineSpeakerDiarizer fetching(dir / "models");
    auto unreachable = DiarizerModelCatalog::published();
    for (auto& entry : unreachable)
        entry.address = "http://127.0.0.1:9/" + entry.file.name;
    fetching.catalog().setEntries(unreachable);
    fetching.catalog().setRetrySleeper([](auto, const auto&) { return false; });
    std::vector<ModelDownloadProgress> reports;
    EXPECT_ANY_THROW(fetching.prepare([&](const ModelDownloadProgress& p) { reports.push_back(p); }).get());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].label, ModelDownloadCopy::downloading());
    EXPECT_EQ(reports[0].fraction, 0.0);
    EXPECT_FALSE(fetching.isLoaded());
    EXPECT_ANY_THROW(fetching.diarize({}).get());

    // A damaged model file fails at load with the reader's error.
    auto damagedEntries = installTestModels(dir / "damaged");
    std::filesystem::resize_file(dir / "damaged" / DiarizerModelCatalog::embeddingFileName(), 5000);
    damagedEntries[1].file.bytes = 5000;
    OfflineSpeakerDiarizer damaged(dir / "damaged");
    damaged.catalog().setEntries(damagedEntries);
    EXPECT_THROW(damaged.prepare({}).get(), inference::OnnxError);
    EXPECT_FALSE(damaged.isLoaded());

    // A loader that gives nothing: the diarization says the models were not prepared.
    const auto emptyEntries = installTestModels(dir / "empty");
    OfflineSpeakerDiarizer empty(dir / "empty", nullptr, [](const auto&, const auto&) { return nullptr; });
    empty.catalog().setEntries(emptyEntries);
    try {
        empty.diarize({1.0f}).get();
        ADD_FAILURE();
    } catch (const OfflineSpeakerDiarizer::DiarizerError& e) {
        EXPECT_EQ(std::string(e.what()), "diarizer models were not prepared");
    }
}

// Two alternating synthetic voices (different pitch and timbre) with a short overlap, as a WAV
// file, through the whole path: file reading, windows, both networks, clustering and turns.
TEST(OfflineSpeakerDiarizer, DiarizesATwoVoiceRecordingEndToEnd)
{
    test::TempDir dir;
    const auto entries = installTestModels(dir / "models");
    const int rate = 16000, seconds = 24;
    const auto audio = twoVoices(seconds);
    const auto wav = dir / "system.wav";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, audio.data(), sf_count_t(audio.size()));
    sf_close(file);

    OfflineSpeakerDiarizer diarizer(dir / "models");
    diarizer.catalog().setEntries(entries);
    const auto output = diarizer.diarizeFile(wav).get();
    ASSERT_FALSE(output.turns.empty());
    std::set<std::string> ids;
    for (size_t i = 0; i < output.turns.size(); ++i) {
        const auto& turn = output.turns[i];
        EXPECT_GE(turn.start, 0.0);
        EXPECT_LE(turn.end, double(seconds));
        EXPECT_LT(turn.start, turn.end);
        if (i > 0) {
            EXPECT_LE(output.turns[i - 1].start, turn.start);
        }
        ids.insert(turn.id);
    }
    for (const auto& [id, print] : output.prints) {
        EXPECT_TRUE(ids.contains(id)) << id;
        EXPECT_EQ(print.space, VoiceSpace::emb256);
        ASSERT_EQ(print.vector.size(), 32u); // the test network's width
        double norm = 0;
        for (float v : print.vector)
            norm += double(v) * v;
        EXPECT_NEAR(norm, 1.0, 1e-4);
    }
    EXPECT_FALSE(output.prints.empty());
    // The in-memory path gives the same answer as the file.
    const auto again = diarizer.diarize(audio).get();
    EXPECT_EQ(again.turns, output.turns);
    // Labels for the track: "them" alone for one voice, "them-1", "them-2"… for several.
    const auto labelled = SpeakerAttribution::labelTurns(output.turns, "them");
    for (const auto& t : labelled)
        EXPECT_TRUE(ids.size() == 1 ? t.label == "them" : t.label.rfind("them-", 0) == 0) << t.label;
}

// Windows go to threads in blocks whose sizes follow the thread count; no window's result may
// depend on its block or thread: the turns and every chunk's embedding are the same, bit for bit,
// on 1, 3 and 8 threads. The recording has a long silence, so some blocks skip their trunks, and
// the first and last speaking windows of a block are not always its ends.
TEST(SpeakerDiarization, TheResultDoesNotDependOnTheThreadCount)
{
    const auto audio = twoVoices(60, 10, 30);
    std::optional<SpeakerDiarizationResult> first;
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        SpeakerDiarizationConfiguration configuration;
        configuration.threads = threads;
        SpeakerDiarization diarization(inference::SpeakerSegmentation(quietSegmentationWeights()),
            inference::SpeakerEmbedding::load(diarizerData("diar-emb.onnx")), configuration);
        auto result = diarization.process(audio);
        ASSERT_TRUE(result.chunkEmbeddings);
        ASSERT_FALSE(result.segments.empty());
        // The fixture holds what the test needs: speech, and windows that are silent throughout.
        // (only a window inside the 10-40 s silence could have a speaker starting at 15-30.5 s).
        for (const auto& chunk : *result.chunkEmbeddings)
            EXPECT_FALSE(chunk.start >= 15 && chunk.start <= 30.5) << chunk.start;
        EXPECT_GT(result.chunkEmbeddings->size(), 10u);
        if (!first) {
            first = std::move(result);
            continue;
        }
        EXPECT_EQ(result.segments, first->segments);
        ASSERT_EQ(result.chunkEmbeddings->size(), first->chunkEmbeddings->size());
        for (size_t i = 0; i < result.chunkEmbeddings->size(); ++i) {
            const auto& got = (*result.chunkEmbeddings)[i];
            const auto& want = (*first->chunkEmbeddings)[i];
            EXPECT_EQ(got.speaker, want.speaker) << i;
            EXPECT_EQ(got.start, want.start) << i;
            EXPECT_EQ(got.end, want.end) << i;
            EXPECT_EQ(got.embedding, want.embedding) << i;
        }
    }
}

} // namespace
