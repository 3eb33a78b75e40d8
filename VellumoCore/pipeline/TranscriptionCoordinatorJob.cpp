// The session job: one finished session folder becomes "transcript.json", "transcript.md" and
// "speakers.json". Runs on the drain executor; the coordinator's own state is touched only
// through its executor.

#include "pipeline/TranscriptionCoordinator.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/InstallDate.h"
#include "analytics/MeetingRef.h"
#include "foundation/FileSystem.h"
#include "foundation/Iso8601.h"
#include "log/PipelineLog.h"
#include "sessions/SessionMeta.h"
#include "sessions/SessionStore.h"
#include "sessions/Transcript.h"
#include "sessions/TranscriptCoalescer.h"
#include "settings/Settings.h"
#include "speakers/SessionSpeakers.h"
#include "speakers/SpeakerAttribution.h"
#include "speakers/VectorCoding.h"
#include "audio/AudioSamples.h"
#include "audio/SoundFileReading.h"
#include "transcription/LivePiecePlanner.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <map>
#include <set>

namespace vellumo {

namespace {

// Converts between milliseconds, sample indexes and seconds in the live reconciliation: 2,500 ms
// of coverage becomes sample 40,000, and a piece starting there is placed at 2.5 s.
constexpr double samplesPerSecond = 16'000;
// A quarter of a second at the rate above. A shorter leftover at the end of a track is dropped
// instead of being sent to the engine.
constexpr std::size_t smallestFinalPiece = 4'000;

// The track's length from its header, without decoding; 0 when it cannot be opened (or is no
// regular file, which must not block the queue) or has no rate.
double trackSeconds(const std::filesystem::path& file)
{
    // Zeroed because libsndfile expects the format field to be 0 when a file is opened for
    // reading.
    SF_INFO info{};
    if (!openSoundFileForReading(file, info))
        return 0;
    if (info.samplerate <= 0 || info.frames < 0)
        return 0;
    // The cast keeps the fraction: 24,000 frames at 16,000 Hz give 1.5, where integer division
    // would give 1.
    return static_cast<double>(info.frames) / info.samplerate;
}

// Every track that had audio failed and none had live text to fall back on.
class NoTrackTranscribedError : public std::runtime_error {
public:
    NoTrackTranscribedError() : std::runtime_error("no track of the session could be transcribed") {}
};

// `message` is given the error's text and returns the whole log line, so each caller can say which
// track was affected and what happens to it.
void warnPair(const std::string& session, std::exception_ptr error, std::function<std::string(const std::string&)> message,
              PipelineSeverity severity = PipelineSeverity::warn)
{
    PipelineLog::logError(PipelineStage::transcription, severity, session, error, message);
}

} // namespace

// Works in plan units, track by track, then merges what was gathered and writes it out. A failed
// diarization or a single failed track is logged and passed over; cancellation, a failed engine
// load, a failed transcript write and the loss of all audio tracks end the job by throwing. It
// waits on `executor_` through `sync`, so it must not run on that executor.
void TranscriptionCoordinator::transcribeSession(const std::filesystem::path& folder, const CancellationToken& token)
{
    // Taken before the engine is loaded, so the duration reported at the end includes the load.
    auto started = clock_.now();
    const std::string session = folder.filename().string();
    SessionMeta meta = SessionMeta::read(folder);
    std::optional<LiveTranscriptFile> live = LiveTranscriptFile::read(folder);
    std::shared_ptr<TranscriptionEngine> engine = loadedEngine(token);
    // A cancelled caller of `loadedEngine` still receives the engine, so the cancellation has to
    // be noticed here.
    token.check();
    // Read once for the whole job. The plan and the loop must agree on which tracks are diarized,
    // or the unit count drifts.
    bool diarize = Settings::boolean(Settings::Key::diarizeSpeakers, defaults_, false);

    std::vector<TranscriptionWorkPlan::Track> planTracks;
    // `planTracks` gets one entry per track in the same order, since the loop below looks up
    // `diarized` by the track's index. Only the "system" track is diarized.
    for (const SessionMeta::Track& track : meta.tracks)
        planTracks.push_back({track.key, track.file, trackSeconds(folder / track.file), diarize && track.key == "system"});
    const TranscriptionWorkPlan plan(planTracks);

    // Index of the current unit in the plan: one for each transcription and one more for each
    // diarization. With a diarized system track followed by a mic track, the units are 0 (diarize
    // system), 1 (transcribe system) and 2 (transcribe mic). Every path through the loop must
    // advance it by the track's full share.
    std::int64_t position = 0;
    std::vector<TrackTranscript> transcripts;
    std::map<std::string, SessionSpeakers::Entry> labels;
    std::map<std::string, std::string> languages;
    std::optional<std::string> diarizerName;
    // The live file goes only once every track it could still serve has a full result.
    bool keepLiveFile = false;
    // Counted apart so that a session whose track files are all missing can be told from one where
    // every existing track failed; only the second is an error.
    int tracksWithAudio = 0;
    int tracksTakenIn = 0;
    // Null when the engine cannot transcribe pieces. The raw pointer stays valid because `engine`
    // is held until the job ends.
    auto* pieceEngine = dynamic_cast<PieceTranscribing*>(engine.get());
    const auto trackCount = static_cast<std::int64_t>(meta.tracks.size());

    // Capturing by reference is sound because `sync` returns only after the block has run on the
    // coordinator's executor.
    auto showActivity = [&](SessionActivity::Stage stage, double fraction) {
        executor_.sync([&] {
            setActivity(SessionActivity{session, SessionActivity::Pipeline::transcription, std::move(stage), fraction});
        });
    };
    // The one way a track's text enters the transcript, whether it is fresh or live text. Segments
    // are coalesced with regard to the speaker changes first and given speakers afterwards.
    auto takeIn = [&](const SessionMeta::Track& track, const TranscriptionResult& result,
                      const std::vector<SpeakerTurn>& turns, const std::vector<double>& changePoints,
                      const std::optional<std::string>& trackDiarizer) {
        auto coalesced = TranscriptCoalescer::coalesce(result.segments, changePoints);
        PipelineLog::transcriptionInfo("coalesced " + track.file + " " + std::to_string(result.segments.size())
                                           + " \u2192 " + std::to_string(coalesced.size()) + " segment(s)",
                                       session);
        auto labelled = SpeakerAttribution::attribute(coalesced, turns, track.speaker);
        // The language is recorded for each speaker who has a segment in this track. If the same
        // label turns up in a later track with a known language, the later one replaces it.
        if (result.language)
            for (const SpeakerSegment& s : labelled)
                languages[s.speaker] = *result.language;
        // The segments are not shifted here; the track's offset is handed over beside them for the
        // merge.
        transcripts.emplace_back(track.offsetMs, std::move(labelled));
        if (trackDiarizer)
            diarizerName = trackDiarizer;
        ++tracksTakenIn;
    };

    for (std::int64_t i = 0; i < trackCount; ++i) {
        const SessionMeta::Track& track = meta.tracks[static_cast<std::size_t>(i)];
        const std::filesystem::path url = folder / track.file;
        const bool diarized = planTracks[static_cast<std::size_t>(i)].diarized;
        // Stays null when there is no live file or the file does not list this track. An entry may
        // also exist with no segments, which is why `hasLiveText` is asked separately.
        const LiveTranscriptFile::Track* liveTrack = nullptr;
        if (live)
            if (auto found = live->tracks.find(track.key); found != live->tracks.end())
                liveTrack = &found->second;
        const bool hasLiveText = liveTrack && !liveTrack->segments.empty();

        if (!FileSystem::current().exists(url)) {
            PipelineLog::log(PipelineStage::transcription, PipelineSeverity::warn, session, PipelinePrivacy::safe,
                             "skipping missing track " + track.file);
            // A missing diarized track skips both of its units, so the progress of the tracks
            // after it still lines up with the plan.
            position += diarized ? 2 : 1;
            if (hasLiveText) {
                takeIn(track, {liveTrack->transcriptSegments(), liveTrack->language}, {}, {}, std::nullopt);
                // The audio is not there to be transcribed in full, so the live file remains the
                // source of this text.
                keepLiveFile = true;
            }
            continue;
        }
        ++tracksWithAudio;

        std::vector<SpeakerTurn> turns;
        std::optional<std::string> trackDiarizer;
        if (diarized) {
            try {
                auto diarizer = loadedDiarizer(token);
                showActivity(SessionActivity::Stage::diarizing(track.file), plan.progress(position, 0));
                PipelineLog::transcriptionInfo("diarizing " + track.file + " (" + diarizer->model() + ")", session);
                DiarizationOutput output = awaitCancellable(diarizer->diarizeFile(url), token);
                // Discards a diarization that finished although the job was cancelled meanwhile.
                token.check();
                turns = SpeakerAttribution::labelTurns(output.turns, track.speaker);
                // Takes the diarizer's own turns, not the relabelled `turns`, just as `labelTurns`
                // does above.
                auto prints = SpeakerAttribution::labelPrints(output.prints, output.turns, track.speaker);
                std::map<std::string, double> speech;
                // Adds up the speaking time per label: turns of 0–4 s and 10–13 s give 7 s.
                for (const SpeakerTurn& turn : turns)
                    speech[turn.label] += turn.end - turn.start;
                for (const auto& [label, seconds] : speech) {
                    SessionSpeakers::Entry entry{track.key, seconds, std::nullopt, std::nullopt};
                    // A speaker without a voiceprint still gets an entry with its speaking time;
                    // space and vector stay unset.
                    if (auto print = prints.find(label); print != prints.end()) {
                        entry.space = print->second.space;
                        entry.vector = VectorCoding::encodeBase64(print->second.vector);
                    }
                    labels[label] = std::move(entry);
                }
                // Set last, so a track whose diarization threw names no diarizer.
                trackDiarizer = diarizer->model();
            } catch (const CancellationError&) {
                // Rethrown ahead of the general handler, which would otherwise log a cancellation
                // as a failed diarization and go on.
                throw;
            } catch (...) {
                // A cancellation can also surface as some other error; if the token is cancelled,
                // this leaves the job instead of logging a failure.
                token.check();
                warnPair(session, std::current_exception(),
                         [&](const std::string& d) { return "diarization failed for " + track.file + ": " + d; });
                // The track is then transcribed as if it had not been diarized, without speaker
                // turns or change points.
                turns.clear();
            }
            // Reached after success and failure alike, since the plan counted this unit either
            // way.
            ++position;
        }

        SessionActivity::Stage stage = SessionActivity::Stage::transcribing(track.file, i + 1, trackCount);
        showActivity(stage, plan.progress(position, 0));
        // A new gate for each track, so the percents reported for one track do not hold back those
        // of the next.
        auto gate = std::make_shared<PercentGate>();
        std::vector<double> changePoints = SpeakerAttribution::changePoints(turns);
        PipelineLog::transcriptionInfo("transcribing " + track.file + " (" + engine->name() + ")", session);

        std::optional<TranscriptionResult> result;
        try {
            // The presence of a live file decides, not whether it lists this track. An unlisted
            // track goes in with a coverage of 0 and is transcribed from its beginning in pieces.
            // Change points are not passed on this path; `takeIn` applies them afterwards.
            if (live && pieceEngine) {
                // Gives the conditional expression below an lvalue of the same type, so the live
                // segments are bound by reference and not copied.
                static const std::vector<LiveTranscriptFile::Segment> none;
                result = reconcileLiveTrack(url, liveTrack ? liveTrack->coveredUntilMs : 0,
                                            liveTrack ? liveTrack->language : std::nullopt,
                                            liveTrack ? liveTrack->segments : none, *pieceEngine, session, gate, stage,
                                            plan, position, token);
            } else {
                auto progress = progressHandler(session, stage, gate, plan, position);
                result = awaitCancellable(engine->transcribe(url, changePoints, session, progress, token), token);
            }
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            token.check();
            // Tests for the entry, not for its text: a track with recorded coverage but no
            // segments also keeps the live file.
            keepLiveFile = keepLiveFile || liveTrack;
            if (hasLiveText) {
                // The live text is the best this track has; the live file stays for a retry.
                warnPair(session, std::current_exception(),
                         [&](const std::string& d) { return "keeping the live text of " + track.file + ": " + d; });
                result = TranscriptionResult{liveTrack->transcriptSegments(), liveTrack->language};
            } else {
                warnPair(
                    session, std::current_exception(),
                    [&](const std::string& d) { return "skipping " + track.file + ": " + d; }, PipelineSeverity::error);
                // Needed here because `continue` skips the increment at the end of the loop.
                ++position;
                continue;
            }
        }
        takeIn(track, *result, turns, changePoints, trackDiarizer);
        ++position;
    }

    // The last check for cancellation. From here on the job runs through, so a cancel does not
    // leave it between writing the transcript and updating the other files.
    token.check();
    // Thrown before anything is written, so a transcript from an earlier run is not replaced by an
    // empty one. With two tracks and one failure the job goes on with the other track.
    if (tracksWithAudio > 0 && tracksTakenIn == 0)
        throw NoTrackTranscribedError();

    std::vector<Transcript::Segment> merged = TrackTranscript::merge(transcripts);
    Transcript transcript;
    transcript.engine = engine->name();
    transcript.model = engine->model();
    transcript.createdAt = Iso8601::format(clock_.now());
    // Left unset when no language is known, instead of storing an empty map.
    if (!languages.empty())
        transcript.languages = languages;
    transcript.diarizer = diarizerName;
    transcript.segments = merged;
    // Must precede the removal of the live file: if this write throws, the live text is still on
    // disk.
    transcript.write(folder);
    if (!keepLiveFile)
        LiveTranscriptFile::remove(folder);

    // Labels exist only after a diarization got through. The local speaker is then added with the
    // time spoken as "me" in the merged transcript: 90,500 ms become 90.5 s, without a voiceprint.
    if (!labels.empty()) {
        std::int64_t mineMs = 0;
        for (const Transcript::Segment& s : merged)
            if (s.speaker == "me")
                mineMs += s.endMs - s.startMs;
        if (mineMs > 0)
            labels["me"] = SessionSpeakers::Entry{"mic", mineMs / 1000.0, std::nullopt, std::nullopt};
        // A failure here is only logged, because the transcript is already written and remains
        // usable without the speaker labels.
        try {
            SessionSpeakers::write(folder, diarizerName, labels);
        } catch (...) {
            warnPair(session, std::current_exception(), [](const std::string& d) {
                return "speakers.json write failed: " + d + " ; voiceprints lost for this session";
            });
        }
    } else if (FileSystem::current().exists(folder / SessionSpeakers::fileName)) {
        // The labels of an earlier run must not outlive this transcript.
        try {
            SessionSpeakers::write(folder, diarizerName, {});
        } catch (...) {
            warnPair(session, std::current_exception(), [](const std::string& d) {
                return "speakers.json reset failed: " + d + " ; stale speaker labels may remain";
            });
        }
    }
    PipelineLog::transcriptionInfo("done: " + std::to_string(merged.size()) + " segments", session);

    auto now = clock_.now();
    Analytics::capture(now, [&]() -> AnalyticsEvent {
        double audio = 0;
        // Sums all planned tracks, including those skipped; one that could not be opened adds 0.
        // Fractions go only at the end: two tracks of 60.4 s are reported as 120.
        for (const auto& track : planTracks)
            audio += track.seconds;
        return AnalyticsEvent::TranscriptionFinished{
            AnalyticsEvent::Outcome::ok, AnalyticsToken::fromText(engineSetting()),
            std::chrono::duration_cast<std::chrono::seconds>(now - started).count(),
            static_cast<std::int64_t>(audio), !languages.empty(),
            MeetingRef::make(session, AnalyticsConsent::anonymousID(defaults_))};
    });
    InstallDate::recordFirstTranscript(defaults_, now);
    // Comes after the files are written, so the handler finds the new state when it reads the
    // folder. `sync` holds the job until the handler has returned.
    executor_.sync([&] {
        if (sessionChangedHandler_)
            sessionChangedHandler_(folder);
    });
}

// Starts from the live text and transcribes only the audio after `covered`, appending to the same
// result. Engine errors and cancellation pass to the caller, which then falls back on the live
// text alone; pieces already transcribed in this run are lost with the exception.
TranscriptionResult TranscriptionCoordinator::reconcileLiveTrack(
    const std::filesystem::path& track, std::int64_t covered, const std::optional<std::string>& language,
    const std::vector<LiveTranscriptFile::Segment>& liveSegments, PieceTranscribing& engine,
    const std::string& session, const std::shared_ptr<PercentGate>& gate, const SessionActivity::Stage& stage,
    const TranscriptionWorkPlan& plan, std::int64_t position, const CancellationToken& token)
{
    const std::string file = track.filename().string();
    // Built only to reuse its conversion of live segments into transcript segments.
    LiveTranscriptFile::Track liveTrack{covered, language, liveSegments};
    TranscriptionResult result{liveTrack.transcriptSegments(), language};

    std::vector<float> samples;
    try {
        samples = AudioSamples::read(track);
    } catch (...) {
        // With no coverage there is nothing to return in place of the audio, so the caller
        // decides. Otherwise the live text is returned as an ordinary result.
        if (covered < 1)
            throw;
        PipelineLog::logError(PipelineStage::transcription, PipelineSeverity::warn, session, std::current_exception(),
                              [&](const std::string& d) {
                                  return file + " unreadable after live transcription, keeping the live text: " + d;
                              });
        return result;
    }

    const auto n = static_cast<std::int64_t>(samples.size());
    // A damaged file's negative coverage counts as none, so nothing is transcribed twice.
    auto coveredSamples = static_cast<std::int64_t>(std::max<std::int64_t>(covered, 0) / 1000.0 * samplesPerSecond);
    // Coverage may reach past the end of the file. With 160,000 samples and 12,000 ms covered
    // (192,000 samples), the start is held at 160,000, the buffer is empty and no piece is made.
    std::int64_t start = std::min(n, coveredSamples);

    LivePiecePlanner planner;
    planner.buffer.assign(samples.begin() + start, samples.end());
    // Tells the planner how much precedes its buffer, so that piece starts count from the
    // beginning of the track and not from the end of the live text.
    planner.handedOut = start;
    // The planner has its own copy of the remainder. Clearing and shrinking gives the full track's
    // memory back before the engine runs.
    samples.clear();
    samples.shrink_to_fit();
    std::vector<LivePiece> pieces;
    // All pieces are cut before the first is transcribed; what is too short to be due stays in the
    // buffer for the step below.
    while (planner.hasDuePiece())
        pieces.push_back(planner.nextPiece());
    if (!planner.buffer.empty()) {
        LivePiece rest = planner.handOut(static_cast<std::int64_t>(planner.buffer.size()));
        // A rest of 3,999 samples is dropped, one of 4,000 is kept.
        if (rest.samples.size() >= smallestFinalPiece)
            pieces.push_back(std::move(rest));
    }

    auto report = progressHandler(session, stage, gate, plan, position);
    std::size_t pieceCount = pieces.size();
    for (LivePiece& piece : pieces) {
        token.check();
        // Computed before the samples are moved into the engine call, after which their size can
        // no longer be relied on.
        std::int64_t end = piece.start + static_cast<std::int64_t>(piece.samples.size());
        TranscriptionResult transcribed = awaitCancellable(
            engine.transcribe(std::move(piece.samples), file, session, piece.start / samplesPerSecond), token);
        // Pieces run in track order, so appending keeps the segments in time order after the live
        // ones.
        result.segments.insert(result.segments.end(), transcribed.segments.begin(), transcribed.segments.end());
        // The live language wins; without one, the first piece that reports a language settles it.
        if (!result.language)
            result.language = transcribed.language;
        // Measured against the whole track, live part included: with 160,000 samples, a piece
        // ending at 80,000 reports 0.5, wherever the live text stopped.
        report(static_cast<double>(end) / static_cast<double>(std::max<std::int64_t>(n, 1)));
    }
    // Completes the unit even when no piece was left to transcribe or a short rest was dropped.
    report(1.0);
    PipelineLog::transcriptionInfo(
        fmt::format("{} {}: live until {:.1f}s, {} piece(s) after it, {} segment(s), last segment ends at {:.1f}s of "
                    "{:.1f}s",
                    engine.name(), file, covered / 1000.0, pieceCount, result.segments.size(),
                    result.segments.empty() ? 0.0 : result.segments.back().end, n / samplesPerSecond),
        session);
    return result;
}

} // namespace vellumo
