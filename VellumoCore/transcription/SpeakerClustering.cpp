#include "transcription/SpeakerClustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace vellumo {

namespace {

double clusterDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

std::vector<int> firstSeenLabels(const std::vector<int64_t>& raw)
{
    std::map<int64_t, int> relabel;
    std::vector<int> out;
    out.reserve(raw.size());
    for (int64_t r : raw) {
        auto [it, added] = relabel.try_emplace(r, static_cast<int>(relabel.size()));
        out.push_back(it->second);
    }
    return out;
}

} // namespace

std::vector<SpeakerClustering::Merge> SpeakerClustering::centroidLinkage(const std::vector<std::vector<double>>& points)
{
    const int64_t n = static_cast<int64_t>(points.size());
    std::vector<Merge> merges;
    if (n < 2)
        return merges;
    // Slots 0…n-1 hold the live clusters (a merge reuses the lower slot); each slot knows its
    // nearest live neighbour so a merge only rescans the slots that pointed at the pair.
    std::vector<std::vector<double>> centroid = points;
    std::vector<int64_t> size(static_cast<size_t>(n), 1), node(static_cast<size_t>(n));
    std::vector<bool> live(static_cast<size_t>(n), true);
    std::vector<int64_t> nearest(static_cast<size_t>(n), -1);
    std::vector<double> nearestDistance(static_cast<size_t>(n), std::numeric_limits<double>::infinity());
    for (int64_t i = 0; i < n; ++i)
        node[static_cast<size_t>(i)] = i;
    auto rescan = [&](int64_t i) {
        nearest[static_cast<size_t>(i)] = -1;
        nearestDistance[static_cast<size_t>(i)] = std::numeric_limits<double>::infinity();
        for (int64_t j = 0; j < n; ++j) {
            if (j == i || !live[static_cast<size_t>(j)])
                continue;
            const double d = clusterDistance(centroid[static_cast<size_t>(i)], centroid[static_cast<size_t>(j)]);
            if (d < nearestDistance[static_cast<size_t>(i)]) {
                nearestDistance[static_cast<size_t>(i)] = d;
                nearest[static_cast<size_t>(i)] = j;
            }
        }
    };
    for (int64_t i = 0; i < n; ++i)
        rescan(i);
    for (int64_t step = 0; step + 1 < n; ++step) {
        int64_t a = -1;
        for (int64_t i = 0; i < n; ++i)
            if (live[static_cast<size_t>(i)] && (a < 0 || nearestDistance[static_cast<size_t>(i)] < nearestDistance[static_cast<size_t>(a)]))
                a = i;
        int64_t b = nearest[static_cast<size_t>(a)];
        const double height = nearestDistance[static_cast<size_t>(a)];
        if (b < a)
            std::swap(a, b);
        merges.push_back({std::min(node[static_cast<size_t>(a)], node[static_cast<size_t>(b)]),
            std::max(node[static_cast<size_t>(a)], node[static_cast<size_t>(b)]), height,
            size[static_cast<size_t>(a)] + size[static_cast<size_t>(b)]});
        const double wa = static_cast<double>(size[static_cast<size_t>(a)]), wb = static_cast<double>(size[static_cast<size_t>(b)]);
        auto& ca = centroid[static_cast<size_t>(a)];
        const auto& cb = centroid[static_cast<size_t>(b)];
        for (size_t d = 0; d < ca.size(); ++d)
            ca[d] = (wa * ca[d] + wb * cb[d]) / (wa + wb);
        size[static_cast<size_t>(a)] += size[static_cast<size_t>(b)];
        node[static_cast<size_t>(a)] = n + step;
        live[static_cast<size_t>(b)] = false;
        for (int64_t k = 0; k < n; ++k) {
            if (!live[static_cast<size_t>(k)] || k == a)
                continue;
            if (nearest[static_cast<size_t>(k)] == a || nearest[static_cast<size_t>(k)] == b) {
                rescan(k);
            } else {
                const double d = clusterDistance(centroid[static_cast<size_t>(k)], ca);
                if (d < nearestDistance[static_cast<size_t>(k)]) {
                    nearestDistance[static_cast<size_t>(k)] = d;
                    nearest[static_cast<size_t>(k)] = a;
                }
            }
        }
        rescan(a);
    }
    return merges;
}

std::vector<int> SpeakerClustering::cut(const std::vector<Merge>& merges, int64_t leaves, double threshold)
{
    std::vector<int64_t> raw(static_cast<size_t>(leaves));
    for (int64_t i = 0; i < leaves; ++i)
        raw[static_cast<size_t>(i)] = i;
    if (merges.empty())
        return firstSeenLabels(raw);
    const int64_t nodes = leaves + static_cast<int64_t>(merges.size());
    std::vector<double> highest(static_cast<size_t>(nodes), 0.0);
    for (size_t m = 0; m < merges.size(); ++m) {
        const auto& merge = merges[m];
        highest[static_cast<size_t>(leaves) + m] = std::max(
            {merge.height, highest[static_cast<size_t>(merge.left)], highest[static_cast<size_t>(merge.right)]});
    }
    // Walk down from the root; a subtree under the threshold becomes one cluster named after its node.
    std::vector<int64_t> stack{nodes - 1};
    while (!stack.empty()) {
        const int64_t top = stack.back();
        stack.pop_back();
        if (top < leaves)
            continue; // a lone leaf keeps its own id
        const auto& merge = merges[static_cast<size_t>(top - leaves)];
        if (highest[static_cast<size_t>(top)] <= threshold) {
            std::vector<int64_t> members{top};
            while (!members.empty()) {
                const int64_t m = members.back();
                members.pop_back();
                if (m < leaves) {
                    raw[static_cast<size_t>(m)] = top;
                } else {
                    members.push_back(merges[static_cast<size_t>(m - leaves)].left);
                    members.push_back(merges[static_cast<size_t>(m - leaves)].right);
                }
            }
        } else {
            stack.push_back(merge.left);
            stack.push_back(merge.right);
        }
    }
    return firstSeenLabels(raw);
}

std::vector<int> SpeakerClustering::agglomerative(const std::vector<std::vector<float>>& embeddings, double threshold,
    int64_t minClusterSize)
{
    const int64_t n = static_cast<int64_t>(embeddings.size());
    if (n <= 1)
        return std::vector<int>(static_cast<size_t>(n), 0);
    std::vector<std::vector<double>> unit;
    unit.reserve(embeddings.size());
    for (const auto& e : embeddings) {
        double norm = 0;
        for (float v : e)
            norm += double(v) * v;
        norm = std::sqrt(norm);
        std::vector<double> u(e.size());
        for (size_t i = 0; i < e.size(); ++i)
            u[i] = norm > 0 ? e[i] / norm : 0.0;
        unit.push_back(std::move(u));
    }
    auto labels = cut(centroidLinkage(unit), n, threshold);
    const int64_t smallest = std::min<int64_t>(minClusterSize,
        std::max<int64_t>(1, static_cast<int64_t>(std::nearbyint(0.1 * static_cast<double>(n)))));
    const int clusters = *std::max_element(labels.begin(), labels.end()) + 1;
    std::vector<int64_t> counts(static_cast<size_t>(clusters), 0);
    std::vector<std::vector<double>> means(static_cast<size_t>(clusters), std::vector<double>(unit[0].size(), 0.0));
    for (int64_t i = 0; i < n; ++i) {
        const int k = labels[static_cast<size_t>(i)];
        ++counts[static_cast<size_t>(k)];
        for (size_t d = 0; d < unit[0].size(); ++d)
            means[static_cast<size_t>(k)][d] += unit[static_cast<size_t>(i)][d];
    }
    std::vector<int> large;
    for (int k = 0; k < clusters; ++k)
        if (counts[static_cast<size_t>(k)] >= smallest)
            large.push_back(k);
    if (large.empty())
        return std::vector<int>(static_cast<size_t>(n), 0);
    auto cosineDistance = [](const std::vector<double>& a, const std::vector<double>& b) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t d = 0; d < a.size(); ++d) {
            ab += a[d] * b[d];
            aa += a[d] * a[d];
            bb += b[d] * b[d];
        }
        return aa > 0 && bb > 0 ? 1.0 - ab / std::sqrt(aa * bb) : 1.0;
    };
    std::vector<int> target(static_cast<size_t>(clusters));
    for (int k = 0; k < clusters; ++k) {
        target[static_cast<size_t>(k)] = k;
        if (counts[static_cast<size_t>(k)] >= smallest)
            continue;
        double best = std::numeric_limits<double>::infinity();
        for (int l : large) {
            const double d = cosineDistance(means[static_cast<size_t>(l)], means[static_cast<size_t>(k)]);
            if (d < best) {
                best = d;
                target[static_cast<size_t>(k)] = l;
            }
        }
    }
    std::vector<int64_t> merged(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        merged[static_cast<size_t>(i)] = target[static_cast<size_t>(labels[static_cast<size_t>(i)])];
    return firstSeenLabels(merged);
}

} // namespace vellumo
