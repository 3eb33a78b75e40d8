/*
 * Turns 16 kHz samples into timed pieces in two ways: a batch recognizer for whole recordings and
 * a sliding-window recognizer for live streams. Both compute mel features, encode them, project
 * the result for the joint and decode greedily, and tokenTimings() turns frame positions into
 * seconds. The batch side cuts long input into overlapping chunks for several workers, keeps from
 * each chunk the pieces that start in its own span, then decodes quiet seams again. The streaming
 * side runs one worker thread that shares the audio buffer and update queue with its callers under
 * one mutex. start() has to come before any decoding, and finish() or cancel() ends the update
 * stream.
 */
#include "inference/transducer/ParakeetRecognizer.h"

#include "inference/runtime/Stopwatch.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace vellumo::inference {

namespace {

// The word mark "▁" as its three UTF-8 bytes, so the prefix test and removal in
// mergeTokensIntoWords() work on bytes, not characters.
constexpr std::string_view kRecognizerWordMark = "\xE2\x96\x81";

// Strips spaces, tabs and line breaks at both ends; text made only of them comes back empty, which
// mergeTokensIntoWords() uses to drop a word.
std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\n\r");
    return std::string(text.substr(first, last - first + 1));
}

// A null flag means the call cannot be cancelled. Relaxed order is enough because the flag guards
// no other data.
void throwIfAborted(const std::atomic<bool>* abort)
{
    if (abort && abort->load(std::memory_order_relaxed))
        throw RecognitionCancelled();
}

// Samples per encoder frame: one hop per mel frame, `subsampling` mel frames per encoder frame.
int64_t samplesPerFrame(const ParakeetModel& model)
{
    return kParakeetHop * model.hparams().subsampling;
}

} // namespace

// `samples` points at sample `begin`, not at sample 0, so only the length `end - begin` is used
// for reading; `begin` itself serves just for the time offset. Stage times go into `times` so that
// a caller can add the decoder's time later.
ParakeetBatchRecognizer::Encoded ParakeetBatchRecognizer::encode(ThreadPool& pool, const float* samples,
    int64_t begin, int64_t end, const std::atomic<bool>* abort, Decoded& times) const
{
    Encoded out;
    out.offsetSeconds = static_cast<double>(begin) / kParakeetSampleRate;
    throwIfAborted(abort);
    const ParakeetModel& model = *model_;
    // Input shorter than two hops yields zero frames. Both decode() and the group decode test for
    // that and produce no tokens.
    if (end - begin < 2 * kParakeetHop)
        return out;
    auto start = std::chrono::steady_clock::now();
    const auto features = parakeetFeatures(pool, samples, end - begin, model.file());
    times.features = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const auto encoded = model.encode(pool, features, kParakeetFullAttentionFrames, abort);
    out.frames = model.encodedFrames(features.frames);
    out.projected = model.projectEncoded(pool, encoded, out.frames);
    times.encoder = secondsSince(start);
    return out;
}

// Decodes samples [begin, end) with a fresh decoder state; times are seconds from sample 0.
ParakeetBatchRecognizer::Decoded ParakeetBatchRecognizer::decode(ThreadPool& pool, const float* samples,
    int64_t begin, int64_t end, const std::atomic<bool>* abort) const
{
    Decoded out;
    throwIfAborted(abort);
    // This branch must come first: a recognizer built with a span decoder has no model, and
    // encode() dereferences it.
    if (spanDecoder_) {
        out.tokens = spanDecoder_(samples, begin, end);
        // The decoder stops early on abort; a shortened decode must not pass for a whole one.
        throwIfAborted(abort);
        return out;
    }
    const auto encoded = encode(pool, samples, begin, end, abort, out);
    if (encoded.frames == 0)
        return out;
    const auto start = std::chrono::steady_clock::now();
    auto tokens = transducerGreedyDecodeProjected(pool, *model_, {{&encoded.projected, encoded.frames}}, abort);
    out.decoder = secondsSince(start);
    throwIfAborted(abort);
    // One input was passed, so its tokens are the first and only entry of the result.
    out.tokens = tokenTimings(*model_, tokens.front(), encoded.offsetSeconds);
    return out;
}

// A `begin` at or past the end gives n = 0, and a range crossing the end is cut. With 100 samples,
// read(90, 20) copies 10 and returns 10, which tells the caller that the recording ended.
int64_t SampleSpan::read(int64_t begin, int64_t count, float* out)
{
    const int64_t n = std::clamp<int64_t>(count_ - begin, 0, count);
    std::copy_n(samples_ + begin, n, out);
    return n;
}

// The last entry of `words` is the open word while `open` is set; its text is trimmed only when it
// closes. "▁he", "llo", "▁you" give "hello", running from the start of "▁he" to the end of "llo",
// and then "you".
std::vector<WordTiming> mergeTokensIntoWords(const std::vector<TokenTiming>& tokens)
{
    std::vector<WordTiming> words;
    bool open = false;
    auto close = [&] {
        // A mark with no text after it leaves an empty word, which is removed here and not when it
        // is opened, since a following piece may still fill it: "▁" then "a" gives "a", timed from
        // the mark.
        if (open && trimmed(words.back().text).empty())
            words.pop_back();
        else if (open)
            words.back().text = trimmed(words.back().text);
        open = false;
    };
    for (const auto& token : tokens) {
        if (token.text.empty() || token.text == "<blank>" || token.text == "<pad>")
            continue;
        std::string_view text = token.text;
        const bool marked = text.substr(0, kRecognizerWordMark.size()) == kRecognizerWordMark;
        if (marked || text.front() == ' ') {
            close();
            // Only the mark is cut off here. A leading space stays in the text until close() trims
            // it.
            text.remove_prefix(marked ? kRecognizerWordMark.size() : 0);
            words.push_back({std::string(text), token.start, token.end});
            open = true;
        } else if (!open) {
            // The first piece may lack a word start, for example when the audio begins inside a
            // word; it still opens a word.
            words.push_back({std::string(text), token.start, token.end});
            open = true;
        } else {
            words.back().text += text;
            words.back().end = token.end;
        }
    }
    close();
    return words;
}

// `t0` and `t1` count hops from the start of the decoded audio, so one hop's length in seconds
// times the count, plus the offset, gives recording time.
std::vector<TokenTiming> tokenTimings(const ParakeetModel& model, const std::vector<TransducerToken>& tokens,
    double offsetSeconds)
{
    std::vector<TokenTiming> out;
    out.reserve(tokens.size());
    for (const auto& token : tokens) {
        // The id indexes the vocabulary directly. The blank's id equals the vocabulary size and
        // has no piece, so `tokens` must not contain it.
        const auto& piece = model.file().pieces[static_cast<size_t>(token.id)];
        TokenTiming timing;
        // Control pieces carry no text.
        timing.text = pieceText(piece).empty() && !piece.empty() ? std::string() : piece;
        timing.id = token.id;
        timing.start = offsetSeconds + static_cast<double>(token.t0) * kParakeetHop / kParakeetSampleRate;
        timing.end = offsetSeconds + static_cast<double>(token.t1) * kParakeetHop / kParakeetSampleRate;
        timing.confidence = token.p;
        out.push_back(std::move(timing));
    }
    return out;
}

ParakeetBatchRecognizer::ParakeetBatchRecognizer(
    std::shared_ptr<const ParakeetModel> model, ParakeetBatchConfiguration configuration, int threads)
    : model_(std::move(model)), configuration_(configuration), threads_(std::max(1, threads))
{
}

ParakeetBatchRecognizer::ParakeetBatchRecognizer(SpanDecoder decoder, ParakeetBatchConfiguration configuration, int threads)
    : spanDecoder_(std::move(decoder)), configuration_(configuration), threads_(std::max(1, threads))
{
}

// With 8 threads, 3 workers and 5 chunks, each worker gets 8 / 3 = 2 threads. The last round has 5
// % 3 = 2 chunks, so indexes 3 and 4 get 8 / 2 = 4 each. With an unknown total or a full last
// round the plain share applies.
int parakeetChunkThreads(int threads, int workers, int64_t total, int64_t index)
{
    threads = std::max(1, threads);
    workers = std::clamp(workers, 1, threads);
    const int each = threads / workers;
    const int64_t lastRound = total > 0 ? total % workers : 0;
    if (lastRound == 0 || index < total - lastRound)
        return each;
    return std::max(each, static_cast<int>(threads / lastRound));
}

// The times are stored only when a transcribe() call completes, so after a failed or cancelled
// call they are still those of the one before.
ParakeetBatchRecognizer::Times ParakeetBatchRecognizer::lastTimes() const
{
    std::lock_guard lock(mutex_);
    return times_;
}

std::vector<TokenTiming> ParakeetBatchRecognizer::transcribe(const std::vector<float>& samples,
    const std::optional<std::string>& language, const std::function<void(double)>& progress,
    const std::atomic<bool>* abort)
{
    // The span only points into `samples`; the vector has to stay unchanged until the call
    // returns.
    SampleSpan source(samples);
    return transcribe(source, language, progress, abort);
}

namespace {

// Reads [begin, begin + count) into `into`, cut to what the source holds; true when it came back short.
bool readRange(SampleSource& source, int64_t begin, int64_t count, std::vector<float>& into)
{
    into.resize(static_cast<size_t>(count));
    // The clamp keeps a source that reports a negative count, or more than was asked for, from
    // giving the buffer a wrong size.
    const int64_t got = std::clamp<int64_t>(source.read(begin, count, into.data()), 0, count);
    into.resize(static_cast<size_t>(got));
    return got < count;
}

} // namespace

std::vector<TokenTiming> ParakeetBatchRecognizer::transcribe(SampleSource& source,
    const std::optional<std::string>& /*language: the network takes no hint*/, const std::function<void(double)>& progress,
    const std::atomic<bool>* abort)
{
    throwIfAborted(abort);
    // A threshold of zero or less becomes 1, since the chunk length is later used as a divisor.
    const int64_t chunkLength = std::max<int64_t>(1, configuration_.streamingThreshold);
    // The first chunk with its right context tells whether the recording is longer than one chunk.
    std::vector<float> first;
    bool ended = false;
    if (configuration_.streaming) {
        // With the defaults this asks for 480000 + 32000 = 512000 samples. The buffer is not read
        // again: it becomes the first chunk's input.
        ended = readRange(source, 0, chunkLength + contextSamples, first);
    } else {
        std::vector<float> piece;
        // Without chunking the whole recording is collected in steps that double in size, until a
        // read comes back short. A recording that ends exactly on a step takes one more read,
        // which returns nothing.
        for (int64_t step = std::max<int64_t>(chunkLength, 1 << 20); !ended; step *= 2) {
            ended = readRange(source, static_cast<int64_t>(first.size()), step, piece);
            first.insert(first.end(), piece.begin(), piece.end());
        }
    }
    const auto firstCount = static_cast<int64_t>(first.size());
    // The length is compared with the chunk alone, without its context: 480000 samples are decoded
    // in one pass, 480001 become two chunks.
    if (!configuration_.streaming || firstCount <= chunkLength) {
        Times times;
        std::vector<TokenTiming> tokens;
        if (firstCount > 0) {
            ThreadPool pool(threads_);
            auto decoded = decode(pool, first.data(), 0, firstCount, abort);
            if (progress)
                progress(1.0);
            times = {decoded.features, decoded.encoder, decoded.decoder, 1, 0};
            tokens = std::move(decoded.tokens);
        }
        std::lock_guard lock(mutex_);
        times_ = times;
        return tokens;
    }

    struct Chunk {
        int64_t begin = 0, end = 0; // own span; tokens starting inside it are kept
        Decoded decoded;
    };
    // Chunks are added as they are read; a deque keeps the ones being decoded where they are.
    std::deque<Chunk> chunks;
    std::mutex readMutex; // the source, `chunks`, `length` and `stop`
    int64_t length = ended ? firstCount : -1; // the recording's length once a read came back short
    bool stop = false;
    const auto expected = source.expectedLength();
    auto chunksOf = [&](int64_t samples) { return (samples + chunkLength - 1) / chunkLength; };
    const int64_t expectedChunks = expected ? chunksOf(*expected) : 0;
    // The next chunk and its span [from, from + samples.size()) of the recording; none once all are taken.
    auto claim = [&](std::vector<float>& samples, int64_t& from, int64_t& index, int64_t& total) -> Chunk* {
        // The lock is held across the read, so the source sees one request at a time and the
        // ranges go out in chunk order.
        std::lock_guard lock(readMutex);
        if (stop)
            return nullptr;
        const int64_t own = static_cast<int64_t>(chunks.size()) * chunkLength;
        if (length >= 0 && own >= length)
            return nullptr;
        // With the defaults, chunk 1 owns samples 480000 to 960000 but reads from 448000 to
        // 992000. Chunk 0 has nothing on its left, so its range starts at 0.
        from = std::max<int64_t>(0, own - contextSamples);
        if (chunks.empty()) {
            samples = std::move(first);
        } else if (readRange(source, from, own + chunkLength + contextSamples - from, samples)) {
            // A short read fixes the recording's length, and from then on claims stop at it.
            length = from + static_cast<int64_t>(samples.size());
            // The previous chunk's full read already reached past this chunk's start, so this
            // applies only to a source that now returns less than it did before. No empty chunk is
            // added then.
            if (own >= length)
                return nullptr;
        }
        index = static_cast<int64_t>(chunks.size());
        total = length >= 0 ? chunksOf(length) : expectedChunks;
        chunks.push_back({own, own + chunkLength, {}});
        return &chunks.back();
    };
    // Never more chunks at once than threads: with fewer cores than the concurrency, extra chunk
    // workers would only take turns on the same cores.
    const int64_t plannedChunks = length >= 0 ? chunksOf(length) : std::max<int64_t>(2, expectedChunks);
    // The outer maximum keeps one worker even when the configured concurrency is zero or negative.
    const int workers = static_cast<int>(
        std::max<int64_t>(1, std::min<int64_t>({configuration_.chunkConcurrency, plannedChunks, threads_})));
    if (model_) {
        // The widest input a worker can pass is a chunk with context on both sides, 544000 samples
        // with the defaults, or the whole recording if that is shorter. This runs before any
        // worker starts.
        const int64_t widest = std::min(chunkLength + 2 * contextSamples, length >= 0 ? length : chunkLength + 2 * contextSamples);
        ThreadPool pool(threads_);
        model_->preparePositions(pool, model_->encodedFrames(widest / kParakeetHop + 1));
    }
    std::mutex progressMutex;
    int64_t done = 0;
    double reported = 0;
    std::exception_ptr failure;
    // Keeps the first error and stops further claims. The two locks are taken one after the other,
    // never nested: the progress code below takes readMutex while holding progressMutex, and
    // nesting them here in the opposite order could deadlock.
    auto fail = [&](std::exception_ptr error) {
        {
            std::lock_guard lock(progressMutex);
            if (!failure)
                failure = error;
        }
        std::lock_guard readLock(readMutex);
        stop = true;
    };
    // Where each chunk worker has a thread of its own, the chunks being decoded at once are encoded
    // each by its worker, then greedy-decoded together by the last worker to finish its encode, with
    // all the threads: the decoder's matrices are read once a step for all of them instead of once
    // for each, and each thread reads only its share of the rows. The others wait meanwhile; a worker
    // that finds no chunk left, or fails, leaves the group. Where the workers have several threads
    // each, their threads already share the rows of their chunk's decode, and waiting for the
    // round's slowest encode cost more than the shared pass saved: each chunk is decoded alone.
    const bool together = model_ && workers > 1 && threads_ / workers == 1;
    struct Waiting {
        Chunk* chunk = nullptr;
        Encoded encoded;
    };
    std::mutex waitingMutex;
    std::vector<Waiting> waiting;
    std::unique_ptr<ThreadPool> decodePool;
    // One pool is enough, because the barrier runs its completion step on one thread at a time.
    if (together)
        decodePool = std::make_unique<ThreadPool>(threads_);
    // The barrier's completion step. It has to be noexcept, so errors go through fail() and the
    // waiting workers find them after they wake.
    auto decodeWaiting = [&]() noexcept {
        try {
            std::vector<Waiting> group;
            {
                std::lock_guard lock(waitingMutex);
                group.swap(waiting);
            }
            // A phase also ends when its last member leaves the group with nothing to decode.
            if (group.empty())
                return;
            // Chunks without frames are left out, so tokens[i] belongs to decoded[i], not to
            // group[i]. The pointers into `group` hold because it is not resized after this.
            std::vector<ProjectedFrames> inputs;
            std::vector<Waiting*> decoded;
            for (auto& entry : group)
                if (entry.encoded.frames > 0) {
                    inputs.push_back({&entry.encoded.projected, entry.encoded.frames});
                    decoded.push_back(&entry);
                }
            const auto start = std::chrono::steady_clock::now();
            auto tokens = transducerGreedyDecodeProjected(*decodePool, *model_, inputs, abort);
            // Each chunk was being decoded for the whole of the group's decode.
            const double seconds = secondsSince(start);
            throwIfAborted(abort);
            for (size_t i = 0; i < decoded.size(); ++i) {
                decoded[i]->chunk->decoded.decoder = seconds;
                decoded[i]->chunk->decoded.tokens = tokenTimings(*model_, tokens[i], decoded[i]->encoded.offsetSeconds);
            }
        } catch (...) {
            fail(std::current_exception());
        }
    };
    std::barrier group(workers, decodeWaiting);
    auto work = [&] {
        try {
            std::unique_ptr<ThreadPool> pool;
            std::vector<float> samples;
            int64_t from = 0, index = 0, total = 0;
            while (Chunk* chunk = claim(samples, from, index, total)) {
                const int chunkThreads = parakeetChunkThreads(threads_, workers, total, index);
                // The pool is kept from chunk to chunk and rebuilt only when the thread share
                // changes, as it can in the last round.
                if (!pool || pool->threads() != chunkThreads)
                    pool = std::make_unique<ThreadPool>(chunkThreads);
                const int64_t to = from + static_cast<int64_t>(samples.size());
                if (together) {
                    Waiting entry{chunk, encode(*pool, samples.data(), from, to, abort, chunk->decoded)};
                    {
                        std::lock_guard lock(waitingMutex);
                        waiting.push_back(std::move(entry));
                    }
                    // Blocks until every worker still in the group has arrived or left; on return
                    // this chunk's tokens are in place unless the decode failed.
                    group.arrive_and_wait();
                    throwIfAborted(abort);
                    {
                        std::lock_guard lock(progressMutex);
                        if (failure)
                            break;
                    }
                } else {
                    chunk->decoded = decode(*pool, samples.data(), from, to, abort);
                }
                // The lock stays held during the callback, which is what keeps progress calls from
                // overlapping.
                std::lock_guard lock(progressMutex);
                ++done;
                int64_t total = 0;
                {
                    std::lock_guard readLock(readMutex);
                    // Until the end is found there is a chunk after the last one taken.
                    total = length >= 0 ? chunksOf(length)
                                        : std::max(expectedChunks, static_cast<int64_t>(chunks.size()) + 1);
                }
                // The estimated total can grow while the end is unknown. Going from 1 of 2 to 2 of
                // 5 would drop from 0.5 to 0.4, so the highest value so far is reported.
                reported = std::max(reported, static_cast<double>(done) / static_cast<double>(total));
                if (progress)
                    progress(reported);
            }
        } catch (...) {
            fail(std::current_exception());
        }
        // Reached on every way out, errors included. Without it the remaining workers would wait
        // forever for one that is gone.
        group.arrive_and_drop();
    };
    std::vector<std::thread> helpers;
    for (int w = 1; w < workers; ++w)
        helpers.emplace_back(work);
    // The calling thread is a worker too, hence one helper fewer than `workers`.
    work();
    for (auto& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);

    Times times;
    times.chunks = static_cast<int>(chunks.size());
    std::vector<TokenTiming> tokens;
    for (size_t i = 0; i < chunks.size(); ++i) {
        auto& chunk = chunks[i];
        // `length` is known by now: without a failure, a worker stops only once the next chunk
        // would start at or past it.
        chunk.end = std::min(length, chunk.end);
        times.features += chunk.decoded.features;
        times.encoder += chunk.decoded.encoder;
        times.decoder += chunk.decoded.decoder;
        const double from = static_cast<double>(chunk.begin) / kParakeetSampleRate;
        const double to = static_cast<double>(chunk.end) / kParakeetSampleRate;
        // Neighbouring chunks both decode the audio around a seam, and the start time decides
        // whose piece counts. With the seam at 30 s, a piece at 30.4 s is dropped from chunk 0 and
        // kept from chunk 1. The last chunk has no successor, so it has no upper limit.
        for (auto& token : chunk.decoded.tokens)
            if (token.start >= from && (token.start < to || i + 1 == chunks.size()))
                tokens.push_back(std::move(token));
        chunk.decoded.tokens = {};
    }
    if (configuration_.seamGapRepair) {
        ThreadPool pool(threads_);
        std::vector<float> samples;
        std::vector<TokenTiming> repaired;
        // `at` walks through `tokens` once across all seams, so pieces stay in time order and
        // those added at one seam count as neighbours for the next.
        size_t at = 0;
        for (size_t i = 1; i < chunks.size(); ++i) {
            const double seam = static_cast<double>(chunks[i].begin) / kParakeetSampleRate;
            while (at < tokens.size() && tokens[at].start < seam)
                repaired.push_back(tokens[at++]);
            const double before = repaired.empty() ? 0.0 : repaired.back().end;
            const double after = at < tokens.size() ? tokens[at].start : static_cast<double>(length) / kParakeetSampleRate;
            // Both sides must be quiet. With the seam at 30 s, the last piece ending at 27.9 s and
            // the next starting at 32 s, the gaps are 2.1 s and 2 s, both at least 1.5 s, so 26 s
            // to 34 s is decoded again.
            if (seam - before < configuration_.seamGapMinimum || after - seam < configuration_.seamGapMinimum)
                continue;
            const int64_t begin = std::max<int64_t>(0, chunks[i].begin - 2 * contextSamples);
            const int64_t end = std::min(length, chunks[i].begin + 2 * contextSamples);
            readRange(source, begin, end - begin, samples);
            const auto again = decode(pool, samples.data(), begin, begin + static_cast<int64_t>(samples.size()), abort);
            times.decoder += again.decoder;
            times.encoder += again.encoder;
            bool added = false;
            // The second decode also covers audio outside the gap; only pieces starting inside it
            // are taken, so those already present are not doubled.
            for (const auto& token : again.tokens)
                if (token.start >= before && token.start < after) {
                    repaired.push_back(token);
                    added = true;
                }
            times.repairedSeams += added ? 1 : 0;
        }
        while (at < tokens.size())
            repaired.push_back(tokens[at++]);
        tokens = std::move(repaired);
    }
    std::lock_guard lock(mutex_);
    times_ = times;
    return tokens;
}

// `decoder_` is built from `*model_`, so `model_` must stay declared before it in the class.
ParakeetSlidingWindowRecognizer::ParakeetSlidingWindowRecognizer(
    std::shared_ptr<const ParakeetModel> model, SlidingWindowConfiguration configuration, int threads)
    : model_(std::move(model)), configuration_(std::move(configuration)), pool_(std::max(1, threads)), decoder_(*model_)
{
    const double frameSeconds = static_cast<double>(samplesPerFrame(*model_)) / kParakeetSampleRate;
    // At least one frame, so that each window moves forward. With frames of 0.1 s, say, 11 s gives
    // 110 frames.
    windowFrames_ = std::max<int64_t>(1, std::llround(configuration_.chunkSeconds / frameSeconds));
    // The longer of the two configured contexts is used on both sides.
    contextFrames_ = std::llround(std::max(configuration_.leftContextSeconds, configuration_.rightContextSeconds) / frameSeconds);
}

// A thread still joinable when its object is destroyed ends the program, so the worker is stopped
// and joined first.
ParakeetSlidingWindowRecognizer::~ParakeetSlidingWindowRecognizer()
{
    cancel();
}

void ParakeetSlidingWindowRecognizer::start()
{
    std::lock_guard lock(mutex_);
    if (started_)
        throw std::logic_error("sliding-window recognizer started twice");
    started_ = true;
    // The worker's first act is to take the mutex held here, so it cannot run ahead of this
    // assignment.
    worker_ = std::thread([this] { work(); });
}

void ParakeetSlidingWindowRecognizer::streamAudio(const std::vector<float>& samples)
{
    {
        std::lock_guard lock(mutex_);
        if (ended_ || cancelled_)
            return;
        audio_.insert(audio_.end(), samples.begin(), samples.end());
        received_ += static_cast<int64_t>(samples.size());
    }
    wake_.notify_all();
}

std::optional<TranscriptionUpdate> ParakeetSlidingWindowRecognizer::nextUpdate()
{
    std::unique_lock lock(mutex_);
    // Updates already queued are still handed out after the stream has ended; only an empty queue
    // then gives none.
    published_.wait(lock, [this] { return !updates_.empty() || ended_; });
    if (updates_.empty())
        return std::nullopt;
    auto update = std::move(updates_.front());
    updates_.pop_front();
    return update;
}

std::string ParakeetSlidingWindowRecognizer::finish()
{
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
    // Joined without the mutex, which the worker needs to finish its last windows.
    if (worker_.joinable())
        worker_.join();
    std::lock_guard lock(mutex_);
    // Set here as well for a recognizer that was never started; otherwise nextUpdate() would block
    // for good.
    ended_ = true;
    published_.notify_all();
    if (failure_)
        std::rethrow_exception(failure_);
    return confirmedText_;
}

void ParakeetSlidingWindowRecognizer::cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        // Atomic, because the decoder reads it while the worker does not hold the mutex.
        abort_ = true;
    }
    wake_.notify_all();
    // A thread cannot join itself, hence the id check. A second cancel() finds nothing to join and
    // does no harm.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
    std::lock_guard lock(mutex_);
    ended_ = true;
    published_.notify_all();
}

void ParakeetSlidingWindowRecognizer::work()
{
    const int64_t step = samplesPerFrame(*model_);
    std::unique_lock lock(mutex_);
    while (true) {
        const int64_t first = nextWindow_, end = first + windowFrames_;
        // Waits for the window and its right context. With 110-frame windows and 20 frames of
        // context, the first window starts once 130 frames are in; finishing lifts that condition
        // and decodes what there is.
        wake_.wait(lock, [&] { return cancelled_ || finishing_ || (end + contextFrames_) * step <= received_; });
        // When finishing, a window that would start at or past the received audio has nothing to
        // decode. That includes a stream that never got any samples.
        if (cancelled_ || (finishing_ && first * step >= received_))
            break;
        const bool last = finishing_ && end * step >= received_;
        const int64_t from = std::max<int64_t>(0, first - contextFrames_) * step;
        const int64_t to = std::min(received_, (end + contextFrames_) * step);
        // Copied under the lock, because streamAudio() may move the buffer while the window is
        // being decoded. Positions are counted from the start of the stream, so `audioStart_` is
        // subtracted.
        std::vector<float> segment(audio_.begin() + (from - audioStart_), audio_.begin() + (to - audioStart_));
        lock.unlock();
        TranscriptionUpdate update;
        std::exception_ptr failure;
        try {
            const int64_t segmentFrame = from / step;
            std::vector<TransducerToken> tokens;
            // A segment shorter than two hops is not decoded, but an empty update still goes out
            // for its window.
            if (segment.size() >= static_cast<size_t>(2 * kParakeetHop)) {
                const auto features = parakeetFeatures(pool_, segment.data(), static_cast<int64_t>(segment.size()), model_->file());
                const int64_t frames = model_->encodedFrames(features.frames);
                const auto projected = model_->projectEncoded(pool_, model_->encode(pool_, features), frames);
                // Frames past the window's end serve only as context for the encoder and are
                // decoded by the next window; the last window has no successor and takes them all.
                const int64_t stop = last ? frames : end - segmentFrame;
                // Frame numbers are relative to the segment here. The start is the later of the
                // window's first frame and the point the previous run reached, so frames already
                // consumed are not decoded twice.
                const int64_t reached = decoder_.run(pool_, projected, frames,
                    std::max(decodedUntil_, first) - segmentFrame, stop, tokens, &abort_);
                decodedUntil_ = segmentFrame + reached;
                alignPunctuation(tokens, model_->file().pieces);
            }
            update.tokenTimings = tokenTimings(*model_, tokens, static_cast<double>(from) / kParakeetSampleRate);
            double sum = 0;
            for (const auto& token : update.tokenTimings) {
                update.tokenIds.push_back(token.id);
                update.text += pieceText(model_->file().pieces[static_cast<size_t>(token.id)]);
                sum += token.confidence;
            }
            // The mean over the pieces, so 0.9 and 0.7 give 0.8; a window without pieces reports 0
            // instead of dividing by zero.
            update.confidence = tokens.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(tokens.size()));
            update.confirmed = true;
            update.timestamp = static_cast<double>(std::min(end * step, to)) / kParakeetSampleRate;
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // A failed window publishes no update and ends the stream; finish() rethrows the error.
        if (failure) {
            failure_ = failure;
            break;
        }
        confirmedText_ += update.text;
        updates_.push_back(std::move(update));
        published_.notify_all();
        nextWindow_ = end;
        // Keep only what the next window's left context needs.
        const int64_t keep = std::max<int64_t>(0, nextWindow_ - contextFrames_) * step;
        if (keep > audioStart_) {
            // The final window can extend past the received audio, so the amount erased is limited
            // to what the buffer holds.
            audio_.erase(audio_.begin(), audio_.begin() + std::min<int64_t>(keep - audioStart_, static_cast<int64_t>(audio_.size())));
            audioStart_ = keep;
        }
        if (last)
            break;
    }
    // Each way out of the loop arrives here with the mutex held, so a waiting nextUpdate() cannot
    // miss the change.
    ended_ = true;
    published_.notify_all();
}

} // namespace vellumo::inference
