#pragma once

#include "inference/transducer/ParakeetModel.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumo::inference {

// One emitted piece of a greedy token-and-duration decode.
struct TransducerToken {
    int32_t id = 0;
    int32_t frame = 0;         // encoder frame it was emitted on
    int32_t durationIndex = 0;
    int32_t duration = 0;      // encoder frames the decoder advanced by
    int64_t t0 = 0, t1 = 0;    // mel frames (10 ms) from the start of the decoded audio
    float p = 0;               // probability among pieces and blank: the confidence
    float plog = 0;            // log-probability under the softmax over every joint output
    bool wordStart = false;    // the piece begins with the word mark
    bool operator==(const TransducerToken&) const = default;
};

// A greedy decode that can be resumed over later encoder output (the sliding window keeps one
// across windows). The prediction network starts from the blank once, at the first run.
class TransducerDecoder {
public:
    explicit TransducerDecoder(const ParakeetModel& model) : model_(model) {}
    // Decodes from frame `from` while the frame is below `to` over `projected` (the joint's projection
    // of `frames` encoder frames), appending pieces with frames counted from the start of `projected`.
    // Returns the frame the decoder stopped at (past `to` when a duration jumped beyond it).
    int64_t run(ThreadPool& pool, const std::vector<float>& projected, int64_t frames, int64_t from, int64_t to,
        std::vector<TransducerToken>& tokens, const std::atomic<bool>* abort = nullptr);

private:
    const ParakeetModel& model_;
    ParakeetPredictionState state_;
    bool started_ = false;
    int32_t sameFrame_ = 0;
};

// Greedy decode of encoder output (frames × audioState): at each frame the best piece or blank
// and the best duration; a blank always moves on by at least one frame, and after
// maxSymbolsPerFrame pieces on one frame the decoder moves on by force. Punctuation takes the
// end of the piece before it as its times. `abort` (optional) is polled between steps; a set
// flag ends the decode early with what was emitted.
std::vector<TransducerToken> transducerGreedyDecode(ThreadPool& pool, const ParakeetModel& model,
    const std::vector<float>& encoded, int64_t frames, const std::atomic<bool>* abort = nullptr);

// One stream's encoder output as the joint projects it (ParakeetModel::projectEncoded): `frames`
// rows of the prediction width.
struct ProjectedFrames {
    const std::vector<float>* projected = nullptr;
    int64_t frames = 0;
};

// The greedy decode of transducerGreedyDecode for several independent streams (the chunks of a
// recording) stepped together: at each step every stream not yet at its end takes one joint
// evaluation and, if it emitted a piece, one prediction step, and each kind of step goes through
// the decoder's matrices once for all streams. Each stream's pieces are those it gets decoded alone
// (punctuation aligned), whatever the other streams and however long they are.
std::vector<std::vector<TransducerToken>> transducerGreedyDecodeProjected(ThreadPool& pool, const ParakeetModel& model,
    const std::vector<ProjectedFrames>& inputs, const std::atomic<bool>* abort = nullptr);

// Whether a piece starts a word (SentencePiece's "▁", or "_").
bool pieceStartsWord(const std::string& piece);
// A piece that is one punctuation mark once the word mark is removed.
bool isPunctuationPiece(const std::string& piece);
// Sets the times of punctuation to the end of the latest preceding other piece.
void alignPunctuation(std::vector<TransducerToken>& tokens, const std::vector<std::string>& pieces);
// The text of a piece: word marks become spaces, control pieces become nothing.
std::string pieceText(const std::string& piece);

} // namespace vellumo::inference
