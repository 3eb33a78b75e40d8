#include "inference/TransducerDecoding.h"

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

std::vector<TransducerToken> transducerGreedyDecode(ThreadPool& pool, const ParakeetModel& model,
    const std::vector<float>& encoded, int64_t frames, const std::atomic<bool>* abort)
{
    const auto& hp = model.hparams();
    const auto& file = model.file();
    const int32_t blank = file.blank();
    const int64_t width = model.jointWidth();
    const int64_t p = hp.predictionWidth;
    const int64_t subsampling = hp.subsampling;
    const auto projected = model.projectEncoded(pool, encoded, frames);
    auto state = model.newPredictionState();
    model.predict(pool, state, blank);
    std::vector<float> logProbs(static_cast<size_t>(width));
    std::vector<TransducerToken> tokens;
    int64_t t = 0;
    int32_t sameFrame = 0;
    while (t < frames) {
        if (abort && abort->load(std::memory_order_relaxed))
            break;
        model.joint(pool, projected.data() + t * p, state.output.data(), logProbs.data());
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
            sameFrame = 0;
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
        token.t0 = t * subsampling;
        token.t1 = (t + duration) * subsampling;
        token.plog = logProbs[static_cast<size_t>(best)];
        token.p = static_cast<float>(std::exp(static_cast<double>(token.plog)) / norm);
        token.wordStart = pieceStartsWord(file.pieces[static_cast<size_t>(best)]);
        tokens.push_back(token);
        model.predict(pool, state, best);
        if (duration > 0) {
            t += duration;
            sameFrame = 0;
            continue;
        }
        if (++sameFrame >= hp.maxSymbolsPerFrame) {
            ++t;
            sameFrame = 0;
        }
    }
    alignPunctuation(tokens, file.pieces);
    return tokens;
}

} // namespace vellumo::inference
