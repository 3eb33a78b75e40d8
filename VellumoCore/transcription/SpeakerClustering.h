#pragma once

#include "inference/runtime/ThreadPool.h"

#include <cstdint>
#include <vector>

namespace vellumo {

// Agglomerative clustering of speaker embeddings: centroid linkage on unit vectors, cut where
// merges grow past a distance, small clusters folded into the nearest large one.
struct SpeakerClustering {
    struct Merge {
        int64_t left = 0, right = 0; // node ids: leaves 0…n-1, merge i is node n+i
        double height = 0;
        int64_t size = 0;
    };

    // The merge tree of centroid linkage (Euclidean distance between the means of the members),
    // merging the closest pair each time. With a pool, the distance scans are shared out over its
    // threads; the merges are the same for any number of threads.
    static std::vector<Merge> centroidLinkage(const std::vector<std::vector<double>>& points,
        inference::ThreadPool* pool = nullptr);
    // Flat clusters of a merge tree: the largest subtrees whose highest merge (anywhere inside
    // them, so inversions count) is at most `threshold`. Labels 0…k-1 in order of first member.
    static std::vector<int> cut(const std::vector<Merge>& merges, int64_t leaves, double threshold);
    // The whole rule: embeddings scaled to unit length, linkage, cut, then every cluster smaller
    // than min(minClusterSize, max(1, round(n / 10))) joins the large cluster whose mean is
    // nearest in cosine distance; with no large cluster everything is one cluster.
    static std::vector<int> agglomerative(const std::vector<std::vector<float>>& embeddings, double threshold,
        int64_t minClusterSize, inference::ThreadPool* pool = nullptr);
};

} // namespace vellumo
