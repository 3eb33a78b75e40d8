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
    // Slots 0…n-1 hold the live clusters (a merge reuses the lower slot). Each slot knows its
    // nearest live neighbour — the least distance, ties to the lower slot — or, once a merge has
    // taken that neighbour away and nothing nearer turned up, only a lower bound on the distance
    // (the neighbour's old distance: every other cluster is as far as it was). A slot with only a
    // bound is rescanned when its bound is the least of all, i.e. when it could be the next merge;
    // until then any number of merges can leave it stale for one rescan. On well separated points
    // that changes little; on overlapping ones, where most slots point at the one cluster that
    // keeps growing, it saves a full rescan of most slots at every merge.
    // Every distance is computed the same way and the work shared out over the pool is combined in
    // slot order, so the merges do not depend on how many threads there are.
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
    std::vector<char> known(static_cast<size_t>(n), 1); // 0: nearestDistance is only a lower bound
    for (int64_t i = 0; i < n; ++i)
        node[static_cast<size_t>(i)] = live[static_cast<size_t>(i)] = i;

    // The distances from slot i to slots j[0…3]: four sums side by side, each taken in the order
    // distance() takes its one, so every result is the same to the bit (and the four run at once).
    auto distances4 = [&](int64_t i, const int64_t* j, double* out) {
        const double* a = at(i);
        const double *b0 = at(j[0]), *b1 = at(j[1]), *b2 = at(j[2]), *b3 = at(j[3]);
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (size_t k = 0; k < dim; ++k) {
            const double d0 = a[k] - b0[k], d1 = a[k] - b1[k], d2 = a[k] - b2[k], d3 = a[k] - b3[k];
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
            s3 += d3 * d3;
        }
        out[0] = std::sqrt(s0);
        out[1] = std::sqrt(s1);
        out[2] = std::sqrt(s2);
        out[3] = std::sqrt(s3);
    };
    // Calls use(j, distance(i, j)) for the live slots live[begin, end) other than i, in order.
    auto eachDistance = [&](int64_t i, int64_t begin, int64_t end, auto&& use) {
        int64_t j[4];
        double d[4];
        int filled = 0;
        for (int64_t p = begin; p < end; ++p) {
            const int64_t slot = live[static_cast<size_t>(p)];
            if (slot == i)
                continue;
            j[filled++] = slot;
            if (filled == 4) {
                distances4(i, j, d);
                for (int q = 0; q < 4; ++q)
                    use(j[q], d[q]);
                filled = 0;
            }
        }
        for (int q = 0; q < filled; ++q)
            use(j[q], distance(i, j[q]));
    };

    struct Nearest {
        int64_t slot = -1;
        double distance = std::numeric_limits<double>::infinity();
    };
    // Runs body over live[0, count) in parts and returns the first of the parts' nearest (each part
    // returns the first of its equals, so this is the first of all equals). Below this many
    // distance terms a step is not worth waking the pool for.
    constexpr int64_t kSharedWork = 1 << 15;
    const bool shared = pool && pool->threads() > 1;
    std::vector<Nearest> parts;
    auto inParts = [&](int64_t count, int64_t work, const std::function<Nearest(int64_t, int64_t)>& body) {
        if (!shared || work < kSharedWork)
            return body(0, count);
        const int64_t part = (count + 4 * pool->threads() - 1) / (4 * pool->threads());
        parts.assign(static_cast<size_t>((count + part - 1) / part), Nearest{});
        pool->parallelFor(count, part, [&](int64_t begin, int64_t end) {
            parts[static_cast<size_t>(begin / part)] = body(begin, end);
        });
        Nearest best;
        for (const Nearest& p : parts)
            if (p.distance < best.distance)
                best = p;
        return best;
    };
    // The nearest of live[begin, end) to slot i (the first of equals).
    auto nearestAmong = [&](int64_t i, int64_t begin, int64_t end) {
        Nearest best;
        eachDistance(i, begin, end, [&](int64_t j, double d) {
            if (d < best.distance)
                best = {j, d};
        });
        return best;
    };
    auto settle = [&](int64_t i, Nearest best) {
        nearest[static_cast<size_t>(i)] = best.slot;
        nearestDistance[static_cast<size_t>(i)] = best.distance;
        known[static_cast<size_t>(i)] = 1;
    };

    inParts(n, n * n * static_cast<int64_t>(dim), [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            settle(i, nearestAmong(i, 0, n));
        return Nearest{};
    });
    for (int64_t step = 0; step + 1 < n; ++step) {
        // The first slot of least distance; if that distance is only a bound, rescan and look again.
        int64_t a = -1;
        for (;;) {
            a = -1;
            for (int64_t i : live)
                if (a < 0 || nearestDistance[static_cast<size_t>(i)] < nearestDistance[static_cast<size_t>(a)])
                    a = i;
            if (known[static_cast<size_t>(a)])
                break;
            const int64_t count = static_cast<int64_t>(live.size());
            settle(a, inParts(count, count * static_cast<int64_t>(dim),
                          [&](int64_t begin, int64_t end) { return nearestAmong(a, begin, end); }));
        }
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
        // One pass over the live slots: each one's distance to the merged cluster updates what it
        // knows, and their least is the merged cluster's own nearest.
        const int64_t count = static_cast<int64_t>(live.size());
        settle(a, inParts(count, count * static_cast<int64_t>(dim), [&](int64_t begin, int64_t end) {
            Nearest best;
            eachDistance(a, begin, end, [&](int64_t k, double d) {
                if (d < best.distance)
                    best = {k, d};
                const auto s = static_cast<size_t>(k);
                if (d < nearestDistance[s]) {
                    // Nearer than anything k knew of, or than its bound: the merged cluster is k's
                    // nearest (every other cluster is where it was).
                    nearest[s] = a;
                    nearestDistance[s] = d;
                    known[s] = 1;
                } else if (known[s]) {
                    if (nearest[s] == a || nearest[s] == b)
                        known[s] = 0; // its neighbour is gone; the old distance stays as a bound
                    else if (d == nearestDistance[s] && a < nearest[s])
                        nearest[s] = a;
                }
            });
            return best;
        }));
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
