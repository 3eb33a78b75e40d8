/*
 * Runs a transducer speech recogniser on the CPU: audio becomes normalised log-mel features, an
 * encoder of attention and convolution layers turns them into frames, and LSTM prediction and
 * joint steps score the next token. The constructor gathers the tensors and rearranges the
 * encoder's matrices; product() later finds a rearranged matrix by the address of its stored data.
 * A caller goes through parakeetFeatures(), encode() and projectEncoded() once per recording or
 * chunk, then alternates predict() and joint(). The weights stay unchanged after construction;
 * decoding state lives with the caller, and the position table is shared under a lock.
 */
#include "inference/transducer/ParakeetModel.h"

#include "inference/kernels/KernelTable.h"
#include "inference/kernels/Scratch.h"
#include "inference/kernels/conversions/RowConversions.h"
#include "inference/kernels/convolutions/DepthwiseTaps.h"
#include "inference/kernels/elementwise/Activations.h"
#include "inference/kernels/elementwise/Norms.h"
#include "inference/kernels/products/FramePowers.h"
#include "inference/kernels/products/MatrixProducts.h"
#include "inference/kernels/products/Q8Products.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <functional>
#include <limits>
#include <stdexcept>

namespace vellumo::inference {

namespace {

// One head's queries i0 … i0 + nq − 1 (rows of q, `d` apart) with each positional bias added: qu
// meets the keys, qv the relative positions.
void biasedQueries(const float* q, int64_t d, int64_t i0, int64_t nq, int64_t head, int64_t dh,
    const std::vector<float>& biasU, const std::vector<float>& biasV, std::vector<float>& qu, std::vector<float>& qv)
{
    // Both buffers hold nq rows of dh values, packed without gaps, while the rows read from q stay
    // d apart.
    qu.resize(static_cast<size_t>(nq * dh));
    qv.resize(qu.size());
    const float* __restrict u = biasU.data() + head * dh;
    const float* __restrict v = biasV.data() + head * dh;
    for (int64_t i = 0; i < nq; ++i) {
        const float* __restrict x = q + (i0 + i) * d + head * dh;
        float* __restrict withU = qu.data() + i * dh;
        float* __restrict withV = qv.data() + i * dh;
        for (int64_t j = 0; j < dh; ++j) {
            withU[j] = x[j] + u[j];
            withV[j] = x[j] + v[j];
        }
    }
}

constexpr float kPreEmphasis = 0.97f;
constexpr double kLogGuard = 5.960464477539063e-8; // 2^-24
// Added to the deviation, so a bin that is constant over the recording is divided by 1e-5 and not
// by 0.
constexpr double kFeatureEps = 1e-5;
constexpr float kNormEps = 1e-5f;
constexpr float kBatchNormEps = 1e-5f;
constexpr int64_t kSubsamplingTile = 32; // encoder frames per pass of the convolution front
// Queries handled per block in attendByHead(). With a limited reach, a block touches only the keys
// near it, so smaller blocks score fewer keys that are masked afterwards.
constexpr int64_t kParakeetQueryBlock = 64;

std::vector<float> parakeetTensorFloats(const TensorTable& t, const std::string& name)
{
    return toFloats(t.all().at(name));
}

// A stored 1×1 convolution kernel [out][in][1][1] seen as a [in, out] matrix.
TensorView kernelAsMatrix(const TensorView& kernel)
{
    // Only the view is copied: `data` still points at the stored kernel, and product() uses that
    // address as its lookup key. ne[0] becomes the input channels and ne[1] the output channels.
    TensorView m = kernel;
    m.dims = 2;
    m.ne = {kernel.ne[2], kernel.ne[3], 1, 1};
    return m;
}

float parakeetLogistic(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// A per-channel kernel stored [channel][tap] as [tap][channel], so that a tap's weights for all
// channels lie side by side.
std::vector<float> kernelByTap(const std::vector<float>& kernel, int64_t taps)
{
    // The number of channels follows from the size, which must be a multiple of `taps`. With 2
    // channels and 3 taps, tap 0 of channel 1 moves from index 3 to index 1.
    const auto channels = static_cast<int64_t>(kernel.size()) / taps;
    std::vector<float> byTap(kernel.size());
    for (int64_t ch = 0; ch < channels; ++ch)
        for (int64_t j = 0; j < taps; ++j)
            byTap[static_cast<size_t>(j * channels + ch)] = kernel[static_cast<size_t>(ch * taps + j)];
    return byTap;
}

// Rounds up, as a kernel of 3 with stride 2 and padding 1 does: 5 rows give 3 and 4 give 2.
// encodedFrames() and subsample() both rely on it and so agree on the frame count.
int64_t halvedLength(int64_t length)
{
    return (length + 1) / 2;
}

} // namespace

// Log-mel energies, [frame][bin], with each bin shifted and scaled to zero mean and unit deviation
// over the recording. The values therefore depend on the whole input: a recording cut in two gives
// other features than the same audio in one piece.
ParakeetFeatures parakeetFeatures(ThreadPool& pool, const float* samples, int64_t count, const ParakeetModelFile& file)
{
    // Two hops give at least two valid frames below, without which the division by valid − 1 would
    // be a division by zero.
    if (count < 2 * kParakeetHop)
        throw std::invalid_argument(fmt::format("{} samples are too few for features", count));
    const int64_t fft = file.hparams.fftSize;
    const int64_t freqs = fft / 2 + 1;
    const int64_t bins = file.hparams.melBins;
    // The window padded to the FFT size, centred; a file without one gets a periodic Hann window.
    std::vector<double> window(static_cast<size_t>(fft), 0.0);
    if (file.window.empty()) {
        for (int64_t n = 0; n < fft; ++n)
            window[static_cast<size_t>(n)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * double(n) / double(fft)));
    } else {
        // Half of the missing samples go before the window: 400 samples in an FFT of 512 start at
        // 56. The window must not be longer than the FFT.
        const auto offset = static_cast<size_t>((fft - static_cast<int64_t>(file.window.size())) / 2);
        std::copy(file.window.begin(), file.window.end(), window.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // Pre-emphasised audio with half an FFT of zeros on each side.
    std::vector<float> audio(static_cast<size_t>(count + fft), 0.0f);
    // The first sample has no predecessor and is taken as it is.
    audio[static_cast<size_t>(fft / 2)] = samples[0];
    for (int64_t i = 1; i < count; ++i)
        audio[static_cast<size_t>(fft / 2 + i)] = samples[i] - kPreEmphasis * samples[i - 1];
    // Frame f is centred on sample f · hop, thanks to the half FFT of zeros in front. Ten hops of
    // audio give 11 frames, the last one centred on the end.
    const int64_t frames = count / kParakeetHop + 1;

    ParakeetFeatures features;
    features.frames = frames;
    features.bins = bins;
    features.values.assign(static_cast<size_t>(frames * bins), 0.0f);
    // The callback receives n consecutive frames from f0 on, with `freqs` powers each, and writes
    // those frames' rows of the result.
    framePowers(pool, audio.data(), frames, kParakeetHop, window, [&](int64_t f0, int64_t n, const float* power) {
        float* out = features.values.data() + f0 * bins;
        gemm(pool, true, n, bins, freqs, 1.0f, power, freqs, file.melFilters.data(), freqs, 0.0f, out, bins);
        // The guard bounds the logarithm for digital silence: an energy of 0 becomes ln(2^-24),
        // about −16.6, where a bare logarithm would give minus infinity.
        for (int64_t i = 0; i < n * bins; ++i)
            out[i] = static_cast<float>(std::log(static_cast<double>(out[i]) + kLogGuard));
    });
    // Statistics over the frames that lie wholly inside the audio (all but the last).
    const int64_t valid = count / kParakeetHop;
    for (int64_t b = 0; b < bins; ++b) {
        double sum = 0;
        for (int64_t t = 0; t < valid; ++t)
            sum += features.values[static_cast<size_t>(t * bins + b)];
        const double mean = sum / static_cast<double>(valid);
        double squares = 0;
        for (int64_t t = 0; t < valid; ++t) {
            const double d = features.values[static_cast<size_t>(t * bins + b)] - mean;
            squares += d * d;
        }
        // The sample deviation, hence valid − 1. The sums run in double, so long recordings do not
        // lose the small terms.
        const double deviation = std::sqrt(squares / static_cast<double>(valid - 1)) + kFeatureEps;
        // The last frame is left out of the statistics but is normalised with them like the
        // others.
        for (int64_t t = 0; t < frames; ++t) {
            float& v = features.values[static_cast<size_t>(t * bins + b)];
            v = static_cast<float>((v - mean) / deviation);
        }
    }
    return features;
}

// Loads the weights and, where a folder for rearranged weights is kept and the file's identity is
// known, tries to map the matrices from there. In the other cases they are laid out in memory and
// nothing is written.
ParakeetModel ParakeetModel::load(const std::filesystem::path& path, Products products, const KeepRelaid& keep)
{
    // Taken before the mapping: a file replaced in between is then taken for a new one.
    const auto source = keep.kept() ? ModelFileIdentity::of(path) : std::nullopt;
    ParakeetModelFile file = ParakeetModelFile::load(path);
    if (!source)
        return ParakeetModel(std::move(file), products);
    RelaidWeights::sweep(keep.folder, path);
    const auto relaid = RelaidWeights::pathFor(path, keep.folder);
    // The two pointers are read while the constructor runs and are not stored, so locals of this
    // function are enough.
    return ParakeetModel(std::move(file), products, &relaid, &*source);
}

ParakeetModel::ParakeetModel(ParakeetModelFile file, Products products) : ParakeetModel(std::move(file), products, nullptr, nullptr)
{
}

// Works in a fixed order: views and small float copies first, then the decoder's weights, then the
// encoder's matrices. The list of matrices holds addresses of views inside stages_ and layers_, so
// both must be complete before it is filled and must not grow until the matrices are stored.
ParakeetModel::ParakeetModel(ParakeetModelFile file, Products products, const std::filesystem::path* relaid,
    const ModelFileIdentity* source)
    : file_(std::move(file))
{
    const auto& hp = file_.hparams;
    const auto& t = file_.tensors;
    const std::string pre = "encoder.pre_encode.";
    conv0ByTap_ = kernelByTap(parakeetTensorFloats(t, pre + "conv.0.weight"), 9);
    conv0Bias_ = parakeetTensorFloats(t, pre + "conv.0.bias");
    int stageCount = 0;
    // Counts the halvings beyond the first convolution. For a subsampling of 8, 2 and 4 are below
    // it and 8 is not, which gives two stages after conv.0.
    while ((2 << stageCount) < hp.subsampling)
        ++stageCount;
    for (int s = 1; s <= stageCount; ++s) {
        SubsamplingStage stage;
        // Each stage takes three numbers in the file: stage 1 is conv.2 (depthwise) and conv.3
        // (pointwise), stage 2 is conv.5 and conv.6. The 9 taps are those of a 3×3 kernel.
        stage.depthwiseByTap = kernelByTap(parakeetTensorFloats(t, fmt::format("{}conv.{}.weight", pre, 3 * s - 1)), 9);
        stage.depthwiseBias = parakeetTensorFloats(t, fmt::format("{}conv.{}.bias", pre, 3 * s - 1));
        stage.pointwise = kernelAsMatrix(t.all().at(fmt::format("{}conv.{}.weight", pre, 3 * s)));
        stage.pointwiseBias = parakeetTensorFloats(t, fmt::format("{}conv.{}.bias", pre, 3 * s));
        stages_.push_back(std::move(stage));
    }
    preOut_ = t.all().at(pre + "out.weight");
    preOutBias_ = t.all().at(pre + "out.bias");
    for (int l = 0; l < hp.audioLayers; ++l) {
        const std::string p = fmt::format("encoder.layers.{}.", l);
        auto get = [&](const std::string& name) { return t.all().at(p + name); };
        Layer layer;
        layer.ff1NormW = get("norm_feed_forward1.weight");
        layer.ff1NormB = get("norm_feed_forward1.bias");
        layer.ff1In = get("feed_forward1.linear1.weight");
        layer.ff1Out = get("feed_forward1.linear2.weight");
        layer.attNormW = get("norm_self_att.weight");
        layer.attNormB = get("norm_self_att.bias");
        layer.q = get("self_attn.linear_q.weight");
        layer.k = get("self_attn.linear_k.weight");
        layer.v = get("self_attn.linear_v.weight");
        layer.out = get("self_attn.linear_out.weight");
        layer.pos = get("self_attn.linear_pos.weight");
        layer.posBiasU = toFloats(get("self_attn.pos_bias_u"));
        layer.posBiasV = toFloats(get("self_attn.pos_bias_v"));
        layer.convNormW = get("norm_conv.weight");
        layer.convNormB = get("norm_conv.bias");
        layer.pointwise1 = get("conv.pointwise_conv1.weight");
        layer.pointwise2 = get("conv.pointwise_conv2.weight");
        const auto depthwise = toFloats(get("conv.depthwise_conv.weight"));
        const auto gamma = toFloats(get("conv.batch_norm.weight"));
        const auto beta = toFloats(get("conv.batch_norm.bias"));
        const auto mean = toFloats(get("conv.batch_norm.running_mean"));
        const auto var = toFloats(get("conv.batch_norm.running_var"));
        const auto channels = static_cast<int64_t>(gamma.size()), taps = static_cast<int64_t>(hp.convKernel);
        layer.depthwiseByTap.resize(static_cast<size_t>(channels * taps));
        for (int64_t c = 0; c < channels; ++c) {
            const auto i = static_cast<size_t>(c);
            // Batch normalisation with fixed statistics is linear, so it is folded into the
            // kernel: gamma · (x − mean) / sqrt(var + eps) + beta equals x · scale + (beta − mean
            // · scale). With gamma 2, variance 4, mean 3 and beta 1, scale is about 1 and the
            // shift about −2.
            const float scale = gamma[i] / std::sqrt(var[i] + kBatchNormEps);
            for (int64_t j = 0; j < taps; ++j)
                layer.depthwiseByTap[static_cast<size_t>(j * channels + c)] = depthwise[static_cast<size_t>(c * taps + j)] * scale;
            layer.bnShift.push_back(beta[i] - mean[i] * scale);
        }
        layer.ff2NormW = get("norm_feed_forward2.weight");
        layer.ff2NormB = get("norm_feed_forward2.bias");
        layer.ff2In = get("feed_forward2.linear1.weight");
        layer.ff2Out = get("feed_forward2.linear2.weight");
        layer.outNormW = get("norm_out.weight");
        layer.outNormB = get("norm_out.bias");
        // The norms are widened to floats once here, because addNorm in encode() hands their raw
        // float pointers to the kernel five times per layer.
        auto norm = [](const TensorView& w, const TensorView& b) { return Layer::Norm{toFloats(w), toFloats(b)}; };
        layer.ff1Norm = norm(layer.ff1NormW, layer.ff1NormB);
        layer.attNorm = norm(layer.attNormW, layer.attNormB);
        layer.convNorm = norm(layer.convNormW, layer.convNormB);
        layer.ff2Norm = norm(layer.ff2NormW, layer.ff2NormB);
        layer.outNorm = norm(layer.outNormW, layer.outNormB);
        layers_.push_back(std::move(layer));
    }
    embedding_ = t.all().at("decoder.prediction.embed.weight");
    for (int l = 0; l < hp.predictionLayers; ++l) {
        const std::string p = "decoder.prediction.dec_rnn.lstm.";
        lstmInput_.push_back(t.all().at(fmt::format("{}weight_ih_l{}", p, l)));
        lstmHidden_.push_back(t.all().at(fmt::format("{}weight_hh_l{}", p, l)));
        lstmBias_.push_back(parakeetTensorFloats(t, fmt::format("{}bias_h_l{}", p, l)));
    }
    jointPred_ = t.all().at("joint.pred.weight");
    jointPredBias_ = t.all().at("joint.pred.bias");
    jointEnc_ = t.all().at("joint.enc.weight");
    jointEncBias_ = t.all().at("joint.enc.bias");
    jointOut_ = t.all().at("joint.joint_net.2.weight");
    jointOutBias_ = t.all().at("joint.joint_net.2.bias");
    // q8_0 matrices stay as stored: their integer kernel reads a quarter of the bytes. So do
    // half-precision ones where the row kernels widen them in registers (half the bytes of floats).
    const bool halfRows = kernelTable().floatVectors != Isa::portable && hp.predictionWidth % 16 == 0;
    // Converts a decoder tensor to floats and points the view at the copy, so later code sees an
    // ordinary F32 tensor. With keepStored, q8_0 views and, where the row kernels apply,
    // half-precision ones are left on the file's data.
    auto asFloats = [this, halfRows](TensorView& view, bool keepStored) {
        if (keepStored && (view.type == DType::Q8_0 || (view.type == DType::F16 && halfRows)))
            return;
        decoderFloats_.push_back(toFloats(view));
        view.type = DType::F32;
        view.data = reinterpret_cast<const uint8_t*>(decoderFloats_.back().data());
    };
    // Room for one conversion per call below: four joint tensors and two matrices per LSTM layer.
    decoderFloats_.reserve(4 + 2 * lstmInput_.size());
    for (size_t l = 0; l < lstmInput_.size(); ++l) {
        asFloats(lstmInput_[l], true);
        asFloats(lstmHidden_[l], true);
    }
    asFloats(jointPred_, true);
    asFloats(jointOut_, true);
    // The biases are converted whatever their type, because decoderProducts() reads a bias as raw
    // floats on its q8_0 path.
    asFloats(jointPredBias_, false);
    asFloats(jointOutBias_, false);
    // The q8_0 ones' block scales as floats: every step reads them all.
    for (const TensorView* w : {&jointPred_, &jointOut_})
        if (w->type == DType::Q8_0)
            decoderScales_.emplace(w->data, q8BlockScales(*w));
    for (size_t l = 0; l < lstmInput_.size(); ++l)
        for (const TensorView* w : {&lstmInput_[l], &lstmHidden_[l]})
            if (w->type == DType::Q8_0)
                decoderScales_.emplace(w->data, q8BlockScales(*w));
    // The encoder's matrices rearranged for their kernels: q8_0 for integer products (unless floats
    // were asked for), half precision always (its products are in floats either way). The stored
    // bytes are not read again once rearranged; a mapped file gives their pages back.
    const bool encoderKernels = signedQ8ProductsApply();
    enum class Layout { transducer, integer, half };
    std::vector<std::pair<const TensorView*, Layout>> matrices;
    // Picks the layout for one matrix and notes the view's address. A type that fits no case is
    // left out of the list, and product() then multiplies from the stored data.
    auto rearrange = [&](const TensorView& w) {
        if (w.type == DType::Q8_0 && products == Products::integer && encoderKernels)
            matrices.emplace_back(&w, Layout::transducer);
        else if (w.type == DType::Q8_0 && products == Products::integer)
            matrices.emplace_back(&w, Layout::integer);
        else if (w.type == DType::F16)
            matrices.emplace_back(&w, Layout::half);
    };
    for (const auto& stage : stages_)
        rearrange(stage.pointwise);
    rearrange(preOut_);
    for (const Layer& layer : layers_) {
        for (const TensorView* w : {&layer.ff1In, &layer.ff1Out, &layer.q, &layer.k, &layer.v, &layer.out,
                 &layer.pointwise1, &layer.pointwise2, &layer.ff2In, &layer.ff2Out})
            rearrange(*w);
        // The position projection is used only when a wider table of projections is made (once,
        // for most recordings): half-precision ones are read from the file then, and their pages
        // given back, rather than held as a copy (50 MB) for the rest of the model's life.
        if (layer.pos.type != DType::F16)
            rearrange(layer.pos);
    }
    rearrange(jointEnc_);

    // The layout of each matrix in order: halves, or integer values and their scales.
    std::vector<size_t> sizes;
    // The order and number of sizes must match the loop that stores the matrices below: one blob
    // for a half-precision matrix, two (values, then scales) for an integer one. A half matrix
    // followed by an integer one takes blobs 0, 1 and 2.
    for (const auto& [w, layout] : matrices) {
        const int64_t rows = w->rows(), columns = w->ne[0];
        if (layout == Layout::half) {
            sizes.push_back(HalfMatrix::bytes(rows, columns));
        } else if (layout == Layout::transducer) {
            sizes.push_back(SignedQ8Matrix::valueBytes(rows, columns));
            sizes.push_back(SignedQ8Matrix::scaleBytes(rows, columns));
        } else {
            sizes.push_back(Q8Matrix::valueBytes(rows, columns));
            sizes.push_back(Q8Matrix::scaleBytes(rows, columns));
        }
    }
    // Names the layouts (half panels of 32 rows, the encoder's or the general integer panels of
    // 16): a change to any of them must change it. At most 47 characters.
    const std::string kind = encoderKernels ? "parakeet f16x32 tq8x16 v1" : "parakeet f16x32 q8x16 v1";
    // Stays null when nothing is to be mapped or when the kept file cannot be used for this
    // source, kind and set of sizes; the matrices are then built from the model file.
    std::shared_ptr<const RelaidWeights> mapped;
    if (relaid && source)
        mapped = RelaidWeights::open(*relaid, *source, kind, sizes);
    mappedRelaid_ = mapped != nullptr;
    // Three matrix types share this vector through pointers to void. The layout stored beside each
    // matrix tells which type to cast back to, so the casts below must test the same layout as the
    // code that fills it.
    std::vector<std::shared_ptr<const void>> built(matrices.size());
    if (!mapped) {
        // Hundreds of megabytes of weights: laid out on every core, one matrix at a time each.
        ThreadPool pool(ThreadPool::availableCores());
        // Each index writes its own slot of `built` and reads weights that nobody changes, so the
        // tasks need no lock.
        pool.parallelFor(static_cast<int64_t>(matrices.size()), 1, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                const auto& [w, layout] = matrices[static_cast<size_t>(i)];
                if (layout == Layout::transducer)
                    built[static_cast<size_t>(i)] = std::make_shared<const SignedQ8Matrix>(*w);
                else if (layout == Layout::integer)
                    built[static_cast<size_t>(i)] = std::make_shared<const Q8Matrix>(*w);
                else
                    built[static_cast<size_t>(i)] = std::make_shared<const HalfMatrix>(*w);
            }
        });
    }
    RelaidWeights::Writer writer(kind);
    size_t blob = 0;
    // Runs on one thread and in list order, since `blob` and the writer both depend on the
    // sequence. It takes each matrix from the mapping or from `built`, files it in the map for its
    // layout, and then lets go of the stored pages.
    for (size_t i = 0; i < matrices.size(); ++i) {
        const auto& [w, layout] = matrices[i];
        const int64_t rows = w->rows(), columns = w->ne[0];
        if (layout == Layout::transducer) {
            // A mapped matrix is given raw pointers into the file together with the shared mapping
            // they belong to.
            auto m = mapped ? std::make_shared<const SignedQ8Matrix>(rows, columns,
                                  reinterpret_cast<const int8_t*>(mapped->blob(blob)),
                                  reinterpret_cast<const float*>(mapped->blob(blob + 1)), mapped)
                            : std::static_pointer_cast<const SignedQ8Matrix>(built[i]);
            writer.add(m->valueData(), SignedQ8Matrix::valueBytes(rows, columns));
            writer.add(m->scaleData(), SignedQ8Matrix::scaleBytes(rows, columns));
            // The key is the address of the stored bytes. It remains usable after release() below,
            // as lookups compare the address without reading what lies there.
            encoderIntegerWeights_.emplace(w->data, std::move(m));
            blob += 2;
        } else if (layout == Layout::integer) {
            auto m = mapped ? std::make_shared<const Q8Matrix>(rows, columns, mapped->blob(blob),
                                  reinterpret_cast<const float*>(mapped->blob(blob + 1)), mapped)
                            : std::static_pointer_cast<const Q8Matrix>(built[i]);
            writer.add(m->valueData(), Q8Matrix::valueBytes(rows, columns));
            writer.add(m->scaleData(), Q8Matrix::scaleBytes(rows, columns));
            integerWeights_.emplace(w->data, std::move(m));
            blob += 2;
        } else {
            auto m = mapped ? std::make_shared<const HalfMatrix>(rows, columns,
                                  reinterpret_cast<const uint16_t*>(mapped->blob(blob)), mapped)
                            : std::static_pointer_cast<const HalfMatrix>(built[i]);
            writer.add(m->data(), m->bytes());
            halfWeights_.emplace(w->data, std::move(m));
            blob += 1;
        }
        if (file_.bytes)
            file_.bytes->release(w->data, w->bytes());
    }
    // Written only when the matrices were built in this run. The result is dropped on purpose: the
    // model already holds its matrices, so loading does not depend on the copy being stored.
    if (!mapped && relaid && source)
        (void)writer.write(*relaid, *source);
}

// y = x · w, plus the bias if there is one, for n rows of w.ne[0] values; y must have room for n ·
// w.rows(). The address of w's data selects the kernel: encoder integer, general integer, half
// precision, or the plain product on the stored tensor. The first three apply the optional SiLU
// inside the kernel, the last as a separate pass.
void ParakeetModel::product(ThreadPool& pool, const float* x, int64_t n, const TensorView& w, const TensorView* bias,
    float* y, bool silu) const
{
    if (const auto found = encoderIntegerWeights_.find(w.data); found != encoderIntegerWeights_.end()) {
        // Kept by the calling thread from call to call, so its buffers are reused by later
        // products.
        thread_local Q8Activations quantised;
        quantizeActivationLanes(pool, x, n, w.ne[0], quantised);
        std::vector<float> biasCopy;
        // This kernel takes its bias as floats, whatever type the file stores. The copy lives
        // until the function returns, past the product that reads it.
        if (bias)
            biasCopy = toFloats(*bias);
        signedQ8Product(pool, quantised, *found->second, bias ? biasCopy.data() : nullptr, y,
            silu ? SignedQ8Epilogue::silu : SignedQ8Epilogue::none);
        return;
    }
    if (const auto found = integerWeights_.find(w.data); found != integerWeights_.end()) {
        q8Matmul(pool, x, n, *found->second, bias, y, silu ? Q8Epilogue::silu : Q8Epilogue::none);
        return;
    }
    if (const auto found = halfWeights_.find(w.data); found != halfWeights_.end()) {
        std::vector<float> biasCopy;
        if (bias)
            biasCopy = toFloats(*bias);
        halfMatmul(pool, x, n, *found->second, bias ? biasCopy.data() : nullptr, y, silu);
        return;
    }
    matmul(pool, x, n, w, bias, y);
    if (silu)
        inference::silu(pool, y, n * w.rows());
}

// Multiplies one row for each of `count` independent streams. The q8_0 kernel takes all streams in
// one call; other types go row by row. On the q8_0 path the bias must already be F32, which the
// constructor sees to for the two joint biases, the ones passed here.
void ParakeetModel::decoderProducts(ThreadPool& pool, int64_t count, const float* const* x, const TensorView& w,
    const TensorView* bias, float* const* y) const
{
    if (w.type == DType::Q8_0) {
        const auto scales = decoderScales_.find(w.data);
        q8RowProducts(pool, count, x, w, bias ? reinterpret_cast<const float*>(bias->data) : nullptr, y,
            scales != decoderScales_.end() ? scales->second.data() : nullptr);
    }
    else
        for (int64_t i = 0; i < count; ++i)
            matmul(pool, x[i], 1, w, bias, y[i]);
}

// Frames that encode() will return for this many feature frames: one halving for the first
// convolution and one per stage. With two stages, 100 become 50, 25 and then 13. It must follow
// the same steps as `length` in subsample().
int64_t ParakeetModel::encodedFrames(int64_t melFrames) const
{
    int64_t frames = melFrames;
    for (size_t s = 0; s <= stages_.size(); ++s)
        frames = halvedLength(frames);
    return frames;
}

// Shrinks the features in time and frequency and projects each remaining frame to the encoder's
// width. It works backwards from tiles of output frames: each tile asks the level below for the
// rows it needs, so the large lower levels are not held whole. `frames` is set to the number of
// rows returned.
std::vector<float> ParakeetModel::subsample(ThreadPool& pool, const ParakeetFeatures& features, int64_t& frames) const
{
    const int64_t c = file_.hparams.subsamplingChannels;
    const size_t levels = stages_.size() + 1;
    // Lengths in time and frequency at each level (level 0 is the features).
    std::vector<int64_t> length{features.frames}, width{features.bins};
    for (size_t s = 0; s < levels; ++s) {
        length.push_back(halvedLength(length.back()));
        width.push_back(halvedLength(width.back()));
    }
    frames = length.back();
    const int64_t d = file_.hparams.audioState;
    const int64_t flat = c * width.back();
    std::vector<float> out(static_cast<size_t>(frames * d));

    // Rows [first, first + count) of one level, time × frequency × channel. Each level writes into
    // buffers of its own that the next tile reuses: fresh ones would cost a page fault per 4 KiB.
    struct Rows {
        int64_t first = 0, count = 0;
        const float* values = nullptr;
    };
    // Row t of level s ≥ 1 from the rows of the level below (`below(row)`, null outside it): 3×3
    // stride-2 kernels with zero padding 1, full over the one input channel at level 1 (then ReLU),
    // depthwise above it (the pointwise mix follows over whole tiles).
    auto convolveRow = [&](size_t s, int64_t t, const auto& below, float* o) {
        const int64_t inWidth = width[s - 1], outWidth = width[s];
        const float* kernel = s == 1 ? conv0ByTap_.data() : stages_[s - 2].depthwiseByTap.data();
        const float* bias = s == 1 ? conv0Bias_.data() : stages_[s - 2].depthwiseBias.data();
        // Output row 5 reads rows 9, 10 and 11 below. At the edges one of the three may be null,
        // which stands for a row of zeros.
        const float* const below3[3] = {below(2 * t - 1), below(2 * t), below(2 * t + 1)};
        strideTwoConvolutionRow(below3, inWidth, outWidth, c, kernel, bias, s == 1, o);
    };
    auto featureRow = [&](int64_t t) -> const float* {
        return t >= 0 && t < length[0] ? features.values.data() + t * features.bins : nullptr;
    };
    std::vector<std::vector<float>> convolved(levels + 1), mixed(levels + 1);
    // Returns rows [lo, hi) of level s, clipped to the level, so callers may ask for rows beyond
    // either end. The pointer it returns stays valid until the next request for the same level,
    // which reuses the buffer.
    std::function<Rows(size_t, int64_t, int64_t)> level = [&](size_t s, int64_t lo, int64_t hi) {
        Rows rows;
        rows.first = std::max<int64_t>(lo, 0);
        rows.count = std::min(hi, length[s]) - rows.first;
        const int64_t outWidth = width[s];
        auto& data = convolved[s];
        data.resize(static_cast<size_t>(rows.count * outWidth * c));
        if (s == 1) {
            pool.parallelFor(rows.count, [&](int64_t begin, int64_t end) {
                for (int64_t r = begin; r < end; ++r)
                    convolveRow(1, rows.first + r, featureRow, data.data() + r * outWidth * c);
            });
        } else if (s == 2) {
            // The widest level, the first, is never held whole: each task convolves the three rows
            // of it that an output row reads into a ring of its own (the next row reuses one).
            const int64_t firstRowSize = width[1] * c;
            pool.parallelFor(rows.count, [&](int64_t begin, int64_t end) {
                thread_local std::vector<float> ring;
                ring.resize(static_cast<size_t>(3 * firstRowSize));
                // Row numbers held in the ring's slots, −1 for none. The ring outlives the task,
                // but its rows may come from another tile or recording, so each task starts with
                // all slots marked empty.
                int64_t held[3] = {-1, -1, -1};
                auto firstLevelRow = [&](int64_t t) -> const float* {
                    if (t < 0 || t >= length[1])
                        return nullptr;
                    // Any three neighbouring rows fall into different slots: 9, 10 and 11 into 0,
                    // 1 and 2. The next output row reads 11, 12 and 13, finds 11 still in slot 2
                    // and overwrites the other two.
                    float* row = ring.data() + (t % 3) * firstRowSize;
                    if (held[t % 3] != t) {
                        convolveRow(1, t, featureRow, row);
                        held[t % 3] = t;
                    }
                    return row;
                };
                for (int64_t r = begin; r < end; ++r)
                    convolveRow(2, rows.first + r, firstLevelRow, data.data() + r * outWidth * c);
            });
        } else {
            // The first output row reads from 2 · first − 1, and the last one up to 2 · (first +
            // count) − 1, so the end is exclusive. Rows 32 to 63 need [63, 128). Levels have
            // buffers of their own, so this call leaves `data` intact.
            const Rows in = level(s - 1, 2 * rows.first - 1, 2 * (rows.first + rows.count));
            auto inRow = [&](int64_t t) -> const float* {
                return t >= in.first && t < in.first + in.count ? in.values + (t - in.first) * width[s - 1] * c : nullptr;
            };
            pool.parallelFor(rows.count, [&](int64_t begin, int64_t end) {
                for (int64_t r = begin; r < end; ++r)
                    convolveRow(s, rows.first + r, inRow, data.data() + r * outWidth * c);
            });
        }
        rows.values = data.data();
        // Level 1 has had its bias and ReLU in the convolution itself; the levels above still need
        // the mix across channels.
        if (s > 1) {
            const auto& stage = stages_[s - 2];
            auto& out = mixed[s];
            out.resize(data.size());
            // Every cell of time and frequency counts as one row of c channels, which makes the
            // 1×1 convolution a plain matrix product. The bias is left out here and added together
            // with the ReLU.
            product(pool, data.data(), rows.count * outWidth, stage.pointwise, nullptr, out.data());
            pool.parallelFor(rows.count * outWidth, [&](int64_t begin, int64_t end) {
                addBiasRelu(out.data() + begin * c, end - begin, c, stage.pointwiseBias.data());
            });
            rows.values = out.data();
        }
        return rows;
    };

    std::vector<float> flattened;
    // Neighbouring tiles both compute the few lower rows that they share at their border; the
    // results are the same as for one large tile.
    for (int64_t t0 = 0; t0 < frames; t0 += kSubsamplingTile) {
        const Rows top = level(levels, t0, t0 + kSubsamplingTile);
        // Channel-major flattening: feature index = channel × width + frequency.
        flattened.resize(static_cast<size_t>(top.count * flat));
        const int64_t w = width.back();
        pool.parallelFor(top.count, [&](int64_t begin, int64_t end) {
            // The order must match the one the projection was trained with. With a width of 10,
            // channel 3 at frequency 2 goes to index 32 of its frame.
            for (int64_t r = begin; r < end; ++r)
                for (int64_t f = 0; f < w; ++f)
                    for (int64_t ch = 0; ch < c; ++ch)
                        flattened[static_cast<size_t>(r * flat + ch * w + f)] = top.values[(r * w + f) * c + ch];
        });
        product(pool, flattened.data(), top.count, preOut_, &preOutBias_, out.data() + t0 * d);
    }
    return out;
}

// Sine and cosine codes for the distances from `reach` down to −reach, one row of d values each,
// sines at even and cosines at odd columns. A reach of 2 gives five rows, for 2, 1, 0, −1 and −2.
// The table depends on the reach alone, not on the audio.
std::vector<float> ParakeetModel::relativePositions(int64_t reach) const
{
    const int64_t d = file_.hparams.audioState;
    const int64_t positions = 2 * reach + 1;
    std::vector<float> omegas(static_cast<size_t>(d / 2));
    for (int64_t i = 0; i < d / 2; ++i)
        omegas[static_cast<size_t>(i)] = std::exp(-static_cast<float>(2 * i) * std::log(10000.0f) / static_cast<float>(d));
    std::vector<float> embedding(static_cast<size_t>(positions * d));
    for (int64_t p = 0; p < positions; ++p) {
        const auto r = static_cast<float>(reach - p);
        for (int64_t i = 0; i < d / 2; ++i) {
            embedding[static_cast<size_t>(p * d + 2 * i)] = std::sin(r * omegas[static_cast<size_t>(i)]);
            embedding[static_cast<size_t>(p * d + 2 * i + 1)] = std::cos(r * omegas[static_cast<size_t>(i)]);
        }
    }
    return embedding;
}

// Returns every layer's projection of the position codes for at least the given reach. A wider
// table serves a narrower reach too, because rows() is told which reach is wanted. Callers hold
// the table through a shared pointer, so one in use survives being replaced by a wider one.
std::shared_ptr<const ParakeetModel::PositionProjections> ParakeetModel::positionProjections(
    ThreadPool& pool, int64_t reach) const
{
    // Computed under the lock: chunks arriving meanwhile would only compute the same again.
    std::lock_guard lock(positionCache_->lock);
    if (positionCache_->kept && positionCache_->kept->reach >= reach)
        return positionCache_->kept;
    auto made = std::make_shared<PositionProjections>();
    made->reach = reach;
    const auto embedding = relativePositions(reach);
    for (const Layer& layer : layers_) {
        made->layers.emplace_back(embedding.size());
        product(pool, embedding.data(), 2 * reach + 1, layer.pos, nullptr, made->layers.back().data());
        // Read from the file (not rearranged): its pages come back if a wider table is ever needed.
        if (file_.bytes && !integerWeight(layer.pos) && !halfWeights_.contains(layer.pos.data))
            file_.bytes->release(layer.pos.data, layer.pos.bytes());
    }
    // Stored after all layers are done, so an exception on the way leaves the former table in
    // place.
    positionCache_->kept = made;
    return made;
}

// Relative-position attention, written to `attended` with the heads side by side in each row. A
// score combines query · key with query · position, the query carrying a different bias in each.
// `projected` must hold exactly 2 · reach + 1 rows that begin at distance `reach`. Heads run in
// parallel and write separate columns.
void ParakeetModel::attendByHead(ThreadPool& pool, const Layer& layer, const float* q, const float* k, const float* v,
    int64_t frames, int64_t reach, const float* projected, float* attended) const
{
    constexpr int64_t panel = 32; // the tile products' panel width
    const int64_t d = file_.hparams.audioState, heads = file_.hparams.audioHeads, dh = d / heads;
    // Relative positions r = query − key from `reach` down to −reach; projected row p holds r = reach − p.
    const int64_t positions = 2 * reach + 1;
    const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
    // Rounded up to whole panels; byPanels fills the unused places of the last one with zeros.
    const int64_t keyPanels = (frames + panel - 1) / panel, positionPanels = (positions + panel - 1) / panel;
    // A head at a time: its keys and position rows are laid out once, by panels of 32, for every
    // block of its queries.
    pool.parallelFor(heads, 1, [&](int64_t begin, int64_t end) {
        // Scratch kept by the thread from layer to layer: the panels of keys and positions are
        // hundreds of KiB, and fresh ones would cost a page fault per 4 KiB at every layer. All of
        // it is written before it is read.
        thread_local std::vector<float> keyScratch, relativeScratch, valueScratch, panelScratch, qu, qv, content, position;
        float* keys = growScratch(keyScratch, static_cast<size_t>(keyPanels * dh * panel));
        float* relative = growScratch(relativeScratch, static_cast<size_t>(positionPanels * dh * panel));
        // The head's values by panels of its columns, [column panel][frame][32]: the weighted sum
        // reads them frame after frame, and rows of the whole width lie 4 KiB apart, where every
        // frame's 32 values would fall into the same sets of the first-level cache.
        const int64_t valuePanels = (dh + panel - 1) / panel;
        float* values = growScratch(valueScratch, static_cast<size_t>(valuePanels * frames * panel));
        // Rows [0, count) of `rows` (one head's slice of width dh, `d` apart) by panels [column][32],
        // zeros past the last row. A panel's 32 slices are first copied side by side: read across
        // where they lie, 4 KiB apart, they would all fall into the same sets of the first-level
        // cache and evict each other at every column.
        auto byPanels = [&](const float* rows, int64_t count, float* out, int64_t panels) {
            float* gathered = growScratch(panelScratch, static_cast<size_t>(panel * dh));
            for (int64_t p = 0; p < panels; ++p) {
                float* dst = out + p * dh * panel;
                const float* src = rows + p * panel * d;
                const int64_t n = std::min(panel, count - p * panel);
                if (n < panel)
                    std::fill_n(dst, dh * panel, 0.0f);
                for (int64_t j = 0; j < n; ++j)
                    std::copy_n(src + j * d, dh, gathered + j * dh);
                for (int64_t e = 0; e < dh; ++e)
                    for (int64_t j = 0; j < n; ++j)
                        dst[e * panel + j] = gathered[j * dh + e];
            }
        };
        for (int64_t head = begin; head < end; ++head) {
            byPanels(k + head * dh, frames, keys, keyPanels);
            byPanels(projected + head * dh, positions, relative, positionPanels);
            // The values are cut into column panels of 32 as well, and the last panel of a head
            // may be narrower. Here frames stay in order inside a panel, unlike the keys, which
            // are transposed.
            for (int64_t j = 0; j < frames; ++j)
                for (int64_t c = 0; c < dh; c += panel)
                    std::copy_n(v + j * d + head * dh + c, std::min(panel, dh - c), values + ((c / panel) * frames + j) * panel);
            for (int64_t i0 = 0; i0 < frames; i0 += kParakeetQueryBlock) {
                const int64_t i1 = std::min(frames, i0 + kParakeetQueryBlock), nq = i1 - i0;
                // The keys that at least one query of the block can reach. For queries 64 to 127
                // and a reach of 10 in a long recording, that is [54, 138).
                const int64_t k0 = std::max<int64_t>(0, i0 - reach), k1 = std::min(frames, i1 + reach);
                // Position rows follow reach − query + key, smallest for the last query with the
                // first key. With 300 frames, a reach of 299 and queries 64 to 127, the rows
                // needed are [172, 535).
                const int64_t p0 = std::max<int64_t>(0, reach - (i1 - 1) + k0);
                const int64_t p1 = std::min(positions, reach - i0 + k1);
                // Whole panels around the keys and positions the block needs.
                const int64_t kp0 = k0 / panel, kp1 = (k1 + panel - 1) / panel;
                const int64_t pp0 = p0 / panel, pp1 = (p1 + panel - 1) / panel;
                const int64_t keyColumns = (kp1 - kp0) * panel, positionColumns = (pp1 - pp0) * panel;
                biasedQueries(q, d, i0, nq, head, dh, layer.posBiasU, layer.posBiasV, qu, qv);
                growScratch(content, static_cast<size_t>(nq * keyColumns));
                growScratch(position, static_cast<size_t>(nq * positionColumns));
                floatTileProduct(nq, keyColumns, dh, qu.data(), dh, keys + kp0 * dh * panel, panel, dh * panel,
                    content.data(), keyColumns);
                floatTileProduct(nq, positionColumns, dh, qv.data(), dh, relative + pp0 * dh * panel, panel,
                    dh * panel, position.data(), positionColumns);
                const int64_t keyBase = kp0 * panel, positionBase = pp0 * panel;
                for (int64_t i = 0; i < nq; ++i) {
                    float* row = content.data() + i * keyColumns; // column key − keyBase
                    const float* shift = position.data() + i * positionColumns; // column position − positionBase
                    const int64_t query = i0 + i;
                    // Keys within reach of the query: [near, far); the others are masked.
                    const int64_t near = std::max(k0, query - reach), far = std::min(k1, query + reach + 1);
                    // Minus infinity becomes a weight of exactly 0 in the softmax, so the weighted
                    // sum below can run over [k0, k1) for every query alike.
                    std::fill(row + (k0 - keyBase), row + (near - keyBase), -std::numeric_limits<float>::infinity());
                    // Lines the position scores up with the keys: key j uses column reach − query
                    // + j. With a reach of 299, query 64 and key 0 that is row 235; the panels
                    // start at row 160, so it is column 75.
                    shiftAndScale(row + (near - keyBase), shift + (reach - query + near - positionBase), scale,
                        far - near);
                    std::fill(row + (far - keyBase), row + (k1 - keyBase), -std::numeric_limits<float>::infinity());
                    // Starts at k0, past the extra columns that rounding to whole panels brought
                    // in. Those hold scores of keys outside the block's range and must not share
                    // in the weights.
                    softmaxRows(row + (k0 - keyBase), 1, k1 - k0);
                }
                // The weights times the values of frames [k0, k1). Frames lie 32 values apart
                // inside a column panel, which is why k0 · panel reaches the first of them in each
                // panel.
                floatTileProduct(nq, dh, k1 - k0, content.data() + (k0 - keyBase), keyColumns, values + k0 * panel, panel,
                    frames * panel, attended + i0 * d + head * dh, d);
            }
        }
    });
}

// Projects h to queries, keys and values, attends, and projects the result into `out`. `work` must
// hold four blocks of frames · d floats, and must not overlap h or `out`.
void ParakeetModel::selfAttention(ThreadPool& pool, const Layer& layer, const float* h, int64_t frames, int64_t reach,
    const float* projected, float* out, float* work) const
{
    const int64_t d = file_.hparams.audioState;
    float* q = work;
    float* k = q + frames * d;
    float* v = k + frames * d;
    float* attended = v + frames * d;
    const auto encoderQ = encoderIntegerWeights_.find(layer.q.data), encoderK = encoderIntegerWeights_.find(layer.k.data),
               encoderV = encoderIntegerWeights_.find(layer.v.data);
    const auto integerQ = integerWeights_.find(layer.q.data), integerK = integerWeights_.find(layer.k.data),
               integerV = integerWeights_.find(layer.v.data);
    // The shared path needs all three matrices in the same layout, as each kernel has its own form
    // of quantised input. A mixture goes through product() one by one.
    if (encoderQ != encoderIntegerWeights_.end() && encoderK != encoderIntegerWeights_.end()
        && encoderV != encoderIntegerWeights_.end()) {
        // One quantisation of h serves all three.
        thread_local Q8Activations quantised;
        quantizeActivationLanes(pool, h, frames, d, quantised);
        signedQ8Product(pool, quantised, *encoderQ->second, nullptr, q);
        signedQ8Product(pool, quantised, *encoderK->second, nullptr, k);
        signedQ8Product(pool, quantised, *encoderV->second, nullptr, v);
    } else if (integerQ != integerWeights_.end() && integerK != integerWeights_.end() && integerV != integerWeights_.end()) {
        // One quantisation of h serves all three, into the thread's own buffers: fresh ones would
        // cost a page fault per 4 KiB at every layer.
        thread_local Q8Activations quantised;
        quantizeActivations(pool, h, frames, d, quantised);
        q8Matmul(pool, quantised, *integerQ->second, nullptr, q);
        q8Matmul(pool, quantised, *integerK->second, nullptr, k);
        q8Matmul(pool, quantised, *integerV->second, nullptr, v);
    } else {
        product(pool, h, frames, layer.q, nullptr, q);
        product(pool, h, frames, layer.k, nullptr, k);
        product(pool, h, frames, layer.v, nullptr, v);
    }
    attendByHead(pool, layer, q, k, v, frames, reach, projected, attended);
    product(pool, attended, frames, layer.out, nullptr, out);
}

// A gated pointwise product, a depthwise convolution over time with the batch norm folded in,
// SiLU, and a second pointwise product. `work` needs two blocks of frames · d floats, and two more
// when the gate is computed outside the kernel.
void ParakeetModel::convolution(
    ThreadPool& pool, const Layer& layer, const float* h, int64_t frames, float* out, float* work) const
{
    const int64_t d = file_.hparams.audioState, kernel = file_.hparams.convKernel, pad = (kernel - 1) / 2;
    float* gated = work;
    float* mixed = gated + frames * d;
    if (const auto encoder = encoderIntegerWeights_.find(layer.pointwise1.data);
        encoder != encoderIntegerWeights_.end() && d % SignedQ8Matrix::panelRows == 0) {
        thread_local Q8Activations quantised;
        quantizeActivationLanes(pool, h, frames, d, quantised);
        signedQ8Product(pool, quantised, *encoder->second, nullptr, gated, SignedQ8Epilogue::glu);
    } else if (const auto integer = integerWeights_.find(layer.pointwise1.data);
        integer != integerWeights_.end() && d % Q8Matrix::panelRows == 0) {
        q8Matmul(pool, h, frames, *integer->second, nullptr, gated, Q8Epilogue::glu);
    } else {
        float* wide = mixed + frames * d; // both halves of the first product
        product(pool, h, frames, layer.pointwise1, nullptr, wide);
        pool.parallelFor(frames, [&](int64_t begin, int64_t end) {
            // Row t of `wide` has 2 · d values: the first d are the signal, the next d pass
            // through the logistic function and scale it.
            for (int64_t t = begin; t < end; ++t)
                for (int64_t c = 0; c < d; ++c)
                    gated[t * d + c] = wide[t * 2 * d + c] * parakeetLogistic(wide[t * 2 * d + d + c]);
        });
    }
    pool.parallelFor(frames, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            float* o = mixed + t * d;
            // Taps that fall outside the frames are left out.
            const int64_t first = std::max<int64_t>(0, pad - t), last = std::min(kernel, frames + pad - t);
            depthwiseTapsUnfused(gated + (t + first - pad) * d, layer.depthwiseByTap.data() + first * d, last - first,
                d, layer.bnShift.data(), o);
            silu(o, d);
        }
    });
    product(pool, mixed, frames, layer.pointwise2, nullptr, out);
}

// Returns the encoded frames, `audioState` values each, after subsampling and all layers.
// Recordings longer than fullAttentionFrames attend within a limited distance, shorter ones over
// their whole length. Setting `abort` makes it throw RecognitionCancelled before the next layer;
// the subsampling and a layer already begun run to their end.
std::vector<float> ParakeetModel::encode(
    ThreadPool& pool, const ParakeetFeatures& features, int64_t fullAttentionFrames, const std::atomic<bool>* abort) const
{
    int64_t frames = 0;
    std::vector<float> x = subsample(pool, features, frames);
    const int64_t d = file_.hparams.audioState;
    const auto size = static_cast<size_t>(frames * d);
    // `wide` is also the attention's and the convolution's workspace.
    std::vector<float> h(size), y(size), wide(size * 4);
    // x += factor · y (none when y is null), then h = the norm of x: one pass over the rows.
    auto addNorm = [&](const float* residual, float factor, const Layer::Norm& norm, float* out) {
        addLayerNorm(pool, x.data(), residual, factor, out, frames, d, norm.gamma.data(), norm.beta.data(), kNormEps);
    };
    // frames − 1 is the largest distance between two frames, so it leaves nothing masked.
    const int64_t reach = frames > fullAttentionFrames ? kParakeetLocalContext : frames - 1;
    // Held for the whole loop: another call may replace the cached table meanwhile, and this
    // pointer keeps the rows alive.
    const auto positions = positionProjections(pool, reach);
    for (size_t l = 0; l < layers_.size(); ++l) {
        const Layer& layer = layers_[l];
        if (abort && abort->load(std::memory_order_relaxed))
            throw RecognitionCancelled();
        // No residual yet: x already holds the output of the layer before, or of the subsampling,
        // and is only normalised into h.
        addNorm(nullptr, 0.0f, layer.ff1Norm, h.data());
        product(pool, h.data(), frames, layer.ff1In, nullptr, wide.data(), true);
        product(pool, wide.data(), frames, layer.ff1Out, nullptr, y.data());
        // Both feed-forward blocks add half of their output; attention and convolution add theirs
        // in full. Each call adds the finished block's y and prepares the next block's input in
        // one pass.
        addNorm(y.data(), 0.5f, layer.attNorm, h.data());
        selfAttention(pool, layer, h.data(), frames, reach, positions->rows(l, reach, d), y.data(), wide.data());
        addNorm(y.data(), 1.0f, layer.convNorm, h.data());
        convolution(pool, layer, h.data(), frames, y.data(), wide.data());
        addNorm(y.data(), 1.0f, layer.ff2Norm, h.data());
        product(pool, h.data(), frames, layer.ff2In, nullptr, wide.data(), true);
        product(pool, wide.data(), frames, layer.ff2Out, nullptr, y.data());
        // Writes the norm back into x, so the next layer starts from normalised values. After the
        // last layer this is the result.
        addNorm(y.data(), 0.5f, layer.outNorm, x.data());
    }
    return x;
}

// All zeros, the state before any token. The layers' hidden and cell values lie one after another,
// `predictionWidth` each. `output` carries no prediction until predict() has run.
ParakeetPredictionState ParakeetModel::newPredictionState() const
{
    const auto width = static_cast<size_t>(file_.hparams.predictionWidth);
    ParakeetPredictionState state;
    state.hidden.assign(width * lstmInput_.size(), 0.0f);
    state.cell.assign(width * lstmInput_.size(), 0.0f);
    state.output.assign(width, 0.0f);
    return state;
}

void ParakeetModel::predict(ThreadPool& pool, ParakeetPredictionState& state, int32_t token) const
{
    ParakeetPredictionState* states[] = {&state};
    predict(pool, 1, states, &token);
}

// Advances `count` streams by one token each and leaves in every state's `output` the prediction,
// already projected for joint(). The states must be distinct objects, since the streams' gates are
// computed in parallel and written in place.
void ParakeetModel::predict(
    ThreadPool& pool, int64_t count, ParakeetPredictionState* const* states, const int32_t* tokens) const
{
    const int64_t p = file_.hparams.predictionWidth;
    // All tokens are checked before any state is touched, so a bad one leaves every stream as it
    // was. An id equal to vocabularySize is accepted: the embedding is read one row past the
    // ordinary tokens.
    for (int64_t i = 0; i < count; ++i)
        if (tokens[i] < 0 || tokens[i] > file_.hparams.vocabularySize)
            throw std::out_of_range(fmt::format("token {} outside the vocabulary", tokens[i]));
    const auto n = static_cast<size_t>(count);
    std::vector<float> xs(n * static_cast<size_t>(p)), gatesAll(n * static_cast<size_t>(4 * p)), recurrentAll(gatesAll.size());
    std::vector<const float*> in(n), hiddenIn(n);
    std::vector<float*> gates(n), recurrent(n), outputs(n);
    for (size_t i = 0; i < n; ++i) {
        float* x = xs.data() + i * static_cast<size_t>(p);
        dequantizeRow(embedding_.type, embedding_.row(tokens[i]), x, p);
        // These pointers stay fixed while the contents of xs change: first the token's embedding,
        // then the output of each layer in turn.
        in[i] = x;
        gates[i] = gatesAll.data() + i * static_cast<size_t>(4 * p);
        recurrent[i] = recurrentAll.data() + i * static_cast<size_t>(4 * p);
        outputs[i] = states[i]->output.data();
    }
    for (size_t l = 0; l < lstmInput_.size(); ++l) {
        for (size_t i = 0; i < n; ++i)
            hiddenIn[i] = states[i]->hidden.data() + static_cast<int64_t>(l) * p;
        // Both products must finish before the gates are computed, because hiddenIn points into
        // the states and the loop below overwrites those values.
        decoderProducts(pool, count, in.data(), lstmInput_[l], nullptr, gates.data());
        decoderProducts(pool, count, hiddenIn.data(), lstmHidden_[l], nullptr, recurrent.data());
        const auto& bias = lstmBias_[l];
        // Each stream's gates on a thread of its own.
        pool.parallelFor(count, 1, [&](int64_t first, int64_t last) {
            for (auto s = static_cast<size_t>(first); s < static_cast<size_t>(last); ++s) {
                float* hidden = states[s]->hidden.data() + static_cast<int64_t>(l) * p;
                float* cell = states[s]->cell.data() + static_cast<int64_t>(l) * p;
                const float* g = gates[s];
                const float* r = recurrent[s];
                // Gate blocks in file order: input, forget, output, candidate.
                for (int64_t i = 0; i < p; ++i) {
                    auto z = [&](int64_t block) {
                        const auto at = static_cast<size_t>(block * p + i);
                        return g[at] + r[at] + bias[at];
                    };
                    const float inGate = parakeetLogistic(z(0)), forget = parakeetLogistic(z(1)), output = parakeetLogistic(z(2));
                    const float candidate = std::tanh(z(3));
                    // The cell comes first, as the new hidden value is read from the new cell,
                    // while the gates were all derived from the old hidden values.
                    cell[i] = forget * cell[i] + inGate * candidate;
                    hidden[i] = output * std::tanh(cell[i]);
                }
                // Becomes the input of the next layer or, after the last one, of the projection
                // that follows the loop.
                std::copy_n(hidden, p, xs.data() + s * static_cast<size_t>(p));
            }
        });
    }
    // Projecting here spares joint() the work when one prediction is scored against several
    // frames.
    decoderProducts(pool, count, in.data(), jointPred_, &jointPredBias_, outputs.data());
}

// Brings all encoded frames to the width of the prediction in one product, so that joint() merely
// adds the two. Row t of the result is the projectedFrame to pass for frame t.
std::vector<float> ParakeetModel::projectEncoded(ThreadPool& pool, const std::vector<float>& encoded, int64_t frames) const
{
    std::vector<float> projected(static_cast<size_t>(frames * file_.hparams.predictionWidth));
    product(pool, encoded.data(), frames, jointEnc_, &jointEncBias_, projected.data());
    return projected;
}

void ParakeetModel::joint(ThreadPool& pool, const float* projectedFrame, const float* prediction, float* logProbs) const
{
    joint(pool, 1, &projectedFrame, &prediction, &logProbs);
}

// Scores each stream's pair of projected frame and prediction and writes log probabilities,
// jointWidth() values per stream. It reads the inputs without changing any state, so a pair can be
// scored again with the same result. The output buffers must not overlap.
void ParakeetModel::joint(ThreadPool& pool, int64_t count, const float* const* projectedFrames,
    const float* const* predictions, float* const* logProbs) const
{
    const int64_t p = file_.hparams.predictionWidth;
    const auto n = static_cast<size_t>(count);
    std::vector<float> zAll(n * static_cast<size_t>(p));
    std::vector<const float*> z(n);
    for (size_t s = 0; s < n; ++s) {
        float* zs = zAll.data() + s * static_cast<size_t>(p);
        for (int64_t i = 0; i < p; ++i)
            zs[i] = std::max(projectedFrames[s][i] + predictions[s][i], 0.0f);
        z[s] = zs;
    }
    decoderProducts(pool, count, z.data(), jointOut_, &jointOutBias_, logProbs);
    const int64_t width = jointWidth();
    // Each stream's softmax on a thread of its own: thousands of exponentials each.
    pool.parallelFor(count, 1, [&](int64_t begin, int64_t end) {
        for (int64_t s = begin; s < end; ++s) {
            float* out = logProbs[s];
            // Subtracting the largest score keeps the exponentials at or below 1, so large scores
            // cannot overflow, and the sum is at least 1. For scores 2 and 0 the sum is 1.135 and
            // logSum 2.127, which gives −0.127 and −2.127.
            const float peak = *std::max_element(out, out + width);
            double sum = 0;
            for (int64_t i = 0; i < width; ++i)
                sum += std::exp(static_cast<double>(out[i] - peak));
            const auto logSum = static_cast<float>(std::log(sum)) + peak;
            for (int64_t i = 0; i < width; ++i)
                out[i] -= logSum;
        }
    });
}

} // namespace vellumo::inference
