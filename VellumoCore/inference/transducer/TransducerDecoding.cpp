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

namespace {

// One stream of a lockstep decode: where it stands and what it has emitted.
struct DecodeStream {
    const float* projected = nullptr;
    int64_t t = 0, end = 0;
    ParakeetPredictionState* state = nullptr;
    int32_t* sameFrame = nullptr;
    std::vector<TransducerToken>* tokens = nullptr;
};

// Steps every stream until each has reached its end (or `abort` is set): at each step one joint
// evaluation for every stream not yet at its end, then one prediction step for each stream that
// emitted a piece, each batch in one call. A stream's decisions depend on its own numbers only, so
// it emits what it would emit decoded alone.
void decodeInLockstep(ThreadPool& pool, const ParakeetModel& model, std::vector<DecodeStream>& streams,
    const std::atomic<bool>* abort)
{
    const auto& hp = model.hparams();
    const auto& file = model.file();
    const int32_t blank = file.blank();
    const int64_t p = hp.predictionWidth;
    const auto width = static_cast<size_t>(model.jointWidth());
    std::vector<float> logProbsAll(width * streams.size());
    std::vector<DecodeStream*> active;
    std::vector<const float*> frames, predictions;
    std::vector<float*> outputs;
    std::vector<ParakeetPredictionState*> emitting;
    std::vector<int32_t> emitted;
    struct Decision {
        int32_t best = 0, durationIndex = 0;
        double norm = 0;
    };
    std::vector<Decision> decisions;
    while (true) {
        if (abort && abort->load(std::memory_order_relaxed))
            break;
        active.clear();
        frames.clear();
        predictions.clear();
        outputs.clear();
        for (auto& stream : streams)
            if (stream.t < stream.end) {
                active.push_back(&stream);
                frames.push_back(stream.projected + stream.t * p);
                predictions.push_back(stream.state->output.data());
                outputs.push_back(logProbsAll.data() + (active.size() - 1) * width);
            }
        if (active.empty())
            break;
        model.joint(pool, static_cast<int64_t>(active.size()), frames.data(), predictions.data(), outputs.data());
        // Each stream's choice (and a piece's normaliser: thousands of exponentials) on a thread of its own.
        decisions.resize(active.size());
        pool.parallelFor(static_cast<int64_t>(active.size()), 1, [&](int64_t begin, int64_t end) {
            for (auto a = static_cast<size_t>(begin); a < static_cast<size_t>(end); ++a) {
                const float* logProbs = outputs[a];
                Decision& decision = decisions[a];
                // Ties go to the lowest index.
                decision.best = 0;
                for (int32_t i = 1; i <= blank; ++i)
                    if (logProbs[static_cast<size_t>(i)] > logProbs[static_cast<size_t>(decision.best)])
                        decision.best = i;
                decision.durationIndex = 0;
                for (int32_t i = 1; i < hp.durationCount; ++i)
                    if (logProbs[static_cast<size_t>(blank + 1 + i)]
                        > logProbs[static_cast<size_t>(blank + 1 + decision.durationIndex)])
                        decision.durationIndex = i;
                decision.norm = 0;
                if (decision.best != blank)
                    for (int32_t i = 0; i <= blank; ++i)
                        decision.norm += std::exp(static_cast<double>(logProbs[static_cast<size_t>(i)]));
            }
        });
        emitting.clear();
        emitted.clear();
        for (size_t a = 0; a < active.size(); ++a) {
            DecodeStream& stream = *active[a];
            const float* logProbs = outputs[a];
            const int32_t best = decisions[a].best, durationIndex = decisions[a].durationIndex;
            const double norm = decisions[a].norm;
            const int32_t duration = file.durations[static_cast<size_t>(durationIndex)];
            const int64_t t = stream.t;
            if (best == blank) {
                stream.t += std::max(duration, 1);
                *stream.sameFrame = 0;
                continue;
            }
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
            stream.tokens->push_back(token);
            emitting.push_back(stream.state);
            emitted.push_back(best);
            if (duration > 0) {
                stream.t += duration;
                *stream.sameFrame = 0;
            } else if (++*stream.sameFrame >= hp.maxSymbolsPerFrame) {
                ++stream.t;
                *stream.sameFrame = 0;
            }
        }
        if (!emitting.empty())
            model.predict(pool, static_cast<int64_t>(emitting.size()), emitting.data(), emitted.data());
    }
}

} // namespace

int64_t TransducerDecoder::run(ThreadPool& pool, const std::vector<float>& projected, int64_t frames, int64_t from,
    int64_t to, std::vector<TransducerToken>& tokens, const std::atomic<bool>* abort)
{
    if (!started_) {
        state_ = model_.newPredictionState();
        model_.predict(pool, state_, model_.file().blank());
        started_ = true;
    }
    std::vector<DecodeStream> streams{{projected.data(), from, std::min(to, frames), &state_, &sameFrame_, &tokens}};
    decodeInLockstep(pool, model_, streams, abort);
    // A stream that does not start below its end stays where it was asked to start.
    return streams.front().t;
}

std::vector<TransducerToken> transducerGreedyDecode(ThreadPool& pool, const ParakeetModel& model,
    const std::vector<float>& encoded, int64_t frames, const std::atomic<bool>* abort)
{
    const auto projected = model.projectEncoded(pool, encoded, frames);
    return std::move(transducerGreedyDecodeProjected(pool, model, {{&projected, frames}}, abort).front());
}

std::vector<std::vector<TransducerToken>> transducerGreedyDecodeProjected(ThreadPool& pool, const ParakeetModel& model,
    const std::vector<ProjectedFrames>& inputs, const std::atomic<bool>* abort)
{
    const size_t n = inputs.size();
    std::vector<ParakeetPredictionState> states(n, model.newPredictionState());
    std::vector<int32_t> sameFrames(n, 0);
    std::vector<std::vector<TransducerToken>> tokens(n);
    std::vector<DecodeStream> streams(n);
    std::vector<ParakeetPredictionState*> statePointers(n);
    for (size_t i = 0; i < n; ++i) {
        streams[i] = {inputs[i].projected->data(), 0, inputs[i].frames, &states[i], &sameFrames[i], &tokens[i]};
        statePointers[i] = &states[i];
    }
    if (n > 0) {
        const std::vector<int32_t> blanks(n, model.file().blank());
        model.predict(pool, static_cast<int64_t>(n), statePointers.data(), blanks.data());
    }
    decodeInLockstep(pool, model, streams, abort);
    for (auto& own : tokens)
        alignPunctuation(own, model.file().pieces);
    return tokens;
}

} // namespace vellumo::inference
