#pragma once

#include <cstdint>
#include <vector>

namespace vellumo::inference {

// A 3×3 convolution with stride 1 and one pixel of zero padding, by Winograd's F(2×2, 3×3):
// each 2×2 block of outputs costs 16 products of transformed 4×4 input tiles instead of 36, as
// 16 matrix products over the channels. Most of the embedding network's work is such convolutions.
class SpeakerWinogradConv {
public:
    // weight: [out][in][3][3].
    SpeakerWinogradConv(int64_t in, int64_t out, const float* weight);

    // Whether a convolution of this shape can run here.
    static bool fits(int64_t kernel, int64_t stride, int64_t pad) { return kernel == 3 && stride == 1 && pad == 1; }

    // x [in][h][w] -> y [out][h][w], without bias. `scratch` is reused between calls.
    void run(const float* x, int64_t h, int64_t w, float* y, std::vector<float>& scratch) const;

private:
    int64_t in_ = 0, out_ = 0;
    std::vector<float> transformed_; // [16][out][in]
};

} // namespace vellumo::inference
