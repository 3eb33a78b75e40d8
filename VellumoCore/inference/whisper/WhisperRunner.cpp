#include "inference/whisper/WhisperRunner.h"

#include "inference/runtime/Stopwatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vellumo::inference {

std::unique_ptr<WhisperDecoderState> ModelTokenScorer::spareState()
{
    std::unique_ptr<WhisperDecoderState> state;
    if (spare_.empty()) {
        state = std::make_unique<WhisperDecoderState>(model_.newState());
    } else {
        state = std::move(spare_.back());
        spare_.pop_back();
    }
    state->length = 0;
    return state;
}

std::unique_ptr<WhisperDecoderState> ModelTokenScorer::copyOf(const WhisperDecoderState& source)
{
    // Only the part in use: a whole cache of large-v3 is 150 MB.
    auto copy = spareState();
    const auto used = static_cast<long>(source.length * model_.hparams().textState);
    copy->length = source.length;
    for (size_t l = 0; l < source.keys.size(); ++l) {
        if (copy->keys[l].size() < static_cast<size_t>(used)) {
            copy->keys[l].resize(static_cast<size_t>(used));
            copy->values[l].resize(static_cast<size_t>(used));
        }
        std::copy_n(source.keys[l].begin(), used, copy->keys[l].begin());
        std::copy_n(source.values[l].begin(), used, copy->values[l].begin());
    }
    return copy;
}

void ModelTokenScorer::begin(const std::vector<int32_t>& prompt, int sequences)
{
    // Caches are kept from window to window rather than allocated and cleared again.
    for (auto& st : states_)
        spare_.push_back(std::move(st));
    states_.clear();
    auto first = spareState();
    std::vector<float> one;
    model_.decode(pool_, {first.get()}, prompt.data(), static_cast<int64_t>(prompt.size()), one);
    const auto vocab = static_cast<size_t>(vocabularySize());
    logits_.resize(vocab * static_cast<size_t>(sequences));
    for (int i = 0; i < sequences; ++i)
        std::copy(one.begin(), one.end(), logits_.begin() + static_cast<long>(vocab) * i);
    states_.push_back(std::move(first));
    for (int i = 1; i < sequences; ++i)
        states_.push_back(copyOf(*states_.front()));
}

void ModelTokenScorer::advance(const std::vector<int>& parents, const std::vector<int32_t>& tokens)
{
    // Hand each parent's cache to its first child; further children get a copy, written over the
    // cache of a sequence that was dropped.
    std::vector<std::unique_ptr<WhisperDecoderState>> next(parents.size());
    std::vector<int> firstChild(states_.size(), -1);
    for (size_t i = 0; i < parents.size(); ++i) {
        const auto p = static_cast<size_t>(parents[i]);
        if (firstChild[p] < 0) {
            firstChild[p] = static_cast<int>(i);
            next[i] = std::move(states_[p]);
        }
    }
    for (auto& st : states_)
        if (st)
            spare_.push_back(std::move(st));
    for (size_t i = 0; i < parents.size(); ++i)
        if (!next[i])
            next[i] = copyOf(*next[static_cast<size_t>(firstChild[static_cast<size_t>(parents[i])])]);
    states_ = std::move(next);
    // All sequences advance together so each weight is read once per step.
    std::vector<WhisperDecoderState*> all;
    for (auto& st : states_)
        all.push_back(st.get());
    model_.decode(pool_, all, tokens.data(), 1, logits_);
}

WhisperFullResult WhisperRunner::run(const WhisperFullParams& params, const float* samples, int64_t count)
{
    WhisperFullResult result;
    if (count < 0 || (count > 0 && !samples)) {
        result.status = WhisperFullResult::badInput;
        return result;
    }
    ThreadPool pool(std::max(1, params.threads));
    if (!params.vad)
        return decodeAudio(params, pool, samples, count);
    result.decodedUntil = count;

    std::vector<SpeechSpan> spans;
    const auto vadStart = std::chrono::steady_clock::now();
    try {
        const auto vad = SileroVad::load(params.vadModelPath);
        spans = vad.speechSpans(samples, count, params.vadParams);
    } catch (const std::exception&) {
        result.status = WhisperFullResult::vadFailed;
        return result;
    }
    const double voiceActivity = secondsSince(vadStart);
    result.times.voiceActivity = voiceActivity;
    if (spans.empty())
        return result;
    // Decode only the speech, stitched together; each piece keeps a little audio after its end.
    struct Piece {
        int64_t filteredStart, originalStart, length;
    };
    std::vector<Piece> pieces;
    std::vector<float> speech;
    const auto overlap = static_cast<int64_t>(std::lround(params.vadParams.samplesOverlap * 16000.0f));
    for (const auto& s : spans) {
        const int64_t end = std::min(count, s.end + std::max<int64_t>(0, overlap));
        pieces.push_back({static_cast<int64_t>(speech.size()), s.start, end - s.start});
        speech.insert(speech.end(), samples + s.start, samples + end);
    }
    result = decodeAudio(params, pool, speech.data(), static_cast<int64_t>(speech.size()));
    const bool whole = result.decodedUntil >= static_cast<int64_t>(speech.size());
    result.times.voiceActivity = voiceActivity;
    // A sample of the stitched speech as a sample of the recording.
    auto original = [&](int64_t sample) {
        const Piece* piece = &pieces.front();
        for (const auto& p : pieces)
            if (p.filteredStart <= sample)
                piece = &p;
        return piece->originalStart + std::min(sample - piece->filteredStart, piece->length);
    };
    // Times back onto the recording (10 ms = 160 samples).
    for (auto& s : result.segments) {
        s.t0 = original(s.t0 * 160) / 160;
        s.t1 = std::max(s.t0, original(s.t1 * 160) / 160);
    }
    // Speech not yet decoded resumes where its piece does (the silence before it is skipped).
    result.decodedUntil = whole ? count : original(result.decodedUntil);
    return result;
}

WhisperFullResult WhisperRunner::decodeAudio(const WhisperFullParams& params, ThreadPool& pool, const float* samples, int64_t count)
{
    WhisperFullResult result;
    const auto& v = model_.vocabulary();
    const auto abort = params.abortCallback;
    auto aborted = [&] { return abort && abort(); };
    auto& times = result.times;
    try {
        auto started = std::chrono::steady_clock::now();
        const auto mel = logMelSpectrogram(pool, samples, count, model_.file());
        times.mel = secondsSince(started);
        const int64_t contentFrames = count / 160;
        const int64_t windowFrames = model_.windowFrames();
        ModelTokenScorer scorer(model_, pool);
        std::mt19937 rng(params.seed);

        int language = 0;
        if (v.multilingual && params.language != "auto") {
            const auto index = whisperLanguageIndex(params.language);
            if (!index || *index >= v.languageCount) {
                result.status = WhisperFullResult::badInput;
                return result;
            }
            language = *index;
        }
        bool languageKnown = !v.multilingual || params.language != "auto";
        if (params.detectLanguage) {
            if (aborted()) {
                result.status = WhisperFullResult::aborted;
                return result;
            }
            model_.encode(pool, mel, 0);
            result.languageId = v.multilingual ? detectLanguage(scorer, v) : 0;
            return result;
        }

        WindowDecodeParams window;
        window.beamSearch = params.strategy == WhisperFullParams::Strategy::beamSearch;
        window.beamSize = params.beamSize;
        window.bestOf = params.bestOf;
        window.maxTokens = std::max(1, model_.hparams().textContext / 2 - 4);
        window.rules.timestamps = !params.noTimestamps;
        window.rules.suppressBlank = params.suppressBlank;
        const int timestampCount = v.size() - v.timestampBegin;
        window.rules.maxInitialTimestamp
            = std::min(timestampCount - 1, static_cast<int>(std::lround(params.maxInitialTimestamp / 0.02f)));
        for (int32_t i = 0; i < v.eot; ++i)
            if (v.tokens[static_cast<size_t>(i)] == " ")
                window.rules.blankToken = i;

        int64_t seek = 0;
        while (seek < contentFrames) {
            if (params.maxWindows > 0 && times.windows >= params.maxWindows)
                break;
            if (aborted()) {
                result.status = WhisperFullResult::aborted;
                return result;
            }
            started = std::chrono::steady_clock::now();
            model_.encode(pool, mel, seek);
            times.encoder += secondsSince(started);
            ++times.windows;
            started = std::chrono::steady_clock::now();
            if (!languageKnown) {
                language = detectLanguage(scorer, v);
                languageKnown = true;
            }
            std::vector<int32_t> prompt{v.sot};
            if (v.multilingual) {
                prompt.push_back(v.languageToken(language));
                prompt.push_back(v.transcribe);
            }
            if (params.noTimestamps)
                prompt.push_back(v.notimestamps);

            FallbackParams fallback;
            fallback.temperature = params.temperature;
            fallback.temperatureIncrement = params.temperatureIncrement;
            fallback.logprobThreshold = params.logprobThreshold;
            fallback.entropyThreshold = params.entropyThreshold;
            fallback.noSpeechThreshold = params.noSpeechThreshold;
            const auto outcome = decodeWithFallback(scorer, v, prompt, window, fallback, abort, rng);
            times.decoder += secondsSince(started);
            if (outcome.decoded.aborted) {
                result.status = WhisperFullResult::aborted;
                return result;
            }
            const bool silent = outcome.silent;
            const DecodedSequence& decoded = outcome.decoded;
            const int64_t remaining = contentFrames - seek;
            if (silent) {
                seek += std::min(windowFrames, remaining);
                continue;
            }
            std::vector<WindowSegment> segments;
            const int64_t advance = splitSegments(v, decoded, seek, windowFrames, remaining, segments);
            for (const auto& s : segments) {
                WhisperFullSegment out;
                out.t0 = s.t0;
                out.t1 = std::min(s.t1, contentFrames);
                out.t0 = std::min(out.t0, out.t1);
                out.text = v.decode(s.tokens);
                for (size_t i = 0; i < s.tokens.size(); ++i)
                    out.tokens.push_back({s.tokens[i], s.probabilities[i]});
                result.segments.push_back(std::move(out));
            }
            seek += std::max<int64_t>(1, advance);
        }
        result.languageId = v.multilingual ? language : 0;
        // 10 ms frames of 160 samples; a decode that ran to the end covers the last partial frame too.
        result.decodedUntil = seek >= contentFrames ? count : seek * 160;
    } catch (const std::exception&) {
        result.status = WhisperFullResult::decodeFailed;
    }
    return result;
}

} // namespace vellumo::inference
