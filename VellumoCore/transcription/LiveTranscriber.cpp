/*
 * Transcribes a recording in ticks that run one after another on a serial executor. A tick
 * re-reads the configuration's switches, moves audio from the feeds into each track's planner,
 * transcribes due pieces, may run one draft pass, and publishes. The loop thread and callers reach
 * the executor through pump() and share stopping_ and pumping_ with it under lock_; the
 * transcription state is changed on the executor and needs no lock. An error from the piece engine
 * halts everything for good, while one from the draft engine ends only the drafts. finish() must
 * stop the loop before it runs the final tick.
 */
#include "transcription/LiveTranscriber.h"

#include "audio/TrackSampleFeed.h"
#include "foundation/SharedQueues.h"
#include "log/PipelineLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vellumo {

namespace {

LivePiecePlanner freshPlanner() { return LivePiecePlanner{}; }

} // namespace

// Members initialize in declaration order, so session_ reads the parameter before it is moved
// from, and draftsWaiting_ must read the member configuration_ after the move.
LiveTranscriber::LiveTranscriber(Configuration configuration)
    : session_(configuration.dir.filename().string()), configuration_(std::move(configuration)),
      draftsWaiting_(configuration_.draftsWaiting), executor_(SharedQueues::liveTranscriber)
{
    for (const LiveTrack& track : configuration_.tracks) states_.push_back(TrackState{track, freshPlanner(), {}, 0, false, {}});
    if (configuration_.speakers) linker_.emplace(linkingThreshold);
}

LiveTranscriber::~LiveTranscriber()
{
    {
        // The flag is set under the lock so the loop cannot test it, miss the notification and
        // sleep out its whole pause. A tick busy with due pieces also sees it before its next
        // piece.
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (loop_.joinable()) loop_.join();
}

void LiveTranscriber::start()
{
    // Assigning to a std::thread that is still joinable terminates the process, so a second call
    // is not allowed.
    loop_ = std::thread([this] { loop(); });
}

// The pause starts after a tick has ended, so ticks never pile up: a 4 s tick with a 1 s pause
// puts the next start about 5 s after the last.
void LiveTranscriber::loop()
{
    while (true) {
        std::shared_future<void> tick = pump();
        if (!tick.valid()) return;
        tick.wait();
        std::unique_lock lock(lock_);
        wake_.wait_for(lock, configuration_.loopPause, [this] { return stopping_; });
        if (stopping_) return;
    }
}

std::shared_future<void> LiveTranscriber::pump()
{
    std::lock_guard lock(lock_);
    // The zero wait only polls. A tick still queued or running is shared with the caller, even
    // while stopping, instead of a second one being queued behind it.
    if (pumping_.valid() && pumping_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return pumping_;
    if (stopping_) return {};
    pumping_ = executor_.submit([this] { tick(false, true); }).share();
    return pumping_;
}

std::shared_future<void> LiveTranscriber::tickNow()
{
    auto tick = pump();
    if (tick.valid()) return tick;
    // An invalid future cannot be waited on, so callers get one that is already complete.
    std::promise<void> done;
    done.set_value();
    return done.get_future().share();
}

bool LiveTranscriber::isStopping()
{
    std::lock_guard lock(lock_);
    return stopping_;
}

LiveTranscriptFile LiveTranscriber::finish(bool transcribeRest)
{
    std::shared_future<void> running;
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (loop_.joinable()) loop_.join();
    {
        // Once stopping_ is set, pump() submits nothing new, so this copy is the last ordinary
        // tick. The wait for it happens outside the lock, because the tick itself takes lock_ in
        // isStopping() and would deadlock.
        std::lock_guard lock(lock_);
        running = pumping_;
    }
    if (running.valid()) running.wait();
    return executor_.sync([this, transcribeRest] {
        // Drafts cover audio without final text; clearing them first keeps them out of the last
        // update, even when the rest is not transcribed.
        for (TrackState& state : states_) state.draft.clear();
        logDraftStatistics();
        tick(true, transcribeRest);
        // The release comes after the final tick because transcribing the tails may still use the
        // diarizer.
        if (configuration_.speakers && configuration_.speakers->diarizer) {
            try {
                configuration_.speakers->diarizer->release().get();
            } catch (...) {
                // Releasing gives memory back; there is nothing to do when it fails.
            }
        }
        for (TrackState& state : states_)
            if (state.track.feed) state.track.feed->close();
        return fileNow();
    });
}

LiveTranscriptFile LiveTranscriber::currentFile()
{
    return executor_.sync([this] { return fileNow(); });
}

// Each track gets an entry, even one with no lines yet or one that was abandoned, whose earlier
// lines are kept.
LiveTranscriptFile LiveTranscriber::fileNow() const
{
    LiveTranscriptFile file;
    file.engine = engineName_;
    file.model = engineModel_;
    for (const TrackState& state : states_) file.tracks[state.track.key] = state.saved;
    return file;
}

void LiveTranscriber::tick(bool final, bool transcribe)
{
    haltIfDisabled();
    off_ = !configuration_.wanted();
    if (off_)
        for (TrackState& state : states_) state.draft.clear();
    if (final) {
        // A power hold does not apply to the final tick: left set, it would make drainFeed() ask
        // for no samples and the tail would be lost to this pass.
        paused_ = false;
        for (TrackState& state : states_) drainFeed(state);
        if (transcribe && !off_) transcribeTails();
        publish();
        return;
    }
    paused_ = configuration_.powerHeld();
    // Only ordinary ticks ask about the model; the final one goes by the last known answer.
    checkSpeechModel();
    for (TrackState& state : states_) drainFeed(state);
    if (transcribe && !off_) {
        transcribeDuePieces();
        runDraftPass();
    }
    publish();
}

// Halting is one-way: halted_ is never cleared, so turning transcription on again does not revive
// this object. Lines already saved stay in the file.
void LiveTranscriber::haltIfDisabled()
{
    if (halted_ || configuration_.enabled()) return;
    halted_ = true;
    for (TrackState& state : states_) abandonTrack(state);
    PipelineLog::transcriptionInfo("live transcription stopped: transcription turned off", session_);
}

// The first positive answer is latched and the provider is not asked again. Only changes are
// logged, so a model that is ready at the first check leaves no message.
void LiveTranscriber::checkSpeechModel()
{
    if (speechModelLanded_) return;
    const bool wasWaiting = waitingForModel_;
    speechModelLanded_ = configuration_.speechModelReady();
    waitingForModel_ = !speechModelLanded_;
    if (wasWaiting && speechModelLanded_)
        PipelineLog::transcriptionInfo("live transcription catching up: speech model downloaded", session_);
    else if (waitingForModel_ && !wasWaiting)
        PipelineLog::transcriptionInfo("live transcription waiting: speech model not downloaded", session_);
}

void LiveTranscriber::drainFeed(TrackState& state)
{
    if (state.abandoned || !state.track.feed) return;
    const auto buffered = static_cast<std::int64_t>(state.planner.buffer.size());
    // Tops the buffer up to one second past target plus tolerance and leaves the rest in the feed.
    // If those two came to 500000 samples with 100000 buffered, it would ask for 416000. While off
    // or paused it asks for 0, yet still calls take() to learn of overflow and the received total.
    const std::int64_t wanted = (off_ || paused_) ? 0
        : std::max<std::int64_t>(0, state.planner.target + state.planner.tolerance + drainMargin - buffered);
    TrackSampleFeed::Taken taken = state.track.feed->take(wanted);
    // The standard capacity of 28800000 samples is 30 minutes at 16000 per second. Past it, or
    // after the feed overflowed, the track is given up whole, since a gap would shift the time of
    // all later audio.
    if (taken.overflowed || buffered + static_cast<std::int64_t>(taken.samples.size()) > configuration_.capacity) {
        abandonTrack(state);
        PipelineLog::log(PipelineStage::transcription, PipelineSeverity::warn, session_, PipelinePrivacy::safe,
                         "live: " + state.track.file + " buffer full, leaving the rest for after stop");
        return;
    }
    state.planner.append(taken.samples);
    state.receivedTotal = taken.receivedTotal;
}

// Drops the buffered audio and the draft but keeps state.saved, so the text up to this point is
// still published and written.
void LiveTranscriber::abandonTrack(TrackState& state)
{
    if (state.track.feed) state.track.feed->close();
    state.abandoned = true;
    state.draft.clear();
    state.planner = freshPlanner();
}

// Takes at most one piece from each track per round, so a backlog on one track cannot starve
// another, and repeats until a round finds nothing due.
void LiveTranscriber::transcribeDuePieces()
{
    bool progressed = true;
    while (progressed) {
        progressed = false;
        for (TrackState& state : states_) {
            if (state.abandoned) continue;
            if (halted_) return;
            // A decode can take long, so the switches, the power state and the stop flag are read
            // again before each piece rather than once per tick.
            haltIfDisabled();
            if (halted_ || waitingForModel_) return;
            paused_ = configuration_.powerHeld();
            off_ = !configuration_.wanted();
            if (paused_ || off_) return;
            if (isStopping()) return;
            drainFeed(state);
            if (state.abandoned) continue;
            if (!state.planner.hasDuePiece()) continue;
            LivePiece piece = state.planner.nextPiece();
            if (!transcribe(piece, state, true)) return;
            // Publishing after each piece shows progress during a long catch-up, before the tick
            // ends.
            publish();
            progressed = true;
        }
    }
}

// Does not test isStopping(), unlike the due-piece loop: finish() has already set the flag, and
// the test would skip every tail.
void LiveTranscriber::transcribeTails()
{
    for (TrackState& state : states_) {
        if (state.abandoned) continue;
        // The extra second that drainFeed() asks for is what lets the buffer exceed this limit and
        // reveal a longer backlog.
        if (static_cast<std::int64_t>(state.planner.buffer.size()) > state.planner.target + state.planner.tolerance)
            continue; // more than one piece: left to the transcription after stop
        if (halted_) return;
        haltIfDisabled();
        if (halted_ || waitingForModel_) return;
        if (state.planner.buffer.empty()) continue;
        // Carrying is off for this piece because no later one would pick up the undecoded rest.
        LivePiece piece = state.planner.handOut(static_cast<std::int64_t>(state.planner.buffer.size()));
        if (!transcribe(piece, state, false)) return;
    }
}

// Starts before the decoding so that both can overlap. An exception thrown at the call is put into
// the future, so transcribe() handles it in the same place as a failure during the work.
std::optional<std::future<DiarizationOutput>> LiveTranscriber::startSpeakerDetection(const LivePiece& piece,
                                                                                     const TrackState& state)
{
    if (!configuration_.speakers || !configuration_.speakers->diarizer
        || state.track.key != configuration_.speakers->trackKey)
        return std::nullopt;
    try {
        return configuration_.speakers->diarizer->diarize(piece.samples);
    } catch (...) {
        std::promise<DiarizationOutput> failed;
        failed.set_exception(std::current_exception());
        return failed.get_future();
    }
}

bool LiveTranscriber::transcribe(const LivePiece& piece, TrackState& state, bool mayCarry)
{
    auto detection = startSpeakerDetection(piece, state);
    const auto size = static_cast<std::int64_t>(piece.samples.size());
    const double start = static_cast<double>(piece.start) / samplesPerSecond;
    // May move back below when the engine decoded only part of the piece; saved coverage, draft
    // removal and speaker turns all go by the final value.
    double end = static_cast<double>(piece.start + size) / samplesPerSecond;
    try {
        std::shared_ptr<PieceTranscribing> engine = configuration_.engine();
        engineName_ = engine->name();
        engineModel_ = engine->model();
        PieceTranscribing::FirstWindow window;
        if (mayCarry)
            window = engine->transcribeFirstWindow(piece.samples, state.track.file, session_, start).get();
        else
            window.result = engine->transcribe(piece.samples, state.track.file, session_, start).get();
        TranscriptionResult& result = window.result;
        if (window.decodedUntil) {
            // For a piece of 480000 samples starting at 60 s and decoded until 85 s, covered is
            // 400000: the last 80000 go back to the planner and end becomes 85 s. Decoded only
            // until 70 s, covered is 160000, under half, so the piece is decoded whole. The clamp
            // guards against times outside the piece.
            const std::int64_t covered = std::clamp<std::int64_t>(
                std::llround((*window.decodedUntil - start) * samplesPerSecond), 0, size);
            if (covered < size / 2) {
                // A window that got through less than half the piece: carrying the rest would let the
                // next pieces grow, so the piece is decoded whole after all.
                result = engine->transcribe(piece.samples, state.track.file, session_, start).get();
            } else if (covered < size) {
                // The rest leads the next piece instead of costing a window of its own.
                state.planner.takeBack(piece, size - covered);
                end = static_cast<double>(piece.start + covered) / samplesPerSecond;
                // Lines starting in the returned audio would appear twice, since the next piece
                // transcribes it again.
                std::erase_if(result.segments, [end](const TranscriptSegment& line) { return line.start >= end; });
            }
        }
        state.saved.record(result.segments, result.language, end);
        // Final text now replaces the draft up to end; draft lines starting later stay until the
        // next pass.
        std::erase_if(state.draft, [end](const TranscriptSegment& line) { return line.start < end; });
        // The file is rewritten after each piece, so it holds what was published so far. A failed
        // write throws and halts live transcription just like an engine error.
        fileNow().write(configuration_.dir);
    } catch (...) {
        // The diarizer's result is of no use now; its work is left to finish on its own.
        halt(std::current_exception());
        return false;
    }
    if (detection) {
        std::optional<DiarizationOutput> output;
        try {
            // Waits for the diarizer only after the text is saved, so a failure here costs this
            // piece its turns but not its lines.
            output = detection->get();
        } catch (const std::exception& error) {
            PipelineLog::logError(PipelineStage::transcription, PipelineSeverity::warn, session_, error,
                                  [](const std::string& detail) { return "live speaker detection skipped a piece: " + detail; });
        }
        if (output && linker_) {
            // Turns in audio handed on are linked with the piece that transcribes it.
            const double covered = end - start;
            // Turn times count from the start of the piece. With 25 s covered, a turn at 26 s is
            // dropped and one from 24 to 28 s is cut to end at 25.
            std::erase_if(output->turns, [covered](const RawSpeakerTurn& turn) { return turn.start >= covered; });
            for (RawSpeakerTurn& turn : output->turns) turn.end = std::min(turn.end, covered);
            linker_->link(*output, start);
        }
    }
    return true;
}

void LiveTranscriber::halt(const std::exception_ptr& error)
{
    halted_ = true;
    for (TrackState& state : states_) abandonTrack(state);
    PipelineLog::logError(PipelineStage::transcription, PipelineSeverity::warn, session_, error,
                          [](const std::string& detail) { return "live transcription stopped: " + detail; });
}

// Also refreshes paused_ and off_, which the next publish() reports.
bool LiveTranscriber::mayRun()
{
    haltIfDisabled();
    if (halted_ || waitingForModel_) return false;
    paused_ = configuration_.powerHeld();
    off_ = !configuration_.wanted();
    if (paused_ || off_) return false;
    return !isStopping();
}

void LiveTranscriber::runDraftPass()
{
    if (!configuration_.draftEngine || draftsOff_ || halted_ || !mayRun()) return;
    // Final text comes first: a draft pass would hold the executor while a due piece waits.
    for (const TrackState& state : states_)
        if (!state.abandoned && state.planner.hasDuePiece()) return;

    std::vector<LiveDraftSchedule::Candidate> candidates;
    for (std::size_t i = 0; i < states_.size(); ++i) {
        const TrackState& state = states_[i];
        if (state.abandoned) continue;
        candidates.push_back({static_cast<int>(i), state.planner.handedOut, state.planner.buffer});
    }
    auto picked = schedule_.pick(candidates, configuration_.now());
    if (!picked) return;
    TrackState& state = states_[static_cast<std::size_t>(*picked)];
    // A copy, because the planner keeps this audio for the piece engine; a draft never uses it up.
    std::vector<float> samples = state.planner.buffer;
    const std::int64_t start = state.planner.handedOut;
    const Duration passStart = configuration_.now();
    try {
        std::shared_ptr<PieceTranscribing> engine = configuration_.draftEngine();
        TranscriptionResult result = engine->transcribe(samples, state.track.file, session_,
                                                        static_cast<double>(start) / samplesPerSecond).get();
        const Duration after = configuration_.now();
        const Duration took = after - passStart;
        draftsWaiting_ = false;
        // The end position is counted from the track's start: 960000 handed out plus 80000 drafted
        // gives 1040000.
        schedule_.last[*picked] = LiveDraftSchedule::Last{after, took, start + static_cast<std::int64_t>(samples.size())};
        draftTimes_.push_back(took);
        state.draft = std::move(result.segments);
    } catch (const LiveDraftNotReady&) {
        // The old draft stays and later ticks try again; any other error below turns drafts off
        // for good.
        draftsWaiting_ = true;
    } catch (...) {
        draftsOff_ = true;
        for (TrackState& each : states_) each.draft.clear();
        PipelineLog::logError(PipelineStage::transcription, PipelineSeverity::warn, session_, std::current_exception(),
                              [](const std::string& detail) { return "live drafts stopped: " + detail; });
    }
}

// Judges by the values last read and calls no provider, so publishing has no side effect on the
// switches.
bool LiveTranscriber::draftsCanRun() const
{
    if (!configuration_.draftEngine || draftsOff_ || halted_ || draftsWaiting_ || waitingForModel_ || paused_ || off_)
        return false;
    {
        std::lock_guard lock(lock_);
        if (stopping_) return false;
    }
    return std::any_of(states_.begin(), states_.end(), [](const TrackState& state) { return !state.abandoned; });
}

void LiveTranscriber::publish()
{
    LiveTranscriptAssembly::State state;
    state.session = session_;
    state.offsetsMs = configuration_.offsetsMs ? configuration_.offsetsMs() : std::map<std::string, std::int64_t>{};
    if (configuration_.speakers) state.speakerTrackKey = configuration_.speakers->trackKey;
    // The pointer is borrowed and needs to last only for the assemble() call below.
    state.linker = linker_ ? &*linker_ : nullptr;
    for (const TrackState& track : states_)
        state.tracks.push_back({track.track.key, track.track.speaker, track.saved, track.receivedTotal, track.abandoned,
                                track.draft});
    state.paused = paused_;
    state.off = off_;
    state.halted = halted_;
    state.waitingForModel = waitingForModel_;
    state.drafting = draftsCanRun();
    // The handler runs on the executor, so a slow one delays the tick.
    if (configuration_.onUpdate) configuration_.onUpdate(LiveTranscriptAssembly::assemble(state));
}

void LiveTranscriber::logDraftStatistics()
{
    // Also keeps the mean from dividing by zero. Only successful passes are counted.
    if (draftTimes_.empty()) return;
    double total = 0;
    double worst = 0;
    for (Duration took : draftTimes_) {
        const double seconds = std::chrono::duration<double>(took).count();
        total += seconds;
        worst = std::max(worst, seconds);
    }
    PipelineLog::transcriptionInfo(fmt::format("live drafts: {} pass(es), mean {:.2f}s, worst {:.2f}s",
                                               draftTimes_.size(), total / static_cast<double>(draftTimes_.size()), worst),
                                   session_);
}

} // namespace vellumo
