#include "transcription/SpeakerDiarization.h"

#include "transcription/SpeakerClustering.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <numeric>
#include <time.h>

namespace vellumo {

namespace {

// Local speakers of each of the seven classes: none, each alone, each pair.
constexpr std::array<std::array<uint8_t, 3>, 7> kPowerset{{
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
}};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

SpeakerDiarization::FrameGrid gridOf(const inference::SpeakerSegmentationWeights& w)
{
    // Step and receptive field of the conv/pool stack, in samples.
    struct Layer {
        int64_t kernel, stride;
    };
    std::vector<Layer> layers{{w.sinc.kernel, w.sinc.stride}, {w.pool, w.pool}};
    for (const auto& c : w.convs) {
        layers.push_back({c.kernel, c.stride});
        layers.push_back({w.pool, w.pool});
    }
    int64_t step = 1, field = 1;
    for (const auto& l : layers)
        step *= l.stride;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        field = (field - 1) * it->stride + it->kernel;
    SpeakerDiarization::FrameGrid grid;
    grid.step = static_cast<double>(step) / SpeakerDiarization::kSampleRate;
    grid.duration = static_cast<double>(field) / SpeakerDiarization::kSampleRate;
    return grid;
}

double cpuSecondsOf(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double threadCpuSeconds()
{
    return cpuSecondsOf(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuSeconds()
{
    return cpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID);
}

double cosineOf(const std::vector<float>& a, const std::vector<double>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += double(a[i]) * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

} // namespace

SpeakerDiarization::SpeakerDiarization(inference::SpeakerSegmentation segmentation,
    inference::SpeakerEmbedding embedding, SpeakerDiarizationConfiguration configuration)
    : segmentation_(std::move(segmentation)),
      embedding_(std::move(embedding)),
      configuration_(configuration),
      grid_(gridOf(segmentation_.weights())),
      pool_(configuration.threads > 0 ? configuration.threads : inference::ThreadPool::availableCores())
{
    grid_.perWindow = segmentation_.frames(kWindow);
}

std::vector<std::pair<int64_t, int64_t>> SpeakerDiarization::shrinkingBlocks(const std::vector<int64_t>& costs,
    int threads, int64_t smallest)
{
    std::vector<std::pair<int64_t, int64_t>> blocks;
    int64_t remaining = std::accumulate(costs.begin(), costs.end(), int64_t{0});
    const int64_t count = static_cast<int64_t>(costs.size());
    const int64_t parts = 2 * std::max(1, threads);
    smallest = std::max<int64_t>(1, smallest);
    for (int64_t first = 0; first < count;) {
        const int64_t wanted = std::clamp<int64_t>((remaining + parts - 1) / parts, smallest, kLargestBlock);
        int64_t end = first, cost = 0;
        while (end < count && end - first < kLargestBlock && (cost < wanted || costs[static_cast<size_t>(end)] == 0))
            cost += costs[static_cast<size_t>(end++)];
        blocks.emplace_back(first, end - first);
        remaining -= cost;
        first = end;
    }
    return blocks;
}

int64_t SpeakerDiarization::windowCount(int64_t samples)
{
    if (samples <= 0)
        return 0;
    if (samples < kWindow)
        return 1;
    const int64_t whole = 1 + (samples - kWindow) / kStep;
    return whole + ((samples - kWindow) % kStep > 0 ? 1 : 0);
}

std::vector<uint8_t> SpeakerDiarization::activeSpeakers(const float* logProbabilities, int64_t frames)
{
    std::vector<uint8_t> out(static_cast<size_t>(frames * kLocalSpeakers));
    for (int64_t f = 0; f < frames; ++f) {
        const float* row = logProbabilities + f * 7;
        const auto best = std::max_element(row, row + 7) - row;
        for (int64_t s = 0; s < kLocalSpeakers; ++s)
            out[static_cast<size_t>(f * kLocalSpeakers + s)] = kPowerset[static_cast<size_t>(best)][static_cast<size_t>(s)];
    }
    return out;
}

std::vector<SpeakerDiarizationResult::Segment> SpeakerDiarization::turns(const std::vector<uint8_t>& activity,
    const std::vector<int>& clusters, int64_t windows, const FrameGrid& grid, double duration,
    std::vector<std::string>* labelOfCluster)
{
    std::vector<SpeakerDiarizationResult::Segment> out;
    if (windows <= 0 || grid.perWindow <= 0)
        return out;
    const double windowSeconds = static_cast<double>(kWindow) / kSampleRate, stepSeconds = static_cast<double>(kStep) / kSampleRate;
    auto startFrame = [&](int64_t c) { return static_cast<int64_t>(std::nearbyint(static_cast<double>(c) * stepSeconds / grid.step)); };
    // The frame nearest the end of the last window (frame f covers f·step … f·step + duration).
    const int64_t frames =
        static_cast<int64_t>(std::nearbyint((windowSeconds + static_cast<double>(windows - 1) * stepSeconds) / grid.step)) + 1;
    const int64_t per = grid.perWindow;
    std::vector<double> activeSum(static_cast<size_t>(frames), 0.0), covered(static_cast<size_t>(frames), 0.0);
    int k = 0;
    for (int c : clusters)
        k = std::max(k, c + 1);
    for (int64_t c = 0; c < windows; ++c) {
        const int64_t s0 = startFrame(c);
        for (int64_t f = 0; f < per && s0 + f < frames; ++f) {
            const uint8_t* a = activity.data() + (c * per + f) * kLocalSpeakers;
            activeSum[static_cast<size_t>(s0 + f)] += a[0] + a[1] + a[2];
            covered[static_cast<size_t>(s0 + f)] += 1;
        }
    }
    std::vector<int> count(static_cast<size_t>(frames));
    int most = 0;
    for (int64_t t = 0; t < frames; ++t) {
        const double mean = activeSum[static_cast<size_t>(t)] / std::max(covered[static_cast<size_t>(t)], 1e-12);
        count[static_cast<size_t>(t)] = static_cast<int>(std::nearbyint(mean));
        most = std::max(most, count[static_cast<size_t>(t)]);
    }
    if (most == 0)
        return out;
    // Columns beyond the clusters (more speakers at once than clusters) stay silent but may be chosen.
    const int columns = std::max(k, most);
    std::vector<double> score(static_cast<size_t>(frames * columns), 0.0);
    for (int64_t c = 0; c < windows; ++c) {
        const int64_t s0 = startFrame(c);
        for (int cluster = 0; cluster < k; ++cluster) {
            std::array<bool, kLocalSpeakers> mine{};
            bool any = false;
            for (int64_t s = 0; s < kLocalSpeakers; ++s) {
                mine[static_cast<size_t>(s)] = clusters[static_cast<size_t>(c * kLocalSpeakers + s)] == cluster;
                any = any || mine[static_cast<size_t>(s)];
            }
            if (!any)
                continue;
            for (int64_t f = 0; f < per && s0 + f < frames; ++f) {
                const uint8_t* a = activity.data() + (c * per + f) * kLocalSpeakers;
                uint8_t best = 0;
                for (int64_t s = 0; s < kLocalSpeakers; ++s)
                    if (mine[static_cast<size_t>(s)])
                        best = std::max(best, a[s]);
                score[static_cast<size_t>((s0 + f) * columns + cluster)] += best;
            }
        }
    }
    std::vector<uint8_t> speaking(static_cast<size_t>(frames * columns), 0);
    std::vector<int> order(static_cast<size_t>(columns));
    for (int64_t t = 0; t < frames; ++t) {
        std::iota(order.begin(), order.end(), 0);
        const double* row = score.data() + t * columns;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return row[a] > row[b]; });
        for (int j = 0; j < std::min(count[static_cast<size_t>(t)], columns); ++j)
            speaking[static_cast<size_t>(t * columns + order[static_cast<size_t>(j)])] = 1;
    }
    auto middle = [&](int64_t f) { return static_cast<double>(f) * grid.step + grid.duration / 2; };
    struct Raw {
        int column;
        double start, end;
    };
    std::vector<Raw> raw;
    for (int col = 0; col < columns; ++col) {
        int64_t runStart = -1;
        for (int64_t t = 0; t <= frames; ++t) {
            const bool on = t < frames && speaking[static_cast<size_t>(t * columns + col)];
            if (on && runStart < 0)
                runStart = t;
            if (!on && runStart >= 0) {
                const double start = std::clamp(middle(runStart), 0.0, duration);
                const double end = std::clamp(t < frames ? middle(t) : middle(frames - 1), 0.0, duration);
                if (end > start)
                    raw.push_back({col, start, end});
                runStart = -1;
            }
        }
    }
    // Labels follow the clusters' names as text ("0", "1", "10", "2", …), like the reference pipeline.
    std::vector<int> present;
    for (const auto& r : raw)
        if (std::find(present.begin(), present.end(), r.column) == present.end())
            present.push_back(r.column);
    std::sort(present.begin(), present.end(), [](int a, int b) { return std::to_string(a) < std::to_string(b); });
    std::map<int, std::string> label;
    for (size_t i = 0; i < present.size(); ++i)
        label[present[i]] = fmt::format("SPEAKER_{:02d}", i);
    if (labelOfCluster) {
        labelOfCluster->assign(static_cast<size_t>(columns), std::string());
        for (const auto& [col, name] : label)
            (*labelOfCluster)[static_cast<size_t>(col)] = name;
    }
    std::stable_sort(raw.begin(), raw.end(), [&](const Raw& a, const Raw& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return label[a.column] < label[b.column];
    });
    for (const auto& r : raw)
        out.push_back({label[r.column], static_cast<float>(r.start), static_cast<float>(r.end)});
    return out;
}

SpeakerDiarizationResult SpeakerDiarization::process(const std::vector<float>& samples)
{
    std::lock_guard lock(mutex_);
    SpeakerDiarizationResult result;
    const int64_t total = static_cast<int64_t>(samples.size());
    const int64_t windows = windowCount(total);
    if (windows == 0 || grid_.perWindow <= 0) {
        if (configuration_.exposeChunkEmbeddings)
            result.chunkEmbeddings.emplace();
        return result;
    }
    const int64_t per = grid_.perWindow;

    // Consecutive windows go to one thread together as a block, taken by whichever thread is free
    // next. The recurrent layers step through a block's windows at once, and the filter bank of a
    // block's span serves all its overlapping windows. Blocks shrink towards the end of a stage so
    // the threads finish together; each window's result does not depend on its block.
    const int threads = pool_.threads();
    using Blocks = std::vector<std::pair<int64_t, int64_t>>; // (first window, windows)
    // Buffers a thread keeps from block to block, so each block does not fault in fresh pages.
    struct ThreadScratch {
        std::vector<float> buffer, features, feats, mask;
        inference::SpeakerSegmentationWorkspace segmentation;
        inference::SpeakerEmbeddingWorkspace embedding;
        inference::SpeakerEmbeddingTrunk trunk;
    };
    // Runs `work` on every block; returns the processor seconds of the thread that spent the most.
    auto eachBlock = [&](const Blocks& list, const std::function<void(int64_t, int64_t, ThreadScratch&)>& work) {
        std::atomic<size_t> next{0};
        std::mutex busiestMutex;
        double busiest = 0;
        pool_.parallelFor(threads, [&](int64_t, int64_t) {
            const double cpu0 = threadCpuSeconds();
            ThreadScratch scratch;
            for (size_t k = next++; k < list.size(); k = next++)
                work(list[k].first, list[k].second, scratch);
            const double spent = threadCpuSeconds() - cpu0;
            std::lock_guard lock(busiestMutex);
            busiest = std::max(busiest, spent);
        });
        return busiest;
    };
    // Samples from the start of window `first` to the end of window first + count - 1, zero past the end.
    auto spanSamples = [&](int64_t first, int64_t count, std::vector<float>& buffer) {
        buffer.assign(static_cast<size_t>((count - 1) * kStep + kWindow), 0.0f);
        const int64_t begin = first * kStep, end = std::min(total, begin + static_cast<int64_t>(buffer.size()));
        std::copy(samples.begin() + begin, samples.begin() + end, buffer.begin());
    };

    auto started = std::chrono::steady_clock::now();
    double cpuStarted = processCpuSeconds();
    std::vector<uint8_t> activity(static_cast<size_t>(windows * per * kLocalSpeakers));
    // Every window costs the same here; blocks of at least a few keep the recurrent products wide.
    const Blocks segmentationBlocks = shrinkingBlocks(std::vector<int64_t>(static_cast<size_t>(windows), 1), threads, 4);
    result.timings.segmentationBusiest = eachBlock(segmentationBlocks, [&](int64_t first, int64_t count, ThreadScratch& scratch) {
        // The block's span straight from the recording unless it runs past the end.
        const float* span = samples.data() + first * kStep;
        if ((first + count - 1) * kStep + kWindow > total) {
            spanSamples(first, count, scratch.buffer);
            span = scratch.buffer.data();
        }
        const auto logProbabilities = segmentation_.runOverlapping(span, count, kWindow, kStep, scratch.segmentation);
        for (int64_t c = first; c < first + count; ++c) {
            const auto active = activeSpeakers(logProbabilities.data() + (c - first) * per * 7, per);
            std::copy(active.begin(), active.end(), activity.begin() + c * per * kLocalSpeakers);
        }
    });
    result.timings.segmentation = secondsSince(started);
    result.timings.segmentationCpu = processCpuSeconds() - cpuStarted;

    // One trunk per window, pooled once per active local speaker over its solo frames (or all its
    // frames when it has fewer than three alone).
    started = std::chrono::steady_clock::now();
    cpuStarted = processCpuSeconds();
    std::vector<std::vector<float>> embeddings(static_cast<size_t>(windows * kLocalSpeakers));
    std::vector<int64_t> soloFrames(static_cast<size_t>(windows * kLocalSpeakers), 0);
    std::vector<int64_t> activeFrames(static_cast<size_t>(windows * kLocalSpeakers), 0);
    for (int64_t c = 0; c < windows; ++c) {
        for (int64_t f = 0; f < per; ++f) {
            const uint8_t* a = activity.data() + (c * per + f) * kLocalSpeakers;
            const int together = a[0] + a[1] + a[2];
            for (int64_t s = 0; s < kLocalSpeakers; ++s) {
                activeFrames[static_cast<size_t>(c * kLocalSpeakers + s)] += a[s];
                soloFrames[static_cast<size_t>(c * kLocalSpeakers + s)] += a[s] && together == 1;
            }
        }
    }
    static_assert(kStep % inference::Fbank::kFrameShift == 0, "windows start on the filter bank's frame grid");
    const int64_t featureFrames = inference::Fbank::frames(kWindow);
    const int64_t framesPerStep = kStep / inference::Fbank::kFrameShift;
    auto spoken = [&](int64_t c) {
        const size_t i = static_cast<size_t>(c * kLocalSpeakers);
        return activeFrames[i] + activeFrames[i + 1] + activeFrames[i + 2] > 0;
    };
    // Here a window's cost is its trunk, which silent windows skip: blocks are cut by the windows
    // that speak, so a block of silence and speech weighs what its speech does.
    std::vector<int64_t> trunks(static_cast<size_t>(windows));
    for (int64_t c = 0; c < windows; ++c) {
        trunks[static_cast<size_t>(c)] = spoken(c) ? 1 : 0;
        result.timings.trunks += trunks[static_cast<size_t>(c)];
        for (int64_t s = 0; s < kLocalSpeakers; ++s)
            result.timings.embeddings += activeFrames[static_cast<size_t>(c * kLocalSpeakers + s)] > 0 ? 1 : 0;
    }
    result.timings.embeddingBusiest = eachBlock(shrinkingBlocks(trunks, threads, 1), [&](int64_t first, int64_t count, ThreadScratch& scratch) {
        // The filter bank runs over the span of the block's speaking windows only.
        while (count > 0 && !spoken(first)) {
            ++first;
            --count;
        }
        while (count > 0 && !spoken(first + count - 1))
            --count;
        if (count == 0)
            return;
        std::vector<float>& buffer = scratch.buffer;
        spanSamples(first, count, buffer);
        auto& spanFeatures = scratch.features;
        fbank_.compute(buffer.data(), static_cast<int64_t>(buffer.size()), false, spanFeatures);
        auto& feats = scratch.feats;
        feats.resize(static_cast<size_t>(featureFrames * inference::Fbank::kBins));
        auto& mask = scratch.mask;
        mask.resize(static_cast<size_t>(per));
        auto& trunk = scratch.trunk;
        for (int64_t c = first; c < first + count; ++c) {
            if (!spoken(c))
                continue;
            const auto from = spanFeatures.begin() + (c - first) * framesPerStep * inference::Fbank::kBins;
            std::copy(from, from + static_cast<std::ptrdiff_t>(feats.size()), feats.begin());
            inference::Fbank::subtractMeans(feats.data(), featureFrames);
            embedding_.trunk(feats.data(), featureFrames, scratch.embedding, trunk);
            for (int64_t s = 0; s < kLocalSpeakers; ++s) {
                if (activeFrames[static_cast<size_t>(c * kLocalSpeakers + s)] == 0)
                    continue;
                const bool clean = soloFrames[static_cast<size_t>(c * kLocalSpeakers + s)] > 2;
                for (int64_t f = 0; f < per; ++f) {
                    const uint8_t* a = activity.data() + (c * per + f) * kLocalSpeakers;
                    mask[static_cast<size_t>(f)] = a[s] && (!clean || a[0] + a[1] + a[2] == 1) ? 1.0f : 0.0f;
                }
                embeddings[static_cast<size_t>(c * kLocalSpeakers + s)] = embedding_.embedMasked(trunk, mask.data(), per);
            }
        }
    });
    result.timings.embedding = secondsSince(started);
    result.timings.embeddingCpu = processCpuSeconds() - cpuStarted;

    started = std::chrono::steady_clock::now();
    cpuStarted = processCpuSeconds();
    // Embeddings with enough solo speech (a fifth of the window) decide the clusters.
    const int64_t reliable = static_cast<int64_t>(std::ceil(0.2 * static_cast<double>(per)));
    std::vector<int64_t> train, active;
    for (int64_t i = 0; i < windows * kLocalSpeakers; ++i) {
        if (activeFrames[static_cast<size_t>(i)] == 0)
            continue;
        active.push_back(i);
        if (soloFrames[static_cast<size_t>(i)] >= reliable)
            train.push_back(i);
    }
    std::vector<int> clusters(static_cast<size_t>(windows * kLocalSpeakers), -2);
    if (!active.empty()) {
        std::vector<int> labels;
        const auto& basis = train.empty() ? active : train;
        if (train.size() >= 2) {
            std::vector<std::vector<float>> points;
            for (int64_t i : train)
                points.push_back(embeddings[static_cast<size_t>(i)]);
            labels = SpeakerClustering::agglomerative(points, configuration_.clusteringThreshold,
                configuration_.minClusterSize, &pool_);
        } else {
            labels.assign(basis.size(), 0);
        }
        const int k = *std::max_element(labels.begin(), labels.end()) + 1;
        const size_t dim = static_cast<size_t>(embedding_.dimension());
        std::vector<std::vector<double>> centroids(static_cast<size_t>(k), std::vector<double>(dim, 0.0));
        for (size_t j = 0; j < basis.size(); ++j) {
            const auto& e = embeddings[static_cast<size_t>(basis[j])];
            double norm = 0;
            for (float v : e)
                norm += double(v) * v;
            norm = norm > 0 ? std::sqrt(norm) : 1.0;
            for (size_t d = 0; d < dim; ++d)
                centroids[static_cast<size_t>(labels[j])][d] += e[d] / norm;
        }
        for (int64_t i : active) {
            const auto& e = embeddings[static_cast<size_t>(i)];
            int best = 0;
            double bestScore = -2;
            for (int c = 0; c < k; ++c) {
                const double score = cosineOf(e, centroids[static_cast<size_t>(c)]);
                if (score > bestScore) {
                    bestScore = score;
                    best = c;
                }
            }
            clusters[static_cast<size_t>(i)] = best;
        }
    }
    const double duration = static_cast<double>(total) / kSampleRate;
    std::vector<std::string> labelOf;
    result.segments = turns(activity, clusters, windows, grid_, duration, &labelOf);
    if (configuration_.exposeChunkEmbeddings) {
        result.chunkEmbeddings.emplace();
        for (int64_t i : active) {
            const int cluster = clusters[static_cast<size_t>(i)];
            if (cluster < 0 || static_cast<size_t>(cluster) >= labelOf.size() || labelOf[static_cast<size_t>(cluster)].empty())
                continue;
            const int64_t c = i / kLocalSpeakers, s = i % kLocalSpeakers;
            int64_t first = -1, last = -1;
            for (int64_t f = 0; f < per; ++f)
                if (activity[static_cast<size_t>((c * per + f) * kLocalSpeakers + s)]) {
                    if (first < 0)
                        first = f;
                    last = f;
                }
            const double offset = static_cast<double>(c * kStep) / kSampleRate;
            SpeakerDiarizationResult::ChunkEmbedding chunk;
            chunk.speaker = labelOf[static_cast<size_t>(cluster)];
            chunk.start = std::clamp(offset + static_cast<double>(first) * grid_.step + grid_.duration / 2, 0.0, duration);
            chunk.end = std::clamp(offset + static_cast<double>(last + 1) * grid_.step + grid_.duration / 2, 0.0, duration);
            chunk.embedding = embeddings[static_cast<size_t>(i)];
            result.chunkEmbeddings->push_back(std::move(chunk));
        }
    }
    result.timings.clustering = secondsSince(started);
    result.timings.clusteringCpu = processCpuSeconds() - cpuStarted;
    return result;
}

} // namespace vellumo
