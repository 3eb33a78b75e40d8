#include "inference/whisper/WhisperModel.h"

#include "inference/kernels/conversions/RowConversions.h"
#include "inference/kernels/convolutions/Convolutions.h"
#include "inference/kernels/elementwise/Activations.h"
#include "inference/kernels/elementwise/Norms.h"
#include "inference/kernels/products/Attention.h"
#include "inference/kernels/products/FramePowers.h"
#include "inference/kernels/products/MatrixProducts.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace vellumo::inference {

namespace {

constexpr int64_t kFft = 400;
constexpr int64_t kHop = 160;
constexpr float kLayerNormEps = 1e-5f;

// A bias stored as [n] or, for the convolutions, as [1, n].
const TensorView& vectorOrColumn(const TensorTable& t, const std::string& name, int64_t n)
{
    const auto& all = t.all();
    const auto it = all.find(name);
    if (it != all.end() && it->second.ne[0] == 1)
        return t.get(name, {1, n});
    return t.get(name, {n});
}

} // namespace

LogMel logMelSpectrogram(ThreadPool& pool, const float* samples, int64_t count, const WhisperModelFile& file)
{
    const int64_t bins = file.melFilterBins;
    const int64_t freqs = file.melFilterFrequencies;
    if (freqs != kFft / 2 + 1)
        throw ModelFileError(ModelFileError::Kind::malformed, "mel filters do not match a 400-point FFT");
    // One window of silence after the audio, so the last window has its full length.
    const int64_t padded = count + 2 * file.hparams.audioContext * kHop;
    std::vector<float> audio(static_cast<size_t>(padded + kFft), 0.0f);
    for (int64_t i = 0; i < count; ++i)
        audio[static_cast<size_t>(kFft / 2 + i)] = samples[i];
    // Centre the frames: reflect the first samples in front (the tail is silence already).
    for (int64_t i = 1; i <= kFft / 2 && i < padded; ++i)
        audio[static_cast<size_t>(kFft / 2 - i)] = audio[static_cast<size_t>(kFft / 2 + i)];
    const int64_t frames = padded / kHop; // the STFT's last frame is dropped, as whisper does
    std::vector<double> window(static_cast<size_t>(kFft));
    for (int64_t n = 0; n < kFft; ++n)
        window[static_cast<size_t>(n)] = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / kFft);
    LogMel mel;
    mel.bins = bins;
    mel.frames = frames;
    mel.values.assign(static_cast<size_t>(bins * frames), 0.0f);
    std::vector<float> melChunk;
    framePowers(pool, audio.data(), frames, kHop, window, [&](int64_t f0, int64_t n, const float* power) {
        melChunk.resize(static_cast<size_t>(n * bins));
        gemm(pool, true, n, bins, freqs, 1.0f, power, freqs, file.melFilters.data(), freqs, 0.0f, melChunk.data(), bins);
        for (int64_t i = 0; i < n; ++i)
            for (int64_t b = 0; b < bins; ++b)
                mel.values[static_cast<size_t>(b * frames + f0 + i)]
                    = std::log10(std::max(melChunk[static_cast<size_t>(i * bins + b)], 1e-10f));
    });
    const float peak = *std::max_element(mel.values.begin(), mel.values.end());
    for (auto& v : mel.values)
        v = (std::max(v, peak - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

WhisperModel::Linear WhisperModel::linear(const std::string& weight, const std::string& bias, int64_t rows,
    int64_t columns) const
{
    Linear l;
    l.weight = file_.tensors.get(weight, {columns, rows});
    if (!bias.empty()) {
        l.biasView = file_.tensors.get(bias, {rows});
        l.bias = toFloats(l.biasView);
    }
    return l; // half-precision and quantised weights are rearranged by rearrangeWeights()
}

WhisperModel::Block WhisperModel::loadBlock(const std::string& p, int64_t d, bool cross) const
{
    const auto& t = file_.tensors;
    auto attention = [&](const std::string& a) {
        Attention at;
        at.query = linear(a + ".query.weight", a + ".query.bias", d, d);
        at.key = linear(a + ".key.weight", "", d, d);
        at.value = linear(a + ".value.weight", a + ".value.bias", d, d);
        at.out = linear(a + ".out.weight", a + ".out.bias", d, d);
        return at;
    };
    Block b;
    b.attnLnW = t.get(p + "attn_ln.weight", {d});
    b.attnLnB = t.get(p + "attn_ln.bias", {d});
    b.attn = attention(p + "attn");
    if (cross) {
        b.crossLnW = t.get(p + "cross_attn_ln.weight", {d});
        b.crossLnB = t.get(p + "cross_attn_ln.bias", {d});
        b.cross = attention(p + "cross_attn");
    }
    b.mlpLnW = t.get(p + "mlp_ln.weight", {d});
    b.mlpLnB = t.get(p + "mlp_ln.bias", {d});
    b.fc1 = linear(p + "mlp.0.weight", p + "mlp.0.bias", 4 * d, d);
    b.fc2 = linear(p + "mlp.2.weight", p + "mlp.2.bias", d, 4 * d);
    return b;
}

WhisperModel WhisperModel::load(const std::filesystem::path& path, const KeepRelaid& keep)
{
    // Taken before the mapping: a file replaced in between is then taken for a new one.
    const auto source = keep.kept() ? ModelFileIdentity::of(path) : std::nullopt;
    WhisperModelFile file = WhisperModelFile::load(path);
    if (!source)
        return WhisperModel(std::move(file));
    RelaidWeights::sweep(keep.folder, path);
    return WhisperModel(std::move(file), RelaidWeights::pathFor(path, keep.folder), *source);
}

WhisperModel::WhisperModel(WhisperModelFile file) : WhisperModel(std::move(file), nullptr, nullptr) {}

WhisperModel::WhisperModel(WhisperModelFile file, const std::filesystem::path& relaid, const ModelFileIdentity& source)
    : WhisperModel(std::move(file), &relaid, &source)
{
}

WhisperModel::WhisperModel(WhisperModelFile file, const std::filesystem::path* relaid, const ModelFileIdentity* source)
    : file_(std::move(file))
{
    const auto& hp = file_.hparams;
    const auto& t = file_.tensors;
    const int64_t da = hp.audioState, dt = hp.textState;
    conv1W_ = t.get("encoder.conv1.weight", {3, hp.melBins, da});
    conv1B_ = vectorOrColumn(t, "encoder.conv1.bias", da);
    conv2W_ = t.get("encoder.conv2.weight", {3, da, da});
    conv2B_ = vectorOrColumn(t, "encoder.conv2.bias", da);
    encPos_ = t.get("encoder.positional_embedding", {da, hp.audioContext});
    encLnW_ = t.get("encoder.ln_post.weight", {da});
    encLnB_ = t.get("encoder.ln_post.bias", {da});
    tokenEmbedding_ = linear("decoder.token_embedding.weight", "", hp.vocabularySize, dt);
    decPos_ = t.get("decoder.positional_embedding", {dt, hp.textContext});
    decLnW_ = t.get("decoder.ln.weight", {dt});
    decLnB_ = t.get("decoder.ln.bias", {dt});
    if (da != dt)
        throw ModelFileError(ModelFileError::Kind::malformed, "audio and text widths differ");
    for (int i = 0; i < hp.audioLayers; ++i)
        encoder_.push_back(loadBlock(fmt::format("encoder.blocks.{}.", i), da, false));
    for (int i = 0; i < hp.textLayers; ++i)
        decoder_.push_back(loadBlock(fmt::format("decoder.blocks.{}.", i), dt, true));
    rearrangeWeights(relaid, source);
}

void WhisperModel::rearrangeWeights(const std::filesystem::path* relaid, const ModelFileIdentity* source)
{
    std::vector<Linear*> matrices;
    auto add = [&matrices](Linear& l) {
        if (l.weight.type == DType::F16 || l.weight.type == DType::Q8_0 || l.weight.type == DType::Q5_0)
            matrices.push_back(&l);
    };
    add(tokenEmbedding_);
    for (auto* blocks : {&encoder_, &decoder_})
        for (Block& b : *blocks) {
            for (Attention* a : {&b.attn, &b.cross})
                for (Linear* l : {&a->query, &a->key, &a->value, &a->out})
                    if (l->weight.data)
                        add(*l);
            add(b.fc1);
            add(b.fc2);
        }
    // The stored bytes are not read again, but for the input tokens' rows of a quantised embedding:
    // a mapped file gives their pages back.
    auto releaseStored = [this](const Linear& l) {
        if (file_.bytes && !(l.q8 && &l == &tokenEmbedding_))
            file_.bytes->release(l.weight.data, l.weight.bytes());
    };
    // The layout of each matrix in order: one blob of matrices, or the integer values and their scales.
    std::vector<size_t> sizes;
    for (const Linear* l : matrices) {
        const int64_t rows = l->weight.rows(), columns = l->weight.ne[0];
        if (l->weight.type == DType::F16) {
            sizes.push_back(HalfMatrix::bytes(rows, columns));
        } else {
            sizes.push_back(Q8Matrix::valueBytes(rows, columns));
            sizes.push_back(Q8Matrix::scaleBytes(rows, columns));
        }
    }
    // Names the layout (half panels of 32 rows, integer panels of 16): a change to either
    // kernel's layout must change it. At most 47 characters.
    constexpr const char* kind = "whisper f16x32 q8x16 v1";
    if (relaid && source) {
        if (auto mapped = RelaidWeights::open(*relaid, *source, kind, sizes)) {
            size_t blob = 0;
            for (Linear* l : matrices) {
                const int64_t rows = l->weight.rows(), columns = l->weight.ne[0];
                if (l->weight.type == DType::F16) {
                    l->half = std::make_shared<const HalfMatrix>(
                        rows, columns, reinterpret_cast<const uint16_t*>(mapped->blob(blob)), mapped);
                    blob += 1;
                } else {
                    l->q8 = std::make_shared<const Q8Matrix>(rows, columns, mapped->blob(blob),
                        reinterpret_cast<const float*>(mapped->blob(blob + 1)), mapped);
                    blob += 2;
                }
                releaseStored(*l);
            }
            mappedRelaid_ = true;
            return;
        }
    }
    // A gigabyte or more of weights: laid out on every core, one matrix at a time each.
    ThreadPool pool(ThreadPool::availableCores());
    pool.parallelFor(static_cast<int64_t>(matrices.size()), 1, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            Linear& l = *matrices[static_cast<size_t>(i)];
            if (l.weight.type == DType::F16)
                l.half = std::make_shared<const HalfMatrix>(l.weight);
            else
                l.q8 = std::make_shared<const Q8Matrix>(l.weight);
            releaseStored(l);
        }
    });
    if (relaid && source) {
        RelaidWeights::Writer writer(kind);
        for (const Linear* l : matrices) {
            if (l->half) {
                writer.add(l->half->data(), l->half->bytes());
            } else {
                writer.add(l->q8->valueData(), Q8Matrix::valueBytes(l->q8->rows(), l->q8->columns()));
                writer.add(l->q8->scaleData(), Q8Matrix::scaleBytes(l->q8->rows(), l->q8->columns()));
            }
        }
        (void)writer.write(*relaid, *source);
    }
}

void WhisperModel::product(ThreadPool& pool, const float* x, int64_t n, const Linear& w, float* y, HalfEpilogue epilogue)
{
    if (w.half) {
        halfMatmul(pool, x, n, *w.half, w.bias.empty() ? nullptr : w.bias.data(), y, epilogue);
        return;
    }
    if (w.q8)
        q8Matmul(pool, x, n, *w.q8, w.bias.empty() ? nullptr : &w.biasView, y);
    else
        matmul(pool, x, n, w.weight, w.bias.empty() ? nullptr : &w.biasView, y);
    if (epilogue == HalfEpilogue::gelu)
        gelu(pool, y, n * w.weight.rows());
}

void WhisperModel::products(ThreadPool& pool, const float* x, int64_t n,
    std::initializer_list<std::pair<const Linear*, float*>> ws)
{
    if (std::all_of(ws.begin(), ws.end(), [](const auto& w) { return w.first->half != nullptr; })) {
        std::vector<HalfProduct> half;
        for (const auto& [w, y] : ws)
            half.push_back({w->half.get(), w->bias.empty() ? nullptr : w->bias.data(), y});
        halfMatmul(pool, x, n, half);
        return;
    }
    if (std::all_of(ws.begin(), ws.end(), [](const auto& w) { return w.first->q8 != nullptr; })) {
        // The rows quantised once for every weight.
        thread_local Q8Activations activations;
        quantizeActivations(pool, x, n, ws.begin()->first->q8->columns(), activations);
        for (const auto& [w, y] : ws)
            q8Matmul(pool, activations, *w->q8, w->bias.empty() ? nullptr : &w->biasView, y);
        return;
    }
    std::vector<Product> stored;
    for (const auto& [w, y] : ws)
        stored.push_back({&w->weight, w->bias.empty() ? nullptr : &w->biasView, y});
    matmul(pool, x, n, stored);
}

void WhisperModel::mlp(ThreadPool& pool, const Block& b, std::vector<float>& x, int64_t rows, int64_t d)
{
    auto& h = mlpIn_;
    h.assign(x.begin(), x.begin() + rows * d);
    layerNorm(pool, h.data(), rows, d, b.mlpLnW, b.mlpLnB, kLayerNormEps);
    auto& wide = mlpWide_;
    if (wide.size() < static_cast<size_t>(rows * 4 * d))
        wide.resize(static_cast<size_t>(rows * 4 * d));
    product(pool, h.data(), rows, b.fc1, wide.data(), HalfEpilogue::gelu);
    product(pool, wide.data(), rows, b.fc2, h.data());
    addInPlace(pool, x.data(), h.data(), rows * d);
}

std::vector<float> WhisperModel::encode(ThreadPool& pool, const LogMel& mel, int64_t firstFrame)
{
    const auto& hp = file_.hparams;
    const int64_t d = hp.audioState, ctx = hp.audioContext, frames = windowFrames();
    std::vector<float> window(static_cast<size_t>(mel.bins * frames), 0.0f);
    for (int64_t b = 0; b < mel.bins; ++b)
        for (int64_t f = 0; f < frames && firstFrame + f < mel.frames; ++f)
            window[static_cast<size_t>(b * frames + f)] = mel.values[static_cast<size_t>(b * mel.frames + firstFrame + f)];
    auto& c1 = convScratch_;
    std::vector<float> x;
    conv1d(pool, window.data(), mel.bins, frames, frames, 1, conv1W_, &conv1B_, 1, 1, c1);
    gelu(pool, c1.data(), static_cast<int64_t>(c1.size()));
    conv1d(pool, c1.data(), d, frames, 1, d, conv2W_, &conv2B_, 2, 1, x);
    gelu(pool, x.data(), static_cast<int64_t>(x.size()));
    const auto pos = toFloats(encPos_);
    addInPlace(pool, x.data(), pos.data(), ctx * d);

    // Kept between windows: allocating them again costs a page fault per 4 KiB.
    auto& h = encodeScratch_[0];
    auto& q = encodeScratch_[1];
    auto& k = encodeScratch_[2];
    auto& v = encodeScratch_[3];
    auto& a = encodeScratch_[4];
    for (auto* buffer : {&h, &q, &k, &v, &a})
        buffer->resize(static_cast<size_t>(ctx * d));
    for (const auto& b : encoder_) {
        std::copy(x.begin(), x.end(), h.begin());
        layerNorm(pool, h.data(), ctx, d, b.attnLnW, b.attnLnB, kLayerNormEps);
        products(pool, h.data(), ctx, {{&b.attn.query, q.data()}, {&b.attn.key, k.data()}, {&b.attn.value, v.data()}});
        const int64_t hd = d / hp.audioHeads;
        if (hd % HalfMatrix::panelRows == 0)
            tiledAttention(pool, q.data(), ctx, d, k.data(), v.data(), ctx, d, hp.audioHeads, hd, a.data(), d);
        else
            attention(pool, q.data(), ctx, d, k.data(), v.data(), ctx, d, hp.audioHeads, hd, -1, a.data(), d);
        product(pool, a.data(), ctx, b.attn.out, h.data());
        addInPlace(pool, x.data(), h.data(), ctx * d);
        mlp(pool, b, x, ctx, d);
    }
    layerNorm(pool, x.data(), ctx, d, encLnW_, encLnB_, kLayerNormEps);
    setAudio(pool, x);
    return x;
}

void WhisperModel::setAudio(ThreadPool& pool, const std::vector<float>& encoded)
{
    const auto& hp = file_.hparams;
    const int64_t d = hp.textState, ctx = hp.audioContext;
    auto& keys = encodeScratch_[1];
    auto& values = encodeScratch_[2];
    keys.resize(static_cast<size_t>(ctx * d));
    values.resize(static_cast<size_t>(ctx * d));
    crossMemory_.resize(decoder_.size());
    for (size_t l = 0; l < decoder_.size(); ++l) {
        products(pool, encoded.data(), ctx, {{&decoder_[l].cross.key, keys.data()}, {&decoder_[l].cross.value, values.data()}});
        arrangeAttentionMemory(pool, keys.data(), values.data(), ctx, d, hp.textHeads, d / hp.textHeads, crossMemory_[l]);
    }
}

size_t WhisperModel::crossMemoryBytes() const
{
    size_t bytes = 0;
    for (const auto& m : crossMemory_)
        bytes += (m.keysByHead.size() + m.valuesByHead.size()) * sizeof(uint16_t);
    return bytes;
}

WhisperDecoderState WhisperModel::newState() const
{
    // The caches grow with the sequence: a full one of large-v3 is 150 MB, and a window rarely
    // needs a quarter of it.
    WhisperDecoderState s;
    s.keys.resize(decoder_.size());
    s.values.resize(decoder_.size());
    return s;
}

void WhisperModel::decode(ThreadPool& pool, const std::vector<WhisperDecoderState*>& states, const int32_t* tokens,
    int64_t count, std::vector<float>& logits)
{
    const auto& hp = file_.hparams;
    const int64_t d = hp.textState, heads = hp.textHeads, hd = d / heads, vocab = hp.vocabularySize;
    const auto ns = static_cast<int64_t>(states.size());
    const int64_t rows = ns * count;
    if (crossMemory_.size() != decoder_.size())
        throw std::logic_error("decode before encode");
    for (const auto* s : states)
        if (s->length + count > hp.textContext)
            throw std::out_of_range("decoder context full");
    // Row r = state (r / count), position (r % count) of that state's tokens.
    // Kept between steps, as the encoder's are.
    auto& x = decodeScratch_[0];
    auto& h = decodeScratch_[1];
    auto& q = decodeScratch_[2];
    auto& k = decodeScratch_[3];
    auto& v = decodeScratch_[4];
    auto& a = decodeScratch_[5];
    auto& row = decodeScratch_[6];
    for (auto* buffer : {&x, &h, &q, &k, &v, &a})
        buffer->resize(static_cast<size_t>(rows * d));
    row.resize(static_cast<size_t>(d));
    for (int64_t r = 0; r < rows; ++r) {
        const int32_t token = tokens[r];
        if (token < 0 || token >= vocab)
            throw std::out_of_range("token id out of range");
        const int64_t position = states[static_cast<size_t>(r / count)]->length + r % count;
        if (tokenEmbedding_.half)
            tokenEmbedding_.half->row(token, x.data() + r * d);
        else
            dequantizeRow(tokenEmbedding_.weight.type, tokenEmbedding_.weight.row(token), x.data() + r * d, d);
        dequantizeRow(decPos_.type, decPos_.row(position), row.data(), d);
        addInPlace(x.data() + r * d, row.data(), d);
    }
    for (size_t l = 0; l < decoder_.size(); ++l) {
        const auto& b = decoder_[l];
        std::copy(x.begin(), x.end(), h.begin());
        layerNorm(pool, h.data(), rows, d, b.attnLnW, b.attnLnB, kLayerNormEps);
        products(pool, h.data(), rows, {{&b.attn.query, q.data()}, {&b.attn.key, k.data()}, {&b.attn.value, v.data()}});
        std::vector<AttentionSequence> sequences;
        for (int64_t s = 0; s < ns; ++s) {
            auto& st = *states[static_cast<size_t>(s)];
            const auto needed = static_cast<size_t>((st.length + count) * d);
            if (st.keys[l].size() < needed) {
                st.keys[l].resize(needed);
                st.values[l].resize(needed);
            }
            std::copy(k.begin() + s * count * d, k.begin() + (s + 1) * count * d, st.keys[l].begin() + st.length * d);
            std::copy(v.begin() + s * count * d, v.begin() + (s + 1) * count * d, st.values[l].begin() + st.length * d);
            sequences.push_back({q.data() + s * count * d, count, st.keys[l].data(), st.values[l].data(),
                st.length + count, st.length, a.data() + s * count * d});
        }
        attention(pool, sequences, d, d, d, heads, hd);
        product(pool, a.data(), rows, b.attn.out, h.data());
        addInPlace(x.data(), h.data(), rows * d);

        std::copy(x.begin(), x.end(), h.begin());
        layerNorm(pool, h.data(), rows, d, b.crossLnW, b.crossLnB, kLayerNormEps);
        product(pool, h.data(), rows, b.cross.query, q.data());
        attend(pool, q.data(), rows, d, crossMemory_[l], a.data(), d);
        product(pool, a.data(), rows, b.cross.out, h.data());
        addInPlace(x.data(), h.data(), rows * d);

        mlp(pool, b, x, rows, d);
    }
    for (auto* s : states)
        s->length += count;
    // Only the last position of each state needs logits.
    auto& last = decodeScratch_[7];
    last.resize(static_cast<size_t>(ns * d));
    for (int64_t s = 0; s < ns; ++s)
        std::copy(x.begin() + (s * count + count - 1) * d, x.begin() + (s * count + count) * d, last.begin() + s * d);
    layerNorm(pool, last.data(), ns, d, decLnW_, decLnB_, kLayerNormEps);
    logits.resize(static_cast<size_t>(ns * vocab));
    product(pool, last.data(), ns, tokenEmbedding_, logits.data());
}

} // namespace vellumo::inference
