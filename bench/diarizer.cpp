// Offline speaker diarization of a long two-speaker recording on random weights with the real
// network sizes (segmentation: 80 band-pass filters, 4×128 bidirectional LSTM; embedding:
// ResNet34 32-64-128-256, 256-d). Reports the real-time factor split into segmentation,
// embedding and clustering, the threads each stage kept busy, and the peak resident memory.
// Beside each stage's time it prints the stage's arithmetic limit: the multiply-adds the stage
// performs as the code computes them (and, for the embedding, as direct sums of the
// convolutions), over the peak rate a core reaches in the same run on single-precision and on
// 8-bit products: the least processor time and wall time the work could take here.
//
// usage: bench_diarizer [seconds=3600] [threads=N] [agreement=1]
//        bench_diarizer clustering=POINTS [spread=0.8] [threads=N]
//        bench_diarizer convolutions=1|avx2
// With convolutions=1 (or =avx2, the vector level held at AVX2) it only times, on the calling thread, one transformed 3×3 convolution of
// each stage of the embedding network on a window's trunk shape, and prints each one's rate of
// product multiply-adds against a core's peak: how far the transforms and the products' memory
// traffic keep the products from the processor's rate; then the convolutions computed directly
// (the stem, the strided ones and the shortcuts) and one whole trunk, against the sum of its
// convolutions timed one by one.
// With agreement=1 it only embeds the first window with every vector kernel family this processor
// runs and prints how far each is from the plain single-precision loops.
// With clustering=POINTS it only clusters POINTS 256-d vectors around two speakers whose spread
// (per dimension, against centres of unit spread) makes them overlap: the linkage's hard case,
// where most clusters keep losing their nearest neighbour to merges. It prints the time and a
// digest of the merge tree, so two builds can be checked to give the same tree.
#include "BenchClock.h"
#include "BenchPeakRate.h"
#include "RandomSpeakerEmbedding.h"
#include "RandomSpeakerSegmentation.h"
#include "inference/kernels/products/AffineTileProducts.h"
#include "inference/runtime/VectorLevel.h"
#include "transcription/SpeakerClustering.h"
#include "transcription/SpeakerDiarization.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace vellumo;
using namespace vellumo::inference;
using vellumo::bench::segmentationWeights;

namespace {

std::vector<float> randomValues(std::mt19937& rng, size_t n, double scale)
{
    std::normal_distribution<float> normal(0.0f, static_cast<float>(scale));
    std::vector<float> v(n);
    for (auto& x : v)
        x = normal(rng);
    return v;
}

// Two voices taking turns of a few seconds, with short overlaps and pauses.
std::vector<float> meeting(int64_t seconds, std::mt19937& rng)
{
    const int64_t rate = 16000;
    std::vector<float> audio(size_t(seconds * rate));
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::uniform_real_distribution<double> length(2.0, 8.0);
    double t0 = 0;
    int voice = 0;
    while (t0 < double(seconds)) {
        const double t1 = std::min(double(seconds), t0 + length(rng));
        for (int64_t n = int64_t(t0 * rate); n < int64_t(t1 * rate); ++n) {
            const double t = double(n) / rate;
            audio[size_t(n)] += float(voice == 0
                    ? 0.3 * std::sin(2 * M_PI * 140 * t) + 0.15 * std::sin(2 * M_PI * 420 * t) * std::sin(2 * M_PI * 3 * t)
                    : 0.25 * std::sin(2 * M_PI * 260 * t) + 0.2 * std::sin(2 * M_PI * 1800 * t) * std::sin(2 * M_PI * 5 * t));
        }
        if (t1 >= double(seconds))
            break;
        t0 = t1 - 0.3; // a little overlap at each change
        voice = 1 - voice;
    }
    for (auto& x : audio)
        x += noise(rng);
    return audio;
}

// Multiply-adds of the segmentation network over `windows` windows as the diarizer runs it:
// blocks of consecutive windows share the filter bank's outputs of the samples they share.
double segmentationMultiplyAdds(const SpeakerSegmentationWeights& w, int64_t windows, int threads)
{
    const int64_t count = SpeakerDiarization::kWindow, hop = SpeakerDiarization::kStep;
    const int64_t positions = (count - w.sinc.kernel) / w.sinc.stride + 1, shift = hop / w.sinc.stride;
    double bank = 0;
    for (const auto& [first, blockWindows] :
        SpeakerDiarization::shrinkingBlocks(std::vector<int64_t>(size_t(windows), 1), threads, 4))
        bank += double(positions + (blockWindows - 1) * shift);
    bank *= double(w.sinc.out * w.sinc.kernel);
    double perWindow = 0;
    int64_t length = positions / w.pool, width = w.sinc.out;
    for (const auto& c : w.convs) {
        const int64_t out = (length - c.kernel) / c.stride + 1;
        perWindow += double(out * c.out * width * c.kernel);
        length = out / w.pool;
        width = c.out;
    }
    for (const auto& l : w.lstm)
        perWindow += double(length * 2 * 4 * l.hidden * (l.input + l.hidden));
    for (const auto& l : w.linear)
        perWindow += double(length * l.in * l.out);
    return bank + perWindow * double(windows);
}

// Cosine and largest difference (relative to the largest value) of each kernel family's
// embedding of one window against the portable loops'.
int agreement(const SpeakerEmbeddingWeights& weights, const std::vector<float>& audio)
{
    const SpeakerEmbedding net(weights);
    const Fbank fbank;
    const int64_t samples = std::min<int64_t>(int64_t(audio.size()), SpeakerDiarization::kWindow);
    const auto feats = fbank.compute(audio.data(), samples, true);
    const int64_t frames = Fbank::frames(samples);
    const VectorLevel top = vectorLevel();
    limitVectorLevel(VectorLevel::portable);
    const auto reference = net.embed(feats.data(), frames);
    double largest = 0;
    for (float x : reference)
        largest = std::max(largest, std::fabs(double(x)));
    struct Family {
        const char* name;
        VectorLevel level;
        bool tiles;
    };
    std::vector<Family> families{{"avx2", VectorLevel::avx2, false}, {"avx512", VectorLevel::avx512, false}};
    if (bfloat16TilesAvailable())
        families.push_back({"tiles", VectorLevel::avx512, true});
    for (const Family& family : families) {
        if (family.level > top)
            continue;
        limitVectorLevel(family.level);
        WinogradConvolution::allowTiles(family.tiles);
        const auto e = net.embed(feats.data(), frames);
        double ab = 0, aa = 0, bb = 0, worst = 0;
        for (size_t i = 0; i < e.size(); ++i) {
            ab += double(e[i]) * reference[i];
            aa += double(e[i]) * e[i];
            bb += double(reference[i]) * reference[i];
            worst = std::max(worst, std::fabs(double(e[i]) - reference[i]));
        }
        std::printf("%-8s cosine %.9f  largest difference %.3g of the largest value\n", family.name,
            ab / std::sqrt(aa * bb), worst / largest);
    }
    WinogradConvolution::allowTiles(true);
    limitVectorLevel(top);
    return 0;
}

// Clusters poorly separated vectors; prints the linkage's time and a digest of its merge tree.
int clusteringOnly(int64_t points, double spread, int threads)
{
    std::mt19937 rng(2026);
    std::normal_distribution<float> normal;
    std::vector<std::vector<float>> centres(2, std::vector<float>(256));
    for (auto& c : centres)
        for (auto& v : c)
            v = normal(rng);
    std::vector<std::vector<double>> unit;
    for (int64_t i = 0; i < points; ++i) {
        std::vector<double> v(256);
        double norm = 0;
        for (size_t d = 0; d < v.size(); ++d) {
            v[d] = double(centres[size_t(i % 2)][d] + float(spread) * normal(rng));
            norm += v[d] * v[d];
        }
        for (double& x : v)
            x /= std::sqrt(norm);
        unit.push_back(std::move(v));
    }
    std::unique_ptr<ThreadPool> pool;
    if (threads != 1)
        pool = std::make_unique<ThreadPool>(threads > 0 ? threads : ThreadPool::availableCores());
    const double wall0 = bench::now(), cpu0 = bench::cpuSeconds();
    const auto merges = SpeakerClustering::centroidLinkage(unit, pool.get());
    const double wall = bench::now() - wall0, cpu = bench::cpuSeconds() - cpu0;
    uint64_t digest = 1469598103934665603ull; // FNV-1a over every merge's pair, height bits and size
    auto mix = [&](uint64_t v) {
        for (int b = 0; b < 8; ++b) {
            digest ^= (v >> (8 * b)) & 0xff;
            digest *= 1099511628211ull;
        }
    };
    for (const auto& m : merges) {
        uint64_t bits = 0;
        std::memcpy(&bits, &m.height, sizeof bits);
        mix(uint64_t(m.left));
        mix(uint64_t(m.right));
        mix(bits);
        mix(uint64_t(m.size));
    }
    const auto clusters = SpeakerClustering::cut(merges, points, 0.6);
    std::printf("clustering %lld points, spread %.2f, threads %d: linkage %.2f s (cpu %.2f s), %d clusters at 0.6, "
                "merge tree digest %016llx\n",
        static_cast<long long>(points), spread, pool ? pool->threads() : 1, wall, cpu,
        *std::max_element(clusters.begin(), clusters.end()) + 1, static_cast<unsigned long long>(digest));
    return 0;
}

// Times `run` on this thread: at least half a second and three rounds after one to warm up.
template <typename Run>
double secondsEach(Run&& run)
{
    run();
    int rounds = 0;
    const double cpu0 = bench::cpuSeconds();
    double cpu = 0;
    while ((cpu = bench::cpuSeconds() - cpu0) < 0.5 || rounds < 3) {
        run();
        ++rounds;
    }
    return cpu / rounds;
}

// One transformed convolution of each stage (32, 64, 128, 256 channels on a frequency axis halved
// each time), timed alone on this thread; then every other kind of convolution of a window's
// trunk (the stem, each stage's strided first convolution and its shortcut), each weighted by how
// often a trunk runs it, against one whole trunk timed alone: where a window's time goes.
int convolutionsOnly(bool avx2)
{
    if (avx2)
        limitVectorLevel(std::min(vectorLevel(), VectorLevel::avx2));
    ThreadPool one(1);
    const auto peak = bench::measurePeakRate(one);
    std::mt19937 rng(2026);
    const int64_t frames = Fbank::frames(SpeakerDiarization::kWindow);
    const auto weights = test::randomSpeakerEmbeddingWeights(rng);
    // How often a trunk runs each stage's transformed convolution (every block's two but the
    // strided first one of stages 2 to 4).
    int64_t transformed[4] = {};
    {
        int64_t stage = -1, channels = 0;
        for (const auto& block : weights.blocks) {
            if (block.second.out != channels) {
                ++stage;
                channels = block.second.out;
            }
            transformed[stage] += (WinogradConvolution::fits(block.first.kernel, block.first.stride, block.first.pad) ? 1 : 0) + 1;
        }
    }
    int64_t channels = 32, h = 80, w = frames;
    double total = 0, trunkSum = 0;
    for (int stage = 0; stage < 4; ++stage) {
        const auto weight = randomValues(rng, size_t(channels * channels * 9), 1.0 / std::sqrt(9.0 * double(channels)));
        const auto bias = randomValues(rng, size_t(channels), 0.1);
        const auto x = randomValues(rng, size_t(channels * h * w), 1.0);
        std::vector<float> y(x.size()), scratch;
        const WinogradConvolution conv(channels, channels, weight.data());
        const ConvEpilogue epilogue{bias.data(), x.data(), true};
        const double seconds = secondsEach([&] { conv.run(x.data(), h, w, y.data(), scratch, epilogue); });
        const double products = double(conv.productMultiplyAdds(h, w));
        total += seconds;
        trunkSum += seconds * double(transformed[stage]);
        std::printf("%4lld channels, %3lld x %4lld: %7.3f ms, products %.3f G: %6.1f G/s, %.2f of a core's peak %.1f G/s; "
                    "%lld a trunk\n",
            static_cast<long long>(channels), static_cast<long long>(h), static_cast<long long>(w), seconds * 1e3,
            products / 1e9, products / seconds / 1e9, products / seconds / peak.floatMultiplyAdds,
            peak.floatMultiplyAdds / 1e9, static_cast<long long>(transformed[stage]));
        channels *= 2;
        h /= 2;
        w = (w + 1) / 2;
    }
    std::printf("one of each: %.3f ms\n", total * 1e3);
    // The convolutions computed directly, on the shapes a trunk gives them.
    if (DirectConvolution::available()) {
        struct Direct {
            const SpeakerEmbeddingWeights::Conv* conv;
            int64_t h, w;
        };
        std::vector<Direct> direct{{&weights.stem, 80, frames}};
        int64_t dh = 80, dw = frames;
        for (const auto& block : weights.blocks)
            if (block.shortcut) {
                direct.push_back({&block.first, dh, dw});
                direct.push_back({&*block.shortcut, dh, dw});
                dh = (dh + 1) / 2;
                dw = (dw + 1) / 2;
            }
        for (const auto& d : direct) {
            const auto& c = *d.conv;
            const DirectConvolution conv(c.in, c.out, c.kernel, c.stride, c.pad, c.weight.data());
            const auto x = randomValues(rng, size_t(c.in * d.h * d.w), 1.0);
            std::vector<float> y(size_t(c.out * conv.outHeight(d.h) * conv.outWidth(d.w))), scratch;
            const ConvEpilogue epilogue{c.bias.data(), nullptr, true};
            const double seconds = secondsEach([&] { conv.run(x.data(), d.h, d.w, y.data(), scratch, epilogue); });
            const double multiplyAdds = double(c.out * c.in * c.kernel * c.kernel * conv.outHeight(d.h) * conv.outWidth(d.w));
            trunkSum += seconds;
            std::printf("direct %lldx%lld/%lld %4lld -> %4lld on %3lld x %4lld: %7.3f ms, %.3f G: %6.1f G/s, %.2f of the peak\n",
                static_cast<long long>(c.kernel), static_cast<long long>(c.kernel), static_cast<long long>(c.stride),
                static_cast<long long>(c.in), static_cast<long long>(c.out), static_cast<long long>(d.h),
                static_cast<long long>(d.w), seconds * 1e3, multiplyAdds / 1e9, multiplyAdds / seconds / 1e9,
                multiplyAdds / seconds / peak.floatMultiplyAdds);
        }
    }
    const SpeakerEmbedding net(weights);
    const auto feats = randomValues(rng, size_t(frames * weights.features), 1.0);
    SpeakerEmbeddingWorkspace workspace;
    SpeakerEmbeddingTrunk trunk;
    const double whole = secondsEach([&] { net.trunk(feats.data(), frames, workspace, trunk); });
    std::printf("a whole trunk: %.1f ms; its convolutions timed one by one above: %.1f ms (%.0f %%)\n", whole * 1e3,
        trunkSum * 1e3, 100 * trunkSum / whole);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int64_t seconds = 3600;
    int threads = 0;
    bool compare = false;
    int64_t clusteringPoints = 0;
    double spread = 0.8;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "agreement=1")
            compare = true;
        if (arg == "convolutions=1" || arg == "convolutions=avx2")
            return convolutionsOnly(arg == "convolutions=avx2");
        if (arg.rfind("seconds=", 0) == 0)
            seconds = std::atoll(arg.c_str() + 8);
        else if (arg.rfind("threads=", 0) == 0)
            threads = std::atoi(arg.c_str() + 8);
        else if (arg.rfind("clustering=", 0) == 0)
            clusteringPoints = std::atoll(arg.c_str() + 11);
        else if (arg.rfind("spread=", 0) == 0)
            spread = std::atof(arg.c_str() + 7);
    }
    if (clusteringPoints > 1)
        return clusteringOnly(clusteringPoints, spread, threads);
    std::mt19937 rng(2026);
    if (compare) {
        auto segmentation = segmentationWeights(rng);
        const auto weights = test::randomSpeakerEmbeddingWeights(rng);
        return agreement(weights, meeting(std::max<int64_t>(seconds, 10), rng));
    }
    SpeakerDiarizationConfiguration configuration;
    configuration.threads = threads;
    SpeakerSegmentationWeights segmentationShapes;
    SpeakerDiarization diarization(SpeakerSegmentation([&] {
        segmentationShapes = segmentationWeights(rng);
        return segmentationShapes;
    }()),
        SpeakerEmbedding(test::randomSpeakerEmbeddingWeights(rng)), configuration);
    const auto audio = meeting(seconds, rng);
    const double wall0 = bench::now(), cpu0 = bench::cpuSeconds();
    const auto result = diarization.process(audio);
    const double wall = bench::now() - wall0, cpu = bench::cpuSeconds() - cpu0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double audioSeconds = double(seconds);
    const int used = threads > 0 ? threads : ThreadPool::availableCores();
    std::printf("audio %lld s, threads %d, turns %zu\n", static_cast<long long>(seconds), used, result.segments.size());
    // Threads busy = processor seconds / wall seconds: on a machine others load too it falls with
    // the cores the process did not get. "Balance" (the threads' mean processor seconds over the
    // busiest thread's) shows how evenly the work was shared, whatever the machine's load.
    std::printf("wall %.1f s  real-time factor %.4f  (cpu %.1f s, %.2f of %d threads busy)\n", wall, wall / audioSeconds, cpu,
        cpu / wall, used);
    const auto& t = result.timings;
    auto stage = [&](const char* name, double stageWall, double stageCpu, double busiest) {
        std::printf("  %-12s %6.1f s  RTF %.4f  cpu %7.1f s  threads busy %.2f", name, stageWall, stageWall / audioSeconds,
            stageCpu, stageWall > 0 ? stageCpu / stageWall : 0.0);
        if (busiest > 0)
            std::printf("  balance %.3f", stageCpu / used / busiest);
        std::printf("\n");
    };
    // The limit: a core's peak rate measured now, on as many threads as the run used.
    ThreadPool peakPool(used);
    const auto peak = bench::measurePeakRate(peakPool);
    auto limit = [&](const char* label, double multiplyAdds, double stageCpu) {
        if (peak.floatMultiplyAdds <= 0)
            return;
        const double least = multiplyAdds / peak.floatMultiplyAdds;
        std::printf("%s: %.3g T multiply-adds at a core's peak of %.1f G/s (single precision): at least "
                    "%.1f processor-s, %.1f s wall on %d threads (RTF %.4f); this run took %.2f× that processor time",
            label, multiplyAdds / 1e12, peak.floatMultiplyAdds / 1e9, least, least / used, used, least / used / audioSeconds,
            stageCpu / least);
        if (peak.byteMultiplyAdds > 0)
            std::printf("; as 8-bit products (%.1f G/s) RTF %.4f", peak.byteMultiplyAdds / 1e9,
                multiplyAdds / peak.byteMultiplyAdds / used / audioSeconds);
        std::printf("\n");
    };
    const double segmentationWork = segmentationMultiplyAdds(segmentationShapes, SpeakerDiarization::windowCount(int64_t(audio.size())), used);
    const auto embeddingWork = diarization.embedding().work(Fbank::frames(SpeakerDiarization::kWindow));
    const double trunkWork = double(t.trunks) * double(embeddingWork.trunkAsRun) + double(t.embeddings) * double(embeddingWork.perEmbedding);
    const double trunkDirect = double(t.trunks) * double(embeddingWork.trunkDirect) + double(t.embeddings) * double(embeddingWork.perEmbedding);
    stage("segmentation", t.segmentation, t.segmentationCpu, t.segmentationBusiest);
    std::printf("               %.2f G multiply-adds a window (sinc filters shared by the windows of a block, convolutions, "
                "LSTM, linear layers)\n", segmentationWork / double(SpeakerDiarization::windowCount(int64_t(audio.size()))) / 1e9);
    limit("               limit", segmentationWork, t.segmentationCpu);
    stage("embedding", t.embedding, t.embeddingCpu, t.embeddingBusiest);
    std::printf("               %lld windows through the trunk (once a window, shared by its local speakers), %lld embeddings "
                "pooled; a trunk: %.2f G multiply-adds as run (%lld of %lld convolutions by %lldx%lld-output Winograd tiles: "
                "%.2f G of products for their %.2f G direct), %.2f G as direct sums; %.1f M a pooled embedding\n",
        static_cast<long long>(t.trunks), static_cast<long long>(t.embeddings), double(embeddingWork.trunkAsRun) / 1e9,
        static_cast<long long>(embeddingWork.transformed), static_cast<long long>(embeddingWork.convolutions),
        static_cast<long long>(embeddingWork.tileSide), static_cast<long long>(embeddingWork.tileSide),
        double(embeddingWork.trunkAsRun - (embeddingWork.trunkDirect - embeddingWork.transformedDirect)) / 1e9,
        double(embeddingWork.transformedDirect) / 1e9, double(embeddingWork.trunkDirect) / 1e9,
        double(embeddingWork.perEmbedding) / 1e6);
    limit("               limit", trunkWork, t.embeddingCpu);
    limit("               limit of direct sums", trunkDirect, t.embeddingCpu);
    stage("clustering", t.clustering, t.clusteringCpu, 0);
    limit("arithmetic limit of the run", segmentationWork + trunkWork, cpu);
    std::printf("  (the filter bank's transforms and the clustering are not counted)\n");
    std::printf("peak resident memory %.0f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
