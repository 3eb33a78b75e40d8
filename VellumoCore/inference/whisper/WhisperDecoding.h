#pragma once

#include "inference/whisper/WhisperVocabulary.h"

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace vellumo::inference {

// The decode seam: what the token search needs from a model. Tests script it; the whisper model
// implements it over its decoder caches.
class TokenScorer {
public:
    virtual ~TokenScorer() = default;
    virtual int32_t vocabularySize() const = 0;
    // Starts `sequences` copies of the prompt.
    virtual void begin(const std::vector<int32_t>& prompt, int sequences) = 0;
    // Sequence i continues what was sequence parents[i], followed by tokens[i].
    virtual void advance(const std::vector<int>& parents, const std::vector<int32_t>& tokens) = 0;
    // Next-token logits of every sequence (sequences × vocabulary).
    virtual const std::vector<float>& logits() const = 0;
};

// Rules that shape the logits of one sequence before a token is chosen.
struct TokenRules {
    bool timestamps = true;
    bool suppressBlank = true;
    int maxInitialTimestamp = 50; // in 20 ms steps (1 s)
    int32_t blankToken = -1;      // the single-space text token, when the vocabulary has one
};

// Applies suppression and the timestamp rules to `logits` (one row) given the tokens sampled so far
// (after the prompt): specials never appear, timestamps come in pairs and never go back, the first
// token is a timestamp no later than the initial limit, and text yields to timestamps when their
// total probability beats every single text token.
void applyTokenRules(const WhisperVocabulary& v, const TokenRules& rules, const std::vector<int32_t>& sampled, float* logits);

struct WindowDecodeParams {
    bool beamSearch = true;
    int beamSize = 5;
    int bestOf = 5;
    float temperature = 0.0f;
    int maxTokens = 224;
    TokenRules rules;
};

struct DecodedSequence {
    std::vector<int32_t> tokens;     // sampled tokens, without the final end-of-text
    std::vector<float> probabilities; // of each token, under the shaped distribution
    double sumLogprob = 0;
    double avgLogprob = 0;
    double entropy = 0;       // of the last 32 text tokens' counts; low means repetition
    float noSpeechProbability = 0;
    bool aborted = false;
};

// Decodes one window: beam search (temperature 0 and beamSearch), greedy (temperature 0), or the best
// of `bestOf` samples (temperature > 0). `abort` is asked before every step. Of equally likely
// tokens the lower id goes first.
DecodedSequence decodeWindow(TokenScorer& scorer, const WhisperVocabulary& v, const std::vector<int32_t>& prompt,
    const WindowDecodeParams& params, const std::function<bool()>& abort, std::mt19937& rng);
// The same search with every row shaped by applyTokenRules and a full log-softmax in double
// precision: the plain form of what decodeWindow computes in one vector pass per row, kept to
// check it against.
DecodedSequence decodeWindowPlain(TokenScorer& scorer, const WhisperVocabulary& v, const std::vector<int32_t>& prompt,
    const WindowDecodeParams& params, const std::function<bool()>& abort, std::mt19937& rng);

struct FallbackParams {
    float temperature = 0.0f;          // first temperature
    float temperatureIncrement = 0.2f; // later attempts, up to 1.0
    float logprobThreshold = -1.0f;    // a lower average log probability is a failed attempt
    float entropyThreshold = 2.4f;     // lower text-token entropy over 32+ tokens is a failed attempt (repetition)
    float noSpeechThreshold = 0.6f;    // with a failed log probability, a likelier no-speech token means silence
};

struct FallbackOutcome {
    DecodedSequence decoded;
    bool silent = false;
    float temperature = 0;
    int attempts = 0;
};

// Decodes a window at rising temperatures until an attempt passes the thresholds (or the last one).
FallbackOutcome decodeWithFallback(TokenScorer& scorer, const WhisperVocabulary& v, const std::vector<int32_t>& prompt,
    WindowDecodeParams params, const FallbackParams& fallback, const std::function<bool()>& abort, std::mt19937& rng);

// The language whose token is most likely after the start-of-transcript token.
int detectLanguage(TokenScorer& scorer, const WhisperVocabulary& v);

struct WindowSegment {
    int64_t t0 = 0, t1 = 0; // 10 ms units from the start of the decoded audio
    std::vector<int32_t> tokens;
    std::vector<float> probabilities;
};

// Cuts a window's tokens into segments at timestamp pairs. `seek` is the window's first frame (10 ms),
// `windowFrames` its length, `contentFrames` how much of it holds audio. Returns the frames to advance.
int64_t splitSegments(const WhisperVocabulary& v, const DecodedSequence& decoded, int64_t seek, int64_t windowFrames,
    int64_t contentFrames, std::vector<WindowSegment>& segments);

} // namespace vellumo::inference
