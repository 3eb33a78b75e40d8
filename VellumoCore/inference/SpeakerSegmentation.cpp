/*
 * Turns audio samples into log-probabilities over kClasses classes per output frame, with weights
 * gathered from an ONNX graph. Loading picks nodes by operator type and pairs norms with
 * convolutions by their order; the constructor then checks that the sizes chain from layer to
 * layer, which the run loops rely on when they index. A run takes each chunk through
 * normalisation, filter bank and conv blocks on its own, then sends all chunks together through
 * the LSTM and linear layers. Running leaves weights_ unchanged and works in local buffers, so
 * several threads can run one object.
 */
#include "inference/SpeakerSegmentation.h"

#include "inference/Ops.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

namespace vellumo::inference {

namespace {

OnnxError segmentationShapeError(const std::string& what)
{
    return OnnxError(OnnxError::Kind::missingTensor, fmt::format("segmentation network: {}", what));
}

float segSigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// Per-channel normalisation over time of [channels][length], then the affine step and a leaky ReLU.
void normalise(float* x, int64_t channels, int64_t length, const SpeakerSegmentationWeights::Norm& norm, float leak,
    bool activate)
{
    // Mean and variance are summed in double, so long rows lose little to rounding. The length
    // must be above zero, since both are divided by it.
    for (int64_t c = 0; c < channels; ++c) {
        float* row = x + c * length;
        double mean = 0, square = 0;
        for (int64_t t = 0; t < length; ++t)
            mean += row[t];
        mean /= static_cast<double>(length);
        for (int64_t t = 0; t < length; ++t) {
            const double d = row[t] - mean;
            square += d * d;
        }
        // The epsilon inside the root keeps a constant channel, whose variance is zero, from
        // dividing by zero.
        const double inv = 1.0 / std::sqrt(square / static_cast<double>(length) + norm.epsilon);
        // Folds normalisation and affine step into one multiply and add. With mean 2, inv 0.5,
        // norm scale 4 and bias 1, scale is 2 and shift is -3, so a sample of 3 becomes 3, the
        // same as (3 - 2) * 0.5 * 4 + 1.
        const float scale = static_cast<float>(inv * norm.scale[static_cast<size_t>(c)]);
        const float shift = norm.bias[static_cast<size_t>(c)] - static_cast<float>(mean) * scale;
        for (int64_t t = 0; t < length; ++t) {
            const float v = row[t] * scale + shift;
            row[t] = activate && v < 0 ? v * leak : v;
        }
    }
}

// Non-overlapping max pooling of [channels][length] (floor); returns the pooled length.
int64_t maxPool(const float* x, int64_t channels, int64_t length, int64_t size, bool absolute, std::vector<float>& out)
{
    // Samples past the last whole window are dropped: length 10 with size 3 gives 3 outputs and
    // leaves the tenth sample unused.
    const int64_t pooled = length / size;
    out.resize(static_cast<size_t>(channels * pooled));
    for (int64_t c = 0; c < channels; ++c) {
        const float* row = x + c * length;
        float* dst = out.data() + c * pooled;
        for (int64_t t = 0; t < pooled; ++t) {
            // With `absolute` the magnitude is taken before comparing, so a window of -5 and 2
            // yields 5 and no separate pass over the data is needed.
            float best = absolute ? std::fabs(row[t * size]) : row[t * size];
            for (int64_t j = 1; j < size; ++j)
                best = std::max(best, absolute ? std::fabs(row[t * size + j]) : row[t * size + j]);
            dst[t] = best;
        }
    }
    return pooled;
}

// One bidirectional LSTM layer over `batch` sequences x [batch][steps][input] into
// y [batch][steps][2·hidden] (forward | backward). The sequences share every product, so a time
// step is one matrix product over the batch rather than one vector product per sequence.
void bidirectionalLstm(const SpeakerSegmentationWeights::Lstm& layer, const float* x, int64_t batch, int64_t steps,
    float* y)
{
    const int64_t h = layer.hidden, g4 = 4 * h, rows = batch * steps;
    std::vector<float> gates(static_cast<size_t>(rows * g4));
    std::vector<float> state(static_cast<size_t>(batch * h)), cell(static_cast<size_t>(batch * h)),
        step(static_cast<size_t>(batch * g4));
    for (int64_t d = 0; d < 2; ++d) {
        // Each weight array holds the forward direction's block first and the backward one after
        // it, so d selects the block by its size.
        const float* w = layer.w.data() + d * g4 * layer.input;
        const float* r = layer.r.data() + d * g4 * h;
        const float* b = layer.b.data() + d * 2 * g4;
        // The input's share of the gates does not depend on the running state, so it is computed
        // for all time steps at once. Only the recurrent product has to go step by step.
        gemm(true, rows, g4, layer.input, 1.0f, x, layer.input, w, layer.input, 0.0f, gates.data(), g4);
        // The bias block holds 4·hidden input biases followed by 4·hidden recurrent ones. Both are
        // the same at every step, so they are added here once.
        for (int64_t t = 0; t < rows; ++t)
            for (int64_t k = 0; k < g4; ++k)
                gates[static_cast<size_t>(t * g4 + k)] += b[k] + b[g4 + k];
        // Each direction starts from zeros; otherwise the forward pass's final state would leak
        // into the backward pass.
        std::fill(state.begin(), state.end(), 0.0f);
        std::fill(cell.begin(), cell.end(), 0.0f);
        for (int64_t i = 0; i < steps; ++i) {
            // The backward direction visits the last step first: with 5 steps, i = 0 reads t = 4.
            // Results are stored at t rather than i, so both halves of an output row describe the
            // same moment.
            const int64_t t = d == 0 ? i : steps - 1 - i;
            for (int64_t n = 0; n < batch; ++n) {
                const float* g = gates.data() + (n * steps + t) * g4;
                std::copy(g, g + g4, step.begin() + n * g4);
            }
            // The trailing 1.0f keeps the input share already copied into step and adds the
            // recurrent share to it. The product reads state for the whole batch before the loop
            // below overwrites it.
            gemm(true, batch, g4, h, 1.0f, state.data(), h, r, h, 1.0f, step.data(), g4);
            for (int64_t n = 0; n < batch; ++n) {
                const float* z = step.data() + n * g4;
                float* hidden = state.data() + n * h;
                float* memory = cell.data() + n * h;
                float* out = y + (n * steps + t) * 2 * h + d * h;
                for (int64_t j = 0; j < h; ++j) {
                    // The four blocks of z follow the ONNX gate order: input, output, forget,
                    // cell.
                    const float in = segSigmoid(z[j]);
                    const float o = segSigmoid(z[h + j]);
                    const float f = segSigmoid(z[2 * h + j]);
                    const float c = std::tanh(z[3 * h + j]);
                    // The cell is updated first because the hidden value is taken from its new
                    // content.
                    memory[j] = f * memory[j] + in * c;
                    hidden[j] = o * std::tanh(memory[j]);
                    out[j] = hidden[j];
                }
            }
        }
    }
}

std::vector<float> floatsOf(const OnnxTensor& t, std::vector<int64_t> dims, const std::string& role)
{
    // Dimensions must match exactly, not just in element count, so a transposed weight is refused
    // unless its sides are equal.
    if (t.dims != dims)
        throw segmentationShapeError(fmt::format("{} has shape [{}], expected [{}]", role, fmt::join(t.dims, ","),
            fmt::join(dims, ",")));
    return t.floats;
}

// The vector lengths are not compared with a channel count here; validate() does that once the
// convolutions are known.
SpeakerSegmentationWeights::Norm normFrom(const OnnxModel& model, const OnnxNode& node)
{
    SpeakerSegmentationWeights::Norm norm;
    norm.scale = model.requireConstant(node.input(1), "instance-norm scale").floats;
    norm.bias = model.requireConstant(node.input(2), "instance-norm bias").floats;
    norm.epsilon = node.floatAttribute("epsilon", 1e-5f);
    return norm;
}

// The initialiser whose last dotted name component is `last` (exporters prefix module paths).
const OnnxTensor* initializerEndingWith(const OnnxModel& model, const std::string& last)
{
    // The leading dot forces a match on a whole name component: "n_" matches "sinc.n_" but not
    // "mean_". The first match in the map's order is returned.
    const std::string dotted = "." + last;
    for (const auto& [name, tensor] : model.initializers)
        if (name == last
            || (name.size() > dotted.size() && name.compare(name.size() - dotted.size(), dotted.size(), dotted) == 0))
            return &tensor;
    return nullptr;
}

} // namespace

// Builds two windowed band-pass rows per band, all the even (cosine) rows first and then all the
// odd (sine) rows. Only the first half of each row is computed and the rest is mirrored around the
// centre, so `kernel` has to be odd. With a kernel of 251, half is 125 and index 0 mirrors to 250.
std::vector<float> sincFilters(const std::vector<float>& lowHz, const std::vector<float>& bandHz, int64_t kernel,
    double sampleRate, const std::vector<float>& window, const std::vector<float>& times)
{
    const int64_t pairs = static_cast<int64_t>(lowHz.size()), half = kernel / 2;
    std::vector<float> filters(static_cast<size_t>(2 * pairs * kernel));
    for (int64_t k = 0; k < pairs; ++k) {
        // Taking magnitudes makes the sign of the learned values irrelevant, and the added 50s
        // keep the low edge and the width away from zero. Values of 30 and 100 give edges of 80
        // and 230 Hz. The upper edge stops at half the sample rate.
        const double low = 50.0 + std::fabs(static_cast<double>(lowHz[static_cast<size_t>(k)]));
        const double high = std::clamp(low + 50.0 + std::fabs(static_cast<double>(bandHz[static_cast<size_t>(k)])), 50.0,
            sampleRate / 2);
        const double band = high - low;
        float* cosRow = filters.data() + k * kernel;
        float* sinRow = filters.data() + (pairs + k) * kernel;
        // Times carry the factor 2π / sampleRate, so an edge in Hz times n is an angle. The
        // computed grid ends at j = half - 1, one sample before the centre, so n never reaches
        // zero in the divisions below. Stored grids and windows are used only if they have exactly
        // `half` entries.
        for (int64_t j = 0; j < half; ++j) {
            // Times −half … −1 samples, and the first half of a symmetric Hamming window.
            const double n = times.size() == static_cast<size_t>(half)
                ? static_cast<double>(times[static_cast<size_t>(j)])
                : 2 * std::numbers::pi * static_cast<double>(j - half) / sampleRate;
            const double w = window.size() == static_cast<size_t>(half)
                ? static_cast<double>(window[static_cast<size_t>(j)])
                : 0.54 - 0.46 * std::cos(2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(kernel - 1));
            // As n nears zero the sine difference over n / 2 approaches 2 * band, so dividing by
            // that scales the centre of the even filter to 1. The cosine difference goes to 0
            // there.
            const double even = (std::sin(high * n) - std::sin(low * n)) / (n / 2) * w / (2 * band);
            const double odd = (std::cos(low * n) - std::cos(high * n)) / (n / 2) * w / (2 * band);
            cosRow[j] = static_cast<float>(even);
            cosRow[kernel - 1 - j] = static_cast<float>(even);
            // The sine filter is antisymmetric, so its mirrored half changes sign.
            sinRow[j] = static_cast<float>(odd);
            sinRow[kernel - 1 - j] = static_cast<float>(-odd);
        }
        // These are the limits of the two formulas at n = 0, where they cannot be evaluated
        // directly.
        cosRow[half] = 1.0f;
        sinRow[half] = 0.0f;
    }
    return filters;
}

// Follows the data through the network: `channels` and then `width` hold the previous layer's
// output size, and the next layer must accept exactly that. The first mismatch throws.
void SpeakerSegmentationWeights::validate() const
{
    auto need = [](bool ok, const std::string& what) {
        if (!ok)
            throw segmentationShapeError(what);
    };
    need(waveform.scale.size() == 1 && waveform.bias.size() == 1, "waveform norm is not one channel");
    need(sinc.in == 1 && sinc.kernel > 0 && sinc.stride > 0 && sinc.weight.size() == static_cast<size_t>(sinc.out * sinc.kernel),
        "filter bank shape");
    // One norm follows the filter bank and one follows each later convolution, so 2 convolutions
    // need 3 norms.
    need(norms.size() == convs.size() + 1, "one norm per conv block");
    int64_t channels = sinc.out;
    for (size_t i = 0; i < norms.size(); ++i) {
        need(norms[i].scale.size() == static_cast<size_t>(channels) && norms[i].bias.size() == static_cast<size_t>(channels),
            fmt::format("norm {} width", i));
        if (i < convs.size()) {
            const Conv& c = convs[i];
            // A convolution may have no bias at all, in which case runBatch passes a null pointer
            // for it.
            need(c.in == channels && c.weight.size() == static_cast<size_t>(c.out * c.in * c.kernel)
                    && (c.bias.empty() || c.bias.size() == static_cast<size_t>(c.out)),
                fmt::format("conv {} shape", i));
            channels = c.out;
        }
    }
    need(!lstm.empty(), "no LSTM layers");
    int64_t width = channels;
    for (const auto& l : lstm) {
        // The factor 2 is for the directions and 4 for the gates. The bias has 8 because input and
        // recurrent biases are stored apart: 128 hidden units need 2 * 8 * 128 = 2048 values.
        need(l.input == width && l.hidden > 0 && l.w.size() == static_cast<size_t>(2 * 4 * l.hidden * l.input)
                && l.r.size() == static_cast<size_t>(2 * 4 * l.hidden * l.hidden) && l.b.size() == static_cast<size_t>(2 * 8 * l.hidden),
            "LSTM layer shape");
        // Forward and backward outputs sit side by side, so 128 hidden units feed 256 inputs to
        // the next layer.
        width = 2 * l.hidden;
    }
    need(!linear.empty(), "no classifier");
    for (const auto& l : linear) {
        need(l.in == width && l.weight.size() == static_cast<size_t>(l.in * l.out) && l.bias.size() == static_cast<size_t>(l.out),
            "linear layer shape");
        width = l.out;
    }
    // The final softmax steps through its input in rows of kClasses, so another width would mix up
    // frames.
    need(width == SpeakerSegmentation::kClasses, "classifier does not give 7 classes");
    need(pool > 0, "pool size");
}

SpeakerSegmentation::SpeakerSegmentation(SpeakerSegmentationWeights weights) : weights_(std::move(weights))
{
    // Checking here covers weights filled in by hand as well as those read from a graph.
    weights_.validate();
}

SpeakerSegmentation SpeakerSegmentation::load(const std::filesystem::path& file)
{
    return fromOnnx(OnnxModel::load(file));
}

SpeakerSegmentation SpeakerSegmentation::fromOnnx(const OnnxModel& model)
{
    model.requireOperators({"Abs", "Add", "Cast", "Clip", "Concat", "Constant", "ConstantOfShape", "Conv", "Cos", "Div",
        "Gather", "Identity", "InstanceNormalization", "LSTM", "LeakyRelu", "LogSoftmax", "MatMul", "MaxPool", "Mul",
        "Neg", "Reshape", "Shape", "Sin", "Slice", "Squeeze", "Sub", "Transpose", "Unsqueeze"});
    SpeakerSegmentationWeights w;
    const auto norms = model.nodesOf("InstanceNormalization");
    const auto convs = model.nodesOf("Conv");
    const auto lstms = model.nodesOf("LSTM");
    const auto pools = model.nodesOf("MaxPool");
    // The first norm belongs to the waveform and each convolution, the filter bank included, has
    // one after it, so 3 convolutions come with 4 norms. The first convolution is taken to be the
    // filter bank.
    if (norms.size() < 2 || convs.size() != norms.size() - 1 || lstms.empty() || pools.empty())
        throw segmentationShapeError("graph is not norm, filter bank, conv blocks and LSTM");
    w.waveform = normFrom(model, *norms[0]);
    for (size_t i = 1; i < norms.size(); ++i)
        w.norms.push_back(normFrom(model, *norms[i]));
    const auto poolKernel = pools[0]->intsAttribute("kernel_shape");
    // Zero stands for a kernel that is not one-dimensional and cannot get through: either the
    // stride check below or validate() refuses it. The first pooling node sets the size used in
    // every block.
    w.pool = poolKernel.size() == 1 ? poolKernel[0] : 0;
    if (const auto strides = pools[0]->intsAttribute("strides"); strides.size() != 1 || strides[0] != w.pool)
        throw segmentationShapeError("pooling stride differs from its size");
    if (const auto leaky = model.nodesOf("LeakyRelu"); !leaky.empty())
        w.leak = leaky[0]->floatAttribute("alpha", 0.01f);

    // Reads a convolution's settings from its node and takes the weights either from a constant in
    // the graph or, when `computed` is given, from filters built by the caller.
    auto convFrom = [&](const OnnxNode& node, const std::vector<float>* computed) {
        SpeakerSegmentationWeights::Conv c;
        const auto kernel = node.intsAttribute("kernel_shape");
        const auto strides = node.intsAttribute("strides");
        const auto pads = node.intsAttribute("pads");
        if (kernel.size() != 1 || (!strides.empty() && strides.size() != 1)
            || std::any_of(pads.begin(), pads.end(), [](int64_t p) { return p != 0; }) || node.intAttribute("group", 1) != 1)
            throw segmentationShapeError(fmt::format("conv \"{}\" is not a plain unpadded 1-D conv", node.name));
        c.kernel = kernel[0];
        c.stride = strides.empty() ? 1 : strides[0];
        if (computed) {
            c.weight = *computed;
        } else {
            const OnnxTensor& weight = model.requireConstant(node.input(1), "conv");
            if (weight.dims.size() != 3 || weight.dims[2] != c.kernel)
                throw segmentationShapeError(fmt::format("conv \"{}\" weight shape", node.name));
            c.weight = weight.floats;
        }
        // For computed filters, in and out are provisional and the caller overwrites them.
        // Constant weights replace them below with the sizes from their [out, in, kernel] shape.
        c.in = static_cast<int64_t>(c.weight.size()) / std::max<int64_t>(1, c.kernel);
        if (!node.input(2).empty())
            c.bias = model.requireConstant(node.input(2), "conv bias").floats;
        c.out = c.bias.empty() ? 0 : static_cast<int64_t>(c.bias.size());
        if (!computed) {
            const OnnxTensor& weight = *model.constant(node.input(1));
            c.out = weight.dims[0];
            c.in = weight.dims[1];
        }
        return c;
    };

    // The filter bank is a plain weight in folded exports and computed from its learned band
    // edges in the others.
    if (model.constant(convs[0]->input(1))) {
        w.sinc = convFrom(*convs[0], nullptr);
    } else {
        const OnnxTensor* low = initializerEndingWith(model, "low_hz_");
        const OnnxTensor* band = initializerEndingWith(model, "band_hz_");
        // Each band needs both its low edge and its width, so the two lists must be equally long.
        if (!low || !band || !low->isFloat() || !band->isFloat() || low->floats.size() != band->floats.size())
            throw segmentationShapeError("filter bank has neither weights nor band edges");
        const auto kernel = convs[0]->intsAttribute("kernel_shape");
        // An even kernel has no centre sample: with a size of 4, the centre value written at index
        // 2 would overwrite a mirrored one.
        if (kernel.size() != 1 || kernel[0] % 2 == 0)
            throw segmentationShapeError("filter bank kernel");
        // The window and time grid travel with the file when it has them.
        const OnnxTensor* window = initializerEndingWith(model, "window_");
        const OnnxTensor* times = initializerEndingWith(model, "n_");
        // An empty vector does not have the expected length, which makes sincFilters compute the
        // window or time grid itself. The band edges are laid out for samples at 16 kHz.
        const auto filters = sincFilters(low->floats, band->floats, kernel[0], 16000.0,
            window && window->isFloat() ? window->floats : std::vector<float>{},
            times && times->isFloat() ? times->floats : std::vector<float>{});
        w.sinc = convFrom(*convs[0], &filters);
        w.sinc.in = 1;
        // Each band contributes an even and an odd filter, so 40 bands give 80 channels.
        w.sinc.out = 2 * static_cast<int64_t>(low->floats.size());
    }
    for (size_t i = 1; i < convs.size(); ++i)
        w.convs.push_back(convFrom(*convs[i], nullptr));

    // The classifier is read from the MatMul nodes after the last LSTM, so matrix products earlier
    // in the graph are not mistaken for its layers.
    size_t lastLstm = 0;
    for (size_t i = 0; i < model.nodes.size(); ++i)
        if (model.nodes[i].opType == "LSTM")
            lastLstm = i;
    for (const OnnxNode* node : lstms) {
        // Input 4 would carry a length per sequence, but bidirectionalLstm runs each sequence over
        // its full number of steps.
        const auto* direction = node->attribute("direction");
        if (!direction || direction->s != "bidirectional" || !node->input(4).empty())
            throw segmentationShapeError(fmt::format("LSTM \"{}\" is not bidirectional over whole sequences", node->name));
        // bidirectionalLstm has sigmoid and tanh, separate input and forget gates and no peepholes
        // (input 7) built in, so nodes asking for something else are refused rather than run with
        // wrong results.
        if (node->attribute("activations") || node->attribute("clip") || node->intAttribute("input_forget", 0) != 0
            || node->intAttribute("layout", 0) != 0 || !node->input(7).empty())
            throw segmentationShapeError(fmt::format("LSTM \"{}\" uses options we do not run", node->name));
        SpeakerSegmentationWeights::Lstm l;
        l.hidden = node->intAttribute("hidden_size", 0);
        const OnnxTensor& wt = model.requireConstant(node->input(1), "LSTM input");
        if (wt.dims.size() != 3 || l.hidden <= 0)
            throw segmentationShapeError("LSTM input weight shape");
        l.input = wt.dims[2];
        l.w = floatsOf(wt, {2, 4 * l.hidden, l.input}, "LSTM input weight");
        l.r = floatsOf(model.requireConstant(node->input(2), "LSTM recurrent"), {2, 4 * l.hidden, l.hidden}, "LSTM recurrent weight");
        // Zeros stand in for an absent bias, so the LSTM loop needs no special case; 16 is 2
        // directions times 8 blocks.
        if (node->input(3).empty())
            l.b.assign(static_cast<size_t>(16 * l.hidden), 0.0f);
        else
            l.b = floatsOf(model.requireConstant(node->input(3), "LSTM bias"), {2, 8 * l.hidden}, "LSTM bias");
        w.lstm.push_back(std::move(l));
    }
    for (size_t i = lastLstm + 1; i < model.nodes.size(); ++i) {
        const OnnxNode& node = model.nodes[i];
        if (node.opType != "MatMul")
            continue;
        SpeakerSegmentationWeights::Linear l;
        const OnnxTensor& weight = model.requireConstant(node.input(1), "linear");
        if (weight.dims.size() != 2)
            throw segmentationShapeError("linear weight is not a matrix");
        // MatMul weights are stored [in × out], the other way round from the LSTM's, which is why
        // the products in runBatch pass a different first flag to gemm.
        l.in = weight.dims[0];
        l.out = weight.dims[1];
        l.weight = weight.floats;
        const OnnxNode* add = model.consumerOf(node.outputs.at(0));
        if (!add || add->opType != "Add")
            throw segmentationShapeError("linear layer without its bias");
        // Addition has no fixed operand order, so the bias is whichever input is not the product.
        const std::string biasName = add->input(0) == node.outputs[0] ? add->input(1) : add->input(0);
        l.bias = model.requireConstant(biasName, "linear bias").floats;
        w.linear.push_back(std::move(l));
    }
    return SpeakerSegmentation(std::move(w));
}

// Follows the length through the same convolutions and poolings as runBatch and gives 0 when the
// samples run out on the way. With kernel 251, stride 10, pool 3 and two convolutions of size 5
// and stride 1, 160000 samples give 15975, 5325, 1773 and then 589 frames.
int64_t SpeakerSegmentation::frames(int64_t samples) const
{
    if (samples < weights_.sinc.kernel)
        return 0;
    int64_t length = (samples - weights_.sinc.kernel) / weights_.sinc.stride + 1;
    length /= weights_.pool;
    for (const auto& c : weights_.convs) {
        if (length < c.kernel)
            return 0;
        length = ((length - c.kernel) / c.stride + 1) / weights_.pool;
    }
    return length;
}

std::vector<float> SpeakerSegmentation::run(const float* samples, int64_t count) const
{
    return runBatch(samples, 1, count);
}

std::vector<float> SpeakerSegmentation::runBatch(const float* samples, int64_t batch, int64_t count) const
{
    const auto& w = weights_;
    const int64_t frameCount = frames(count);
    // Past this point every intermediate length is at least 1, so the normalisation never divides
    // by zero.
    if (frameCount <= 0 || batch <= 0)
        return {};

    // The convolutional front end, one chunk at a time, into time-major rows [batch][length][channels].
    std::vector<float> scratch, a, b, rows;
    // All chunks have the same sample count and so end with the same length and channels; the
    // values left by the last one describe the whole batch.
    int64_t length = 0, channels = 0;
    for (int64_t n = 0; n < batch; ++n) {
        // The samples are copied because normalise works in place and the caller's buffer is
        // const.
        std::vector<float> wave(samples + n * count, samples + (n + 1) * count);
        normalise(wave.data(), 1, count, w.waveform, w.leak, false);
        Conv2dShape shape;
        shape.width = count;
        shape.outChannels = w.sinc.out;
        shape.kernelW = w.sinc.kernel;
        shape.strideW = w.sinc.stride;
        a.resize(static_cast<size_t>(shape.outChannels * shape.outWidth()));
        conv2d(shape, wave.data(), w.sinc.weight.data(), nullptr, a.data(), scratch);
        channels = shape.outChannels;
        // Only the filter bank's output is pooled by magnitude; the later blocks pool signed
        // values.
        length = maxPool(a.data(), channels, shape.outWidth(), w.pool, true, b);
        normalise(b.data(), channels, length, w.norms[0], w.leak, true);
        for (size_t i = 0; i < w.convs.size(); ++i) {
            const auto& c = w.convs[i];
            Conv2dShape s;
            s.inChannels = channels;
            s.width = length;
            s.outChannels = c.out;
            s.kernelW = c.kernel;
            s.strideW = c.stride;
            a.resize(static_cast<size_t>(s.outChannels * s.outWidth()));
            conv2d(s, b.data(), c.weight.data(), c.bias.empty() ? nullptr : c.bias.data(), a.data(), scratch);
            channels = c.out;
            length = maxPool(a.data(), channels, s.outWidth(), w.pool, false, b);
            normalise(b.data(), channels, length, w.norms[i + 1], w.leak, true);
        }
        // The first chunk allocates room for the whole batch. Later calls ask for the same size
        // and so leave the rows already written untouched.
        rows.resize(static_cast<size_t>(batch * length * channels));
        float* chunk = rows.data() + n * length * channels;
        // Turns channel-major data into one contiguous row per time step, the layout the matrix
        // products below read.
        for (int64_t c = 0; c < channels; ++c)
            for (int64_t t = 0; t < length; ++t)
                chunk[t * channels + c] = b[static_cast<size_t>(c * length + t)];
    }
    a = std::move(rows);
    const int64_t all = batch * length;
    for (const auto& layer : w.lstm) {
        b.resize(static_cast<size_t>(all * 2 * layer.hidden));
        bidirectionalLstm(layer, a.data(), batch, length, b.data());
        // Swapping makes this layer's output the next one's input and hands the old buffer back
        // for reuse.
        std::swap(a, b);
    }
    for (size_t i = 0; i < w.linear.size(); ++i) {
        const auto& l = w.linear[i];
        b.resize(static_cast<size_t>(all * l.out));
        // Each output row starts as a copy of the bias, and gemm, with 1.0f as its last factor,
        // adds the product on top.
        for (int64_t t = 0; t < all; ++t)
            std::copy(l.bias.begin(), l.bias.end(), b.begin() + t * l.out);
        gemm(false, all, l.out, l.in, 1.0f, a.data(), l.in, l.weight.data(), l.out, 1.0f, b.data(), l.out);
        // The last layer gets no leaky ReLU, since its raw scores go into the log-softmax.
        if (i + 1 < w.linear.size())
            for (auto& v : b)
                v = v < 0 ? v * w.leak : v;
        std::swap(a, b);
    }
    std::vector<float> out(static_cast<size_t>(batch * frameCount * kClasses));
    for (int64_t n = 0; n < batch; ++n)
        for (int64_t t = 0; t < frameCount; ++t) {
            // Reading steps by length and writing by frameCount, so frames() has to arrive at the
            // same number as the loops above.
            const float* row = a.data() + (n * length + t) * kClasses;
            float* dst = out.data() + (n * frameCount + t) * kClasses;
            // Subtracting the largest score first keeps exp from overflowing. Seven equal scores
            // of 1000 give a sum of 7 and a shift of about 1001.946, so each result is about
            // -1.946, the logarithm of 1/7.
            const float top = *std::max_element(row, row + kClasses);
            double sum = 0;
            for (int64_t k = 0; k < kClasses; ++k)
                sum += std::exp(static_cast<double>(row[k] - top));
            const float shift = top + static_cast<float>(std::log(sum));
            for (int64_t k = 0; k < kClasses; ++k)
                dst[k] = row[k] - shift;
        }
    return out;
}

std::vector<float> SpeakerSegmentation::run(ThreadPool& pool, const float* samples, int64_t batch, int64_t count) const
{
    const int64_t per = frames(count) * kClasses;
    std::vector<float> out(static_cast<size_t>(batch * per));
    // Each range of chunks writes only its own part of out, which is already at full size, so the
    // threads need no lock. Chunks can be split freely because neither normalisation nor LSTM
    // state passes from one to another. For chunks too short to give a frame, runBatch returns
    // nothing and the copy is empty.
    pool.parallelFor(batch, [&](int64_t begin, int64_t end) {
        const auto y = runBatch(samples + begin * count, end - begin, count);
        std::copy(y.begin(), y.end(), out.begin() + begin * per);
    });
    return out;
}

} // namespace vellumo::inference
