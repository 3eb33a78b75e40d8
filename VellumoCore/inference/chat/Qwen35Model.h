#pragma once

#include "inference/chat/DecoderModel.h"
#include "inference/chat/KeyValueCache.h"
#include "inference/chat/Qwen35Config.h"

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace vellumo::inference {

// The Qwen3.5 text model: every fourth layer (as config.json says) is gated full attention with a
// key-value cache, the others Gated DeltaNet layers carrying a convolution window and a recurrent
// state. Weights stay quantised in the mapped files; vision tower and prediction layer are not read.
class Qwen35Model : public DecoderModel {
public:
    static std::unique_ptr<Qwen35Model> load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool);

    const Qwen35Config& config() const { return config_; }

    int64_t vocabularySize() const override { return config_.vocabulary; }
    const std::vector<int32_t>& endTokens() const override { return config_.endTokens; }
    std::vector<float> prefill(std::span<const int32_t> tokens) override;
    std::vector<float> decode(int32_t token) override;
    void reset() override;
    bool trimCache(int64_t tokens) override;

    // Bytes held by the caches (attention keys and values, recurrent and convolution state).
    size_t cacheBytes() const;


private:
    struct Attention {
        Linear q, k, v, o;
        std::vector<float> qNorm, kNorm;
        KeyValueCache cache; // [position][kvHeads · headDim]
    };
    struct DeltaNet {
        Linear qkv, z, b, a, out;
        std::vector<float> conv; // [tap][channel], the last tap on the current token
        std::vector<float> aLog, dtBias, norm;
        std::vector<float> convState; // the last kernel−1 inputs, oldest first [tap][channel]
        std::vector<float> state;     // per value head [valueDim][keyDim]
    };
    struct Layer {
        std::vector<float> inputNorm, postNorm;
        Linear gate, up, down;
        bool full = false;
        Attention attention;
        DeltaNet delta;
    };

    Qwen35Model() : DecoderModel(AffineKernels::allIntegers) {}
    // Runs `count` tokens whose embeddings are in x [count × hidden]; leaves the final hidden states in x.
    void forward(float* x, int64_t count);
    void attentionMixer(Attention& layer, const float* u, int64_t count, float* out);
    void deltaMixer(DeltaNet& layer, const float* u, int64_t count, float* out);

    // Activations of a chunk, kept between calls and grown only: fresh vectors of tens of megabytes per
    // layer cost a prompt more in page faults and clearing than some of its products.
    struct Scratch {
        std::vector<float> u, mixed, gate, up;                  // forward
        std::vector<float> projected, q, k, v, o;               // attention
        std::vector<float> m, z, b, a, conv, y, window;         // Gated DeltaNet
    };

    Scratch scratch_;
    Qwen35Config config_;
    std::vector<Layer> layers_;
    std::vector<double> inverseFrequencies_;
};

} // namespace vellumo::inference
