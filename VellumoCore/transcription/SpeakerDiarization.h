#pragma once

#include "inference/runtime/ThreadPool.h"
#include "inference/speaker/Fbank.h"
#include "inference/speaker/SpeakerEmbedding.h"
#include "inference/speaker/SpeakerSegmentation.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellumo {

// What the diarization engine found in one piece of audio.
struct SpeakerDiarizationResult {
    struct Segment {
        std::string speaker;
        float start = 0, end = 0; // seconds
        bool operator==(const Segment&) const = default;
    };
    // One chunk's voice of one speaker.
    struct ChunkEmbedding {
        std::string speaker;
        double start = 0, end = 0; // the speaker's active span in the chunk, seconds
        std::vector<float> embedding;
        std::vector<double> plda; // empty: this model set has no PLDA projection
    };
    // Wall-clock seconds per stage, the processor seconds all threads spent in it, and the most
    // processor seconds one thread spent in it (with the work spread evenly, cpu / threads).
    struct Timings {
        double segmentation = 0, embedding = 0, clustering = 0;
        double segmentationCpu = 0, embeddingCpu = 0, clusteringCpu = 0;
        double segmentationBusiest = 0, embeddingBusiest = 0;
        // The work behind the embedding stage's time: windows through the trunk (silent ones
        // skip it) and embeddings pooled from them.
        int64_t trunks = 0, embeddings = 0;
    };
    std::vector<Segment> segments;
    std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    Timings timings;
};

struct SpeakerDiarizationConfiguration {
    // Centroid-linkage cut between unit embeddings, and the smallest cluster kept on its own.
    double clusteringThreshold = 0.7045654963945799;
    int64_t minClusterSize = 12;
    bool exposeChunkEmbeddings = true;
    int threads = 0; // 0: every core this process may use
};

// Offline diarization of 16 kHz mono audio: 10-s windows every second through the segmentation
// network (up to three local speakers per window), the speaker count per frame from the
// overlapping windows, one embedding per window and local speaker from its solo frames,
// agglomerative clustering of the reliable embeddings, every local speaker assigned to its
// nearest cluster, and per frame the clusters with the most accumulated activity as turns.
class SpeakerDiarization {
public:
    static constexpr int64_t kSampleRate = 16000;
    static constexpr int64_t kWindow = 160000;
    static constexpr int64_t kStep = 16000;
    static constexpr int64_t kLocalSpeakers = 3;

    SpeakerDiarization(inference::SpeakerSegmentation segmentation, inference::SpeakerEmbedding embedding,
        SpeakerDiarizationConfiguration configuration = {});

    const SpeakerDiarizationConfiguration& configuration() const { return configuration_; }
    const inference::SpeakerEmbedding& embedding() const { return embedding_; }
    // One call at a time; a second caller waits.
    SpeakerDiarizationResult process(const std::vector<float>& samples);

    // Windows for `samples` samples: every whole window, plus a zero-padded last one for a tail.
    static int64_t windowCount(int64_t samples);
    // The windows cut into blocks of consecutive windows by their costs, as (first, count): each
    // block costs about the rest's share of 2·threads blocks, at least `smallest` (when that much
    // is left) and never more than kLargestBlock windows, so blocks shrink towards the end and the
    // threads taking them finish together. A window of no cost joins the block before it.
    static constexpr int64_t kLargestBlock = 16;
    static std::vector<std::pair<int64_t, int64_t>> shrinkingBlocks(const std::vector<int64_t>& costs, int threads,
        int64_t smallest);
    // Active local speakers per frame [frames][3] from log-probabilities [frames][7]: the most
    // likely class's speaker set.
    static std::vector<uint8_t> activeSpeakers(const float* logProbabilities, int64_t frames);

    // Frame grid of the segmentation output.
    struct FrameGrid {
        double step = 0;      // seconds between frames
        double duration = 0;  // seconds each frame covers
        int64_t perWindow = 0;
    };
    // Turns from per-window activity [windows][perWindow][3] and the cluster of each window's
    // local speaker ([windows][3], negative for none): speakers per frame is the rounded mean of
    // active local speakers over the windows covering it, and that many clusters with the most
    // summed activity (lower cluster first on ties) speak. Turns run between frame middles,
    // are clipped to [0, duration], labelled "SPEAKER_nn" in the order of the clusters' decimal
    // names, and come sorted by start.
    static std::vector<SpeakerDiarizationResult::Segment> turns(const std::vector<uint8_t>& activity,
        const std::vector<int>& clusters, int64_t windows, const FrameGrid& grid, double duration,
        std::vector<std::string>* labelOfCluster = nullptr);

private:
    inference::SpeakerSegmentation segmentation_;
    inference::SpeakerEmbedding embedding_;
    inference::Fbank fbank_;
    SpeakerDiarizationConfiguration configuration_;
    FrameGrid grid_;
    std::mutex mutex_;
    inference::ThreadPool pool_;
};

} // namespace vellumo
