#include "inference/transducer/TransducerDecoding.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vellumo::inference {

namespace {

constexpr std::string_view kWordMark = "\xE2\x96\x81"; // U+2581

std::string_view withoutWordMark(std::string_view piece)
{
    if (piece.substr(0, kWordMark.size()) == kWordMark)
        return piece.substr(kWordMark.size());
    if (!piece.empty() && piece.front() == '_')
        return piece.substr(1);
    return piece;
}

} // namespace

bool pieceStartsWord(const std::string& piece)
{
    return std::string_view(piece).substr(0, kWordMark.size()) == kWordMark || (!piece.empty() && piece.front() == '_');
}

bool isPunctuationPiece(const std::string& piece)
{
    const auto rest = withoutWordMark(piece);
    return rest.size() == 1 && std::string_view(".,!?;:'\"-()[]{}").find(rest.front()) != std::string_view::npos;
}

void alignPunctuation(std::vector<TransducerToken>& tokens, const std::vector<std::string>& pieces)
{
    const TransducerToken* previous = nullptr;
    for (auto& token : tokens) {
        const bool punctuation = token.id >= 0 && static_cast<size_t>(token.id) < pieces.size()
            && isPunctuationPiece(pieces[static_cast<size_t>(token.id)]);
        if (!punctuation) {
            previous = &token;
        } else if (previous) {
            token.t0 = previous->t1;
            token.t1 = previous->t1;
        }
    }
}

std::string pieceText(const std::string& piece)
{
    if (piece == "<unk>" || piece == "<s>" || piece == "</s>" || piece == "[BLANK]")
        return {};
    std::string text;
    for (size_t i = 0; i < piece.size();) {
        if (std::string_view(piece).substr(i, kWordMark.size()) == kWordMark) {
            text += ' ';
            i += kWordMark.size();
        } else {
            text += piece[i++];
        }
    }
    return text;
}

int64_t TransducerDecoder::run(ThreadPool& pool, const std::vector<float>& projected, int64_t frames, int64_t from,
    int64_t to, std::vector<TransducerToken>& tokens, const std::atomic<bool>* abort)
{
    const auto& hp = model_.hparams();
    const auto& file = model_.file();
    const int32_t blank = file.blank();
    const int64_t p = hp.predictionWidth;
    if (!started_) {
        state_ = model_.newPredictionState();
        model_.predict(pool, state_, blank);
        started_ = true;
    }
    std::vector<float> logProbs(static_cast<size_t>(model_.jointWidth()));
    int64_t t = from;
    const int64_t end = std::min(to, frames);
    while (t < end) {
        if (abort && abort->load(std::memory_order_relaxed))
            break;
        model_.joint(pool, projected.data() + t * p, state_.output.data(), logProbs.data());
        // Ties go to the lowest index.
        int32_t best = 0;
        for (int32_t i = 1; i <= blank; ++i)
            if (logProbs[static_cast<size_t>(i)] > logProbs[static_cast<size_t>(best)])
                best = i;
        int32_t durationIndex = 0;
        for (int32_t i = 1; i < hp.durationCount; ++i)
            if (logProbs[static_cast<size_t>(blank + 1 + i)] > logProbs[static_cast<size_t>(blank + 1 + durationIndex)])
                durationIndex = i;
        const int32_t duration = file.durations[static_cast<size_t>(durationIndex)];
        if (best == blank) {
            t += std::max(duration, 1);
            sameFrame_ = 0;
            continue;
        }
        double norm = 0;
        for (int32_t i = 0; i <= blank; ++i)
            norm += std::exp(static_cast<double>(logProbs[static_cast<size_t>(i)]));
        TransducerToken token;
        token.id = best;
        token.frame = static_cast<int32_t>(t);
        token.durationIndex = durationIndex;
        token.duration = duration;
        token.t0 = t * hp.subsampling;
        token.t1 = (t + duration) * hp.subsampling;
        token.plog = logProbs[static_cast<size_t>(best)];
        token.p = static_cast<float>(std::exp(static_cast<double>(token.plog)) / norm);
        token.wordStart = pieceStartsWord(file.pieces[static_cast<size_t>(best)]);
        tokens.push_back(token);
        model_.predict(pool, state_, best);
        if (duration > 0) {
            t += duration;
            sameFrame_ = 0;
            continue;
        }
        if (++sameFrame_ >= hp.maxSymbolsPerFrame) {
            ++t;
            sameFrame_ = 0;
        }
    }
    return t;
}

std::vector<TransducerToken> transducerGreedyDecode(ThreadPool& pool, const ParakeetModel& model,
    const std::vector<float>& encoded, int64_t frames, const std::atomic<bool>* abort)
{
    const auto projected = model.projectEncoded(pool, encoded, frames);
    TransducerDecoder decoder(model);
    std::vector<TransducerToken> tokens;
    decoder.run(pool, projected, frames, 0, frames, tokens, abort);
    alignPunctuation(tokens, model.file().pieces);
    return tokens;
}

} // namespace vellumo::inference
