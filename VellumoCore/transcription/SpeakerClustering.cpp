#include "transcription/SpeakerClustering.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace vellumo {

namespace {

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

std::vector<SpeakerClustering::Merge> SpeakerClustering::centroidLinkage(const std::vector<std::vector<double>>& points,
    inference::ThreadPool* pool)
{
    const int64_t n = static_cast<int64_t>(points.size());
    std::vector<Merge> merges;
    if (n < 2)
        return merges;
    const size_t dim = points[0].size();
    // Slots 0…n-1 hold the live clusters (a merge reuses the lower slot); each slot knows its
    // nearest live neighbour so a merge only rescans the slots that pointed at the pair. Ties go to
    // the lower slot everywhere, and the work shared out over the pool is combined in slot order,
    // so the merges do not depend on how many threads there are.
    std::vector<double> centroid(static_cast<size_t>(n) * dim);
    for (int64_t i = 0; i < n; ++i)
        std::copy(points[static_cast<size_t>(i)].begin(), points[static_cast<size_t>(i)].end(),
            centroid.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(i) * dim));
    auto at = [&](int64_t i) { return centroid.data() + static_cast<size_t>(i) * dim; };
    auto distance = [&](int64_t i, int64_t j) {
        const double* a = at(i);
        const double* b = at(j);
        double sum = 0;
        for (size_t k = 0; k < dim; ++k) {
            const double d = a[k] - b[k];
            sum += d * d;
        }
        return std::sqrt(sum);
    };
    std::vector<int64_t> size(static_cast<size_t>(n), 1), node(static_cast<size_t>(n));
    std::vector<int64_t> live(static_cast<size_t>(n)); // live slots, ascending
    std::vector<int64_t> nearest(static_cast<size_t>(n), -1);
    std::vector<double> nearestDistance(static_cast<size_t>(n), std::numeric_limits<double>::infinity());
    for (int64_t i = 0; i < n; ++i)
        node[static_cast<size_t>(i)] = live[static_cast<size_t>(i)] = i;

    // Below this many distance terms a step is not worth waking the pool for.
    constexpr int64_t kSharedWork = 1 << 15;
    const bool shared = pool && pool->threads() > 1;
    auto share = [&](int64_t count, int64_t work, const std::function<void(int64_t, int64_t)>& body) {
        if (shared && work >= kSharedWork)
            pool->parallelFor(count, body);
        else
            body(0, count);
    };
    struct Nearest {
        int64_t slot = -1;
        double distance = std::numeric_limits<double>::infinity();
    };
    // The nearest of live[begin, end) to slot i (the first of equals).
    auto nearestAmong = [&](int64_t i, int64_t begin, int64_t end) {
        Nearest best;
        for (int64_t p = begin; p < end; ++p) {
            const int64_t j = live[static_cast<size_t>(p)];
            if (j == i)
                continue;
            const double d = distance(i, j);
            if (d < best.distance)
                best = {j, d};
        }
        return best;
    };
    auto rescan = [&](int64_t i) {
        const Nearest best = nearestAmong(i, 0, static_cast<int64_t>(live.size()));
        nearest[static_cast<size_t>(i)] = best.slot;
        nearestDistance[static_cast<size_t>(i)] = best.distance;
    };
    // The same spread over the pool: each part's first nearest, then the first of those.
    std::vector<Nearest> parts;
    auto rescanShared = [&](int64_t i) {
        const int64_t count = static_cast<int64_t>(live.size());
        if (!shared || count * static_cast<int64_t>(dim) < kSharedWork) {
            rescan(i);
            return;
        }
        const int64_t part = (count + 4 * pool->threads() - 1) / (4 * pool->threads());
        parts.assign(static_cast<size_t>((count + part - 1) / part), Nearest{});
        pool->parallelFor(count, part, [&](int64_t begin, int64_t end) {
            parts[static_cast<size_t>(begin / part)] = nearestAmong(i, begin, end);
        });
        Nearest best;
        for (const Nearest& p : parts)
            if (p.distance < best.distance)
                best = p;
        nearest[static_cast<size_t>(i)] = best.slot;
        nearestDistance[static_cast<size_t>(i)] = best.distance;
    };

    share(n, n * n * static_cast<int64_t>(dim), [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            rescan(i);
    });
    for (int64_t step = 0; step + 1 < n; ++step) {
        int64_t a = -1;
        for (int64_t i : live)
            if (a < 0 || nearestDistance[static_cast<size_t>(i)] < nearestDistance[static_cast<size_t>(a)])
                a = i;
        int64_t b = nearest[static_cast<size_t>(a)];
        const double height = nearestDistance[static_cast<size_t>(a)];
        if (b < a)
            std::swap(a, b);
        merges.push_back({std::min(node[static_cast<size_t>(a)], node[static_cast<size_t>(b)]),
            std::max(node[static_cast<size_t>(a)], node[static_cast<size_t>(b)]), height,
            size[static_cast<size_t>(a)] + size[static_cast<size_t>(b)]});
        const double wa = static_cast<double>(size[static_cast<size_t>(a)]), wb = static_cast<double>(size[static_cast<size_t>(b)]);
        double* ca = at(a);
        const double* cb = at(b);
        for (size_t d = 0; d < dim; ++d)
            ca[d] = (wa * ca[d] + wb * cb[d]) / (wa + wb);
        size[static_cast<size_t>(a)] += size[static_cast<size_t>(b)];
        node[static_cast<size_t>(a)] = n + step;
        live.erase(std::lower_bound(live.begin(), live.end(), b));
        const int64_t count = static_cast<int64_t>(live.size());
        share(count, count * static_cast<int64_t>(dim), [&](int64_t begin, int64_t end) {
            for (int64_t p = begin; p < end; ++p) {
                const int64_t k = live[static_cast<size_t>(p)];
                if (k == a)
                    continue;
                if (nearest[static_cast<size_t>(k)] == a || nearest[static_cast<size_t>(k)] == b) {
                    rescan(k);
                } else {
                    const double d = distance(k, a);
                    if (d < nearestDistance[static_cast<size_t>(k)]) {
                        nearestDistance[static_cast<size_t>(k)] = d;
                        nearest[static_cast<size_t>(k)] = a;
                    }
                }
            }
        });
        rescanShared(a);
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
    int64_t minClusterSize, inference::ThreadPool* pool)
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
    auto labels = cut(centroidLinkage(unit, pool), n, threshold);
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
