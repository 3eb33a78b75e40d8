// Products of a 30-s chunk's encoder frames with half-precision weights of the transducer's encoder
// shapes, one product at a time: the kernels that widen the rearranged weights in registers against
// decoding each band of weights to floats for the general matrix product. The rate of multiply-adds
// per wall second and per processor second (the latter stays readable on a shared machine).
//
// usage: bench_half_products [frames=N] [threads=N] [repeats=N]
// Defaults: 425 frames (30 s with 2 s of context each side), all available cores, 5 repeats (the
// best is shown).
#include "inference/kernels/HalfKernels.h"
#include "inference/kernels/Ops.h"
#include "BenchArguments.h"
#include "BenchClock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace vellumo::inference;
using namespace vellumo::bench;

namespace {

struct Shape {
    const char* name;
    int64_t out, in;
};

} // namespace

int main(int argc, char** argv)
{
    BenchArguments args;
    if (!args.parse(argc, argv, {"frames", "threads", "repeats"}, "[frames=N] [threads=N] [repeats=N]"))
        return 2;
    const int frames = args.number("frames", 425), threads = args.number("threads", ThreadPool::availableCores());
    const int repeats = std::max(1, args.number("repeats", 5));
    const Shape shapes[] = {{"ff in", 4096, 1024}, {"ff out", 1024, 4096}, {"attention", 1024, 1024},
        {"conv in", 2048, 1024}, {"joint", 640, 1024}};
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    ThreadPool pool(threads);
    std::printf("%d frames, %d threads\n", frames, threads);
    for (const Shape& s : shapes) {
        std::vector<uint8_t> bytes(static_cast<size_t>(2 * s.out * s.in));
        for (int64_t i = 0; i < s.out * s.in; ++i) {
            const uint16_t h = floatToHalf(0.03f * normal(rng));
            std::memcpy(bytes.data() + 2 * i, &h, 2);
        }
        const TensorView view{DType::F16, 2, {s.in, s.out, 1, 1}, bytes.data()};
        const HalfMatrix matrix(view);
        std::vector<float> x(static_cast<size_t>(frames * s.in)), y(static_cast<size_t>(frames * s.out));
        for (float& v : x)
            v = normal(rng);
        auto time = [&](const std::function<void()>& product) {
            product();
            double wall = 1e30, cpu = 1e30;
            for (int r = 0; r < repeats; ++r) {
                const double w0 = now(), c0 = cpuSeconds();
                product();
                wall = std::min(wall, now() - w0);
                cpu = std::min(cpu, cpuSeconds() - c0);
            }
            const double macs = static_cast<double>(frames) * static_cast<double>(s.out * s.in);
            std::printf("  %7.2f ms, %6.1f G multiply-adds/s, %6.1f per processor second", wall * 1e3, macs / wall / 1e9,
                macs / cpu / 1e9);
        };
        std::printf("%-9s %5lld x %5lld:\n  rearranged", s.name, static_cast<long long>(s.out), static_cast<long long>(s.in));
        time([&] { halfMatmul(pool, x.data(), frames, matrix, nullptr, y.data()); });
        std::printf("\n  decoded   ");
        time([&] { matmul(pool, x.data(), frames, view, nullptr, y.data()); });
        std::printf("\n");
    }
    return 0;
}
