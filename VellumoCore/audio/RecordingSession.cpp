#include "audio/RecordingSession.h"

#include "audio/LiveSpool.h"
#include "audio/TrackSampleFeed.h"
#include "log/PipelineLog.h"
#include "sessions/SessionMeta.h"
#include "sessions/SessionStore.h"
#include "sessions/TrackFiles.h"
#include "foundation/Identifier.h"

#include <chrono>

namespace vellumo {

namespace {

constexpr auto silentTailWarning = std::chrono::seconds(10);

std::int64_t wholeMilliseconds(SystemTime::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

} // namespace

RecordingSession::RecordingSession(const std::filesystem::path& root, std::shared_ptr<AudioTrackRecording> mic,
                                   std::shared_ptr<AudioTrackRecording> system, bool live, const Clock& clock,
                                   const std::optional<std::filesystem::path>& spoolFolder)
    : clock_(clock), startedAt_(clock.now()), mic_(std::move(mic)), system_(std::move(system))
{
    // System audio feeds the microphone's meter as its second side: one tape for both.
    system_->setLevelSink(mic_->levelRoute());
    dir_ = SessionStore::makeFolder(root, startedAt_);
    if (live) {
        const std::filesystem::path folder = spoolFolder ? *spoolFolder : LiveSpool::folder();
        for (const auto& track : TrackFiles::all) {
            const std::string key(track.key);
            auto feed = std::make_shared<TrackSampleFeed>(LiveSpool::pathFor(folder, sessionName(), key),
                                                          liveCapacitySeconds);
            liveTracks_.push_back({key, std::string(track.fileName), std::string(track.speaker), std::move(feed)});
        }
    }
}

std::string RecordingSession::sessionName() const { return dir_.filename().string(); }

void RecordingSession::start()
{
    mic_->setFeed(liveTracks_.empty() ? nullptr : liveTracks_.front().feed);
    system_->setFeed(liveTracks_.empty() ? nullptr : liveTracks_.back().feed);
    system_->start(dir_ / TrackFiles::system.fileName);
    try {
        mic_->start(dir_ / TrackFiles::mic.fileName);
    } catch (...) {
        system_->stop();
        throw;
    }
    PipelineLog::log(PipelineStage::recording, PipelineSeverity::info, sessionName(), PipelinePrivacy::safe,
                     "recording started", clock_.now());
}

std::optional<InputLevelSnapshot> RecordingSession::inputLevel() { return mic_->levelSnapshot(); }

std::map<std::string, std::int64_t> RecordingSession::offsets(SystemTime mic, SystemTime system)
{
    const SystemTime earlier = system < mic ? system : mic;
    return {{std::string(TrackFiles::mic.key), wholeMilliseconds(mic - earlier)},
            {std::string(TrackFiles::system.key), wholeMilliseconds(system - earlier)}};
}

std::map<std::string, std::int64_t> RecordingSession::startOffsetsMs() const
{
    const auto mic = mic_->firstBufferAt();
    const auto system = system_->firstBufferAt();
    if (!mic || !system) {
        return {{std::string(TrackFiles::mic.key), 0}, {std::string(TrackFiles::system.key), 0}};
    }
    return offsets(*mic, *system);
}

RecordingSession::Finalisation RecordingSession::finalise()
{
    mic_->stop();
    system_->stop();
    // The feeds stay open: whoever consumes them closes them.
    mic_->setFeed(nullptr);
    system_->setFeed(nullptr);
    const SystemTime end = clock_.now();
    const std::string session = sessionName();

    struct Track {
        const TrackFile& table;
        AudioTrackRecording& recorder;
    };
    const Track tracks[] = {{TrackFiles::mic, *mic_}, {TrackFiles::system, *system_}};

    std::vector<std::string> missing;
    std::vector<const Track*> recorded;
    for (const auto& track : tracks) {
        const std::string key(track.table.key);
        if (const auto summary = track.recorder.writeFailureSummary()) {
            PipelineLog::log(PipelineStage::recording, PipelineSeverity::warn, session, PipelinePrivacy::safe,
                             key + " track: " + *summary, end);
        }
        if (const auto last = track.recorder.lastBufferAt(); last && end - *last > silentTailWarning) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end - *last).count();
            PipelineLog::log(PipelineStage::recording, PipelineSeverity::warn, session, PipelinePrivacy::safe,
                             key + " track: no audio for the last " + std::to_string(seconds) + "s", end);
        }
        if (track.recorder.hasRecordedAudio()) {
            recorded.push_back(&track);
        } else {
            missing.push_back(key);
        }
    }
    std::string missingList;
    for (const auto& key : missing) {
        missingList += (missingList.empty() ? "" : ", ") + key;
    }
    if (recorded.empty()) {
        PipelineLog::log(PipelineStage::recording, PipelineSeverity::error, session, PipelinePrivacy::safe,
                         "recording finalised with missing audio: " + missingList, end);
        return Finalisation::incomplete(missing, false);
    }
    if (!missing.empty()) {
        // The track that did record is kept and listed; only the silent one is left out.
        PipelineLog::log(PipelineStage::recording, PipelineSeverity::warn, session, PipelinePrivacy::safe,
                         "recording finalised with missing audio: " + missingList, end);
    }

    // Offsets relate the tracks that are written; a lone track starts the time line.
    const SystemTime micStart = mic_->firstBufferAt().value_or(startedAt_);
    const SystemTime systemStart = system_->firstBufferAt().value_or(startedAt_);
    std::map<std::string, std::int64_t> offsetsMs = offsets(micStart, systemStart);
    std::vector<SessionMeta::WrittenTrack> written;
    for (const Track* track : recorded) {
        const std::string key(track->table.key);
        written.push_back({key, std::string(track->table.fileName), recorded.size() == 1 ? 0 : offsetsMs[key]});
    }
    const long long duration = SessionMeta::wholeSecondsBetween(startedAt_, end);
    try {
        SessionMeta::write(dir_, Identifier::make(Identifier::meeting), startedAt_, end, duration, written);
    } catch (...) {
        PipelineLog::logError(PipelineStage::recording, PipelineSeverity::error, session, std::current_exception(),
                              [](const std::string& error) {
                                  return "meta.json could not be written: " + error
                                         + ". This session will not be transcribed";
                              },
                              end);
        return Finalisation::incomplete(missing, false);
    }
    PipelineLog::log(PipelineStage::recording, PipelineSeverity::info, session, PipelinePrivacy::safe,
                     "meta.json written · " + std::to_string(duration) + "s", end);
    return missing.empty() ? Finalisation::complete() : Finalisation::incomplete(missing, true);
}

} // namespace vellumo
