/*
 * Turns a session's transcript into a written summary, with callers for the same session sharing
 * one registered job. summarize registers the job and runs it through work_; run reads the
 * transcript, waits for transcription, chooses a language source and makes sure of its model;
 * runJob then takes an engine, runs the pipeline, files the meeting in a group, writes the summary
 * and may pass an engine on for the share drafts. The calls, handlers and shown activity are
 * shared state, touched on executor_, while slow work stays off it. Tokens tell which step of
 * which job owns the shown activity.
 */
#include "summarising/MeetingSummarizer.h"

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "language/LanguageModelHost.h"
#include "language/LanguageTaskRunner.h"
#include "language/OpenAICompatibleEngine.h"
#include "log/PipelineLog.h"
#include "models/SystemMemory.h"
#include "sessions/MeetingGroupStore.h"
#include "sessions/TranscriptEdits.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "summaries/CorrectedTranscript.h"
#include "summaries/SummaryParameters.h"
#include "summarising/FolderReading.h"
#include "summarising/MeetingGroupTask.h"
#include "summarising/SpeakerNamesLoader.h"
#include "summarising/SummaryChunking.h"
#include "summarising/SummaryPipeline.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace vellumo {

namespace {

void logSummarizerInfo(const std::string& session, std::string message)
{
    PipelineLog::log(PipelineStage::summary, PipelineSeverity::info, session, PipelinePrivacy::safe, std::move(message));
}

// Ends the job's hold on an engine exactly once, on every path.
struct HeldLease {
    // Must be emptied once its contents are handed to another owner; release empties it too, so
    // the destructor that follows finds nothing to give back.
    std::optional<DraftWriting::Lease> lease;
    void release()
    {
        if (lease && lease->release) lease->release();
        lease.reset();
    }
    ~HeldLease() { release(); }
};

} // namespace

// The base class is built first, from a copy of text, before text is moved into the member. An
// empty text gives the general message in what() while the text member stays empty.
MeetingSummarizer::SummaryError::SummaryError(Kind kind, std::string text, std::optional<HelperError> helper)
    : std::runtime_error(text.empty() ? std::string("the summary could not be made") : text), kind(kind),
      text(std::move(text)), helper(std::move(helper))
{
}

MeetingSummarizer::SummaryError MeetingSummarizer::SummaryError::modelUnavailable(std::string text)
{
    return SummaryError(Kind::modelUnavailable, std::move(text), std::nullopt);
}
MeetingSummarizer::SummaryError MeetingSummarizer::SummaryError::summaryRejected(std::string text)
{
    return SummaryError(Kind::summaryRejected, std::move(text), std::nullopt);
}
MeetingSummarizer::SummaryError MeetingSummarizer::SummaryError::helperUnavailable(HelperError error)
{
    std::string text = error.what();
    return SummaryError(Kind::helperUnavailable, std::move(text), std::move(error));
}
MeetingSummarizer::SummaryError MeetingSummarizer::SummaryError::nothingToSummarize()
{
    return SummaryError(Kind::nothingToSummarize, {}, std::nullopt);
}
MeetingSummarizer::SummaryError MeetingSummarizer::SummaryError::allChunksFailed()
{
    return SummaryError(Kind::allChunksFailed, {}, std::nullopt);
}

MeetingSummarizer::MeetingSummarizer(LanguageModelHost& host, SettingsStore& defaults, Options options)
    : host_(host), defaults_(defaults), options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : Clock::system()), executor_(SharedQueues::meetingSummarizer)
{
    if (!options_.physicalMemory) options_.physicalMemory = SystemMemory::physicalMemory();
}

MeetingSummarizer::~MeetingSummarizer()
{
    executor_.sync([this] {
        for (auto& [name, call] : calls_) call.stop->request_stop();
    });
}

void MeetingSummarizer::setSessionChangedHandler(SessionChangedHandler handler)
{
    executor_.sync([&] { sessionChangedHandler_ = std::move(handler); });
}
void MeetingSummarizer::setActivityHandler(ActivityHandler handler)
{
    executor_.sync([&] { activityHandler_ = std::move(handler); });
}
void MeetingSummarizer::setEnsureModels(EnsureModels ensure)
{
    executor_.sync([&] { ensureModels_ = std::move(ensure); });
}
void MeetingSummarizer::setDraftWriter(std::shared_ptr<DraftWriting> writer)
{
    executor_.sync([&] { draftWriter_ = std::move(writer); });
}

std::shared_future<MeetingSummary> MeetingSummarizer::summarize(const std::filesystem::path& folder, WaitWhile waitWhile)
{
    const std::string name = folder.filename().string();
    return executor_.sync([&]() -> std::shared_future<MeetingSummary> {
        // A second request for the session joins the running job and gets the same future; its own
        // waitWhile is not used.
        if (auto existing = calls_.find(name); existing != calls_.end()) return existing->second.future;
        auto stop = std::make_shared<std::stop_source>();
        const std::uint64_t id = ++nextCall_;
        auto future = work_
                          .start([this, folder, name, waitWhile = std::move(waitWhile), stop, id](std::stop_token owner) {
                              std::stop_callback forward(owner, [stop] { stop->request_stop(); });
                              struct Forget {
                                  MeetingSummarizer* self;
                                  std::string name;
                                  std::uint64_t id;
                                  ~Forget()
                                  {
                                      // The id guards a newer job. If cancel removes call 1 and
                                      // summarize registers call 2 under the same name, the late
                                      // end of call 1 finds id 2 and leaves the entry alone. Being
                                      // a local of the job, Forget runs before the result is
                                      // delivered, so a caller who sees a failure and asks again
                                      // starts a new job.
                                      self->executor_.sync([&] {
                                          auto it = self->calls_.find(name);
                                          if (it != self->calls_.end() && it->second.id == id) self->calls_.erase(it);
                                      });
                                  }
                              } forget{this, name, id};
                              return run(folder, waitWhile, stop->get_token());
                          })
                          .share();
        // Still inside the executor block, so even a job that ends at once cannot run its Forget
        // before the entry exists.
        calls_[name] = Call{future, stop, id};
        return future;
    });
}

void MeetingSummarizer::cancel(const std::filesystem::path& folder)
{
    const std::string name = folder.filename().string();
    executor_.sync([&] {
        if (draftWriter_) {
            // Drafts are cancelled even when no summary is running, and through work_, so the
            // writer is not called on the executor.
            work_.start([writer = draftWriter_, folder](std::stop_token) { writer->cancelDrafts(folder); });
        }
        auto call = calls_.find(name);
        if (call == calls_.end()) return;
        logSummarizerInfo(name, "cancelling in-flight summary");
        call->second.stop->request_stop();
        // Removing the entry now, before the job has ended, lets the next summarize start afresh
        // instead of joining a cancelled job.
        calls_.erase(call);
        if (active_ && active_->session == name) {
            active_.reset();
            activeToken_.reset();
            publish();
        }
    });
}

std::pair<std::vector<Transcript::Segment>, MeetingSummary::Source>
MeetingSummarizer::sourceSegments(const Transcript& transcript, const std::filesystem::path& folder)
{
    std::optional<TranscriptEdits> edits;
    auto overlay = TranscriptEdits::read(folder);
    // Edits count only if they were made on this very transcript, as shown by its creation time
    // and segment count; otherwise they could land on the wrong lines.
    if (overlay.kind == TranscriptEdits::ReadOutcome::Kind::file && overlay.edits.editedFrom == transcript.createdAt
        && overlay.edits.segmentCount == static_cast<std::int64_t>(transcript.segments.size()))
        edits = std::move(overlay.edits);
    auto withEdits = [&](const std::vector<Transcript::Segment>& segments) {
        return edits ? edits->applied(segments) : segments;
    };
    std::optional<CorrectedTranscript> corrected = CorrectedTranscript::read(folder);
    // A corrected transcript must have as many segments as the original, or the original is used.
    // Edits are laid over whichever text is chosen, and the source returned does not mention them.
    if (corrected && corrected->segments.size() == transcript.segments.size())
        return {withEdits(corrected->segments), MeetingSummary::Source::corrected};
    return {withEdits(transcript.segments), MeetingSummary::Source::original};
}

// total is taken as the chunks plus one closing step. With total 4, done 0 shows chunk 1 of 3 at
// 0, done 2 shows chunk 3 of 3 at 0.5, and done 3 shows reducing at 0.75. With total 1 and done 0,
// reducing is shown without a fraction.
SessionActivity MeetingSummarizer::progressActivity(const std::string& session, std::int64_t done, std::int64_t total)
{
    SessionActivity activity{session, SessionActivity::Pipeline::summary, SessionActivity::Stage::reducing(), std::nullopt};
    std::optional<double> fraction;
    if (total > 0) fraction = static_cast<double>(done) / static_cast<double>(total);
    if (done < total - 1) {
        activity.stage = SessionActivity::Stage::summarizingChunk(done + 1, total - 1);
        activity.fraction = fraction;
    } else if (done != 0) {
        activity.fraction = fraction;
    }
    return activity;
}

std::uint64_t MeetingSummarizer::newToken()
{
    return executor_.sync([this] { return ++nextToken_; });
}

// Must be called on the executor: it reads active_ and the handler without syncing, and the
// handler runs there too.
void MeetingSummarizer::publish()
{
    if (!activityHandler_) return;
    std::vector<SessionActivity> list;
    if (active_) list.push_back(*active_);
    activityHandler_(list);
}

void MeetingSummarizer::setActive(std::optional<SessionActivity> activity, std::optional<std::uint64_t> token)
{
    executor_.sync([&] {
        active_ = std::move(activity);
        activeToken_ = token;
        publish();
    });
}

void MeetingSummarizer::clearActive(std::optional<std::uint64_t> token)
{
    executor_.sync([&] {
        // A step may clear only what it set itself. If the wait held token 1 and the job then took
        // token 2, clearing with 1 does nothing.
        if (activeToken_ != token) return;
        active_.reset();
        activeToken_.reset();
        publish();
    });
}

void MeetingSummarizer::updateActive(SessionActivity activity, std::uint64_t token)
{
    // Posted, so the pipeline does not wait for the handler. The token check drops reports from a
    // job that was cancelled or replaced in the meantime; a missing fraction counts as 0, so a
    // first report at 0 still replaces the preparing stage.
    executor_.post([this, activity = std::move(activity), token]() mutable {
        if (activeToken_ != token || !active_) return;
        // Reports may arrive out of order; the shown progress never moves back.
        if (activity.fraction.value_or(0) < active_->fraction.value_or(0)) return;
        active_ = std::move(activity);
        publish();
    });
}

std::uint64_t MeetingSummarizer::waitForTranscription(const std::string& name, const WaitWhile& waitWhile,
                                                      std::stop_token stop)
{
    const std::uint64_t token = newToken();
    setActive(SessionActivity{name, SessionActivity::Pipeline::summary, SessionActivity::Stage::queued(1), std::nullopt},
              token);
    logSummarizerInfo(name, "summary waiting for transcription to finish");
    std::mutex mutex;
    std::condition_variable_any wake;
    // waitWhile is polled without the lock held. On return the queued activity stays up for run to
    // clear or replace; a stop clears it here, as run has not yet received the token.
    while (waitWhile()) {
        std::unique_lock lock(mutex);
        // Nothing notifies wake and its predicate stays false, so the wait ends at the poll
        // interval or at once on a stop; both return false, and stop_requested tells them apart.
        if (wake.wait_for(lock, stop, options_.busyPollInterval, [] { return false; }) || stop.stop_requested()) {
            lock.unlock();
            clearActive(token);
            throw LanguageCancelled();
        }
    }
    return token;
}

MeetingSummary MeetingSummarizer::run(const std::filesystem::path& folder, const WaitWhile& waitWhile,
                                      std::stop_token stop)
{
    const std::string name = folder.filename().string();
    // Read before the wait, so a missing or empty transcript fails at once without queueing.
    Transcript transcript = FolderReading::transcript(folder);
    if (transcript.segments.empty()) {
        logSummarizerInfo(name, "nothing to summarize");
        throw SummaryError::nothingToSummarize();
    }
    std::optional<std::uint64_t> waitToken;
    if (waitWhile && waitWhile()) waitToken = waitForTranscription(name, waitWhile, stop);
    // The queued activity of the wait must not outlive the request, whichever way it ends.
    struct ClearWait {
        MeetingSummarizer* self;
        std::optional<std::uint64_t>& token;
        ~ClearWait()
        {
            if (token) self->clearActive(token);
        }
    } clearWait{this, waitToken};

    auto [segments, source] = sourceSegments(transcript, folder);

    std::optional<LanguageSource> languageSource;
    // A stored helper model that parses takes precedence; a missing or unparsable setting falls
    // back to the local model.
    if (auto stored = defaults_.string(Settings::Key::summaryHelperModel))
        if (auto helper = HelperModel::parse(*stored)) languageSource = LanguageSource::helper(*helper);
    if (!languageSource)
        languageSource = LanguageSource::local(Settings::summaryLanguageModel(defaults_, options_.physicalMemory));

    std::optional<SpeakerNames> names;
    if (options_.speakers) names = loadSpeakerNames(folder, *options_.speakers);

    if (const LanguageModelKind* kind = languageSource->localKind()) {
        // The handler is copied out and called off the executor, so cancel and other sessions are
        // not held up while it runs.
        EnsureModels ensure = executor_.sync([this] { return ensureModels_; });
        if (ensure) {
            try {
                ensure({ModelKey::language(*kind)});
            } catch (...) {
                throw SummaryError::modelUnavailable(FolderReading::describe(std::current_exception()));
            }
        }
    }
    if (stop.stop_requested()) throw LanguageCancelled();

    const std::uint64_t token = newToken();
    setActive(SessionActivity{name, SessionActivity::Pipeline::summary, SessionActivity::Stage::preparingModel(),
                              std::nullopt},
              token);
    struct ClearJob {
        MeetingSummarizer* self;
        std::uint64_t token;
        ~ClearJob() { self->clearActive(token); }
    } clearJob{this, token};
    return runJob(folder, transcript, names, std::move(segments), source, *languageSource, token, stop);
}

MeetingSummary MeetingSummarizer::runJob(const std::filesystem::path& folder, const Transcript& transcript,
                                         const std::optional<SpeakerNames>& names,
                                         std::vector<Transcript::Segment> segments, MeetingSummary::Source source,
                                         const LanguageSource& languageSource, std::uint64_t token,
                                         std::stop_token stop)
{
    const std::string name = folder.filename().string();
    // segments is this job's own copy, so labels can be replaced by names here; a label without a
    // name stays as it is.
    if (names)
        for (auto& segment : segments)
            if (auto named = names->find(segment.speaker); named != names->end()) segment.speaker = named->second;

    const SummaryParameters parameters = SummaryParameters::standard(languageSource);

    std::shared_ptr<LanguageEngine> engine;
    std::shared_ptr<HelperFailureRecordingEngine> helperEngine;
    HeldLease job;
    if (const HelperModel* helper = languageSource.helperModel()) {
        helperEngine = std::make_shared<HelperFailureRecordingEngine>(options_.helperEngines(*helper));
        // Cancellation keeps its own type; other failures reach the caller as helperUnavailable.
        // The lease is set only after prepare succeeds, so a helper that failed to prepare is not
        // unloaded.
        try {
            helperEngine->prepare();
        } catch (const LanguageCancelled&) {
            throw;
        } catch (const HelperError& error) {
            throw SummaryError::helperUnavailable(error);
        } catch (...) {
            throw SummaryError::helperUnavailable(HelperError::failed(FolderReading::describe(std::current_exception())));
        }
        engine = helperEngine;
        // The closure owns a reference to the wrapper, so whoever ends up with the lease can
        // unload it after this job has returned.
        job.lease = DraftWriting::Lease{engine, [helperEngine] { helperEngine->unload(); }};
        if (stop.stop_requested()) throw LanguageCancelled();
    } else {
        try {
            engine = host_.borrow(*languageSource.localKind()).get();
        } catch (...) {
            throw SummaryError::modelUnavailable(FolderReading::describe(std::current_exception()));
        }
        job.lease = DraftWriting::Lease{engine, [host = &host_] { host->release().get(); }};
    }

    logSummarizerInfo(name, "summarising " + std::to_string(segments.size()) + " segment(s) from "
                      + std::string(source == MeetingSummary::Source::corrected ? "corrected" : "original"));
    SummaryRun run = SummaryPipeline::run(
        segments, parameters, engine,
        [&](const std::string& detail) {
            PipelineLog::logSafeAndSensitive(PipelineStage::summary, PipelineSeverity::warn, name, "summary chunk skipped", detail);
        },
        [&](std::int64_t done, std::int64_t total) { updateActive(progressActivity(name, done, total), token); }, stop);

    // Taken before the meeting is filed: a helper failure during the summary ends the job below,
    // while one during filing costs only the group.
    std::optional<HelperError> helperFailure = helperEngine ? helperEngine->recorded() : std::nullopt;
    const auto* produced = std::get_if<SummaryRun::Produced>(&run.outcome);

    std::optional<std::string> groupID;
    std::optional<std::string> groupTask;
    if (produced && options_.groups && !stop.stop_requested()) {
        std::vector<MeetingGroup> groups;
        try {
            groups = options_.groups->groups().get();
        } catch (...) {
        }
        if (!groups.empty()) {
            // Set before the question is put, so a summary with a groupTask and no groupID went
            // through filing without getting a group.
            groupTask = std::string(groupTaskID(parameters.groupSource));
            MeetingGroupMaterial material{produced->draft.title, produced->draft.summary, produced->draft.topics,
                                          SummaryChunking::lines(segments), parameters.groupSource, groups};
            try {
                groupID = LanguageTaskRunner(engine, 2, GenerationParameters{0.2, 128, false})
                              .run(MeetingGroupTask{}, material, stop);
            } catch (...) {
                // A stop during filing can land here too; it is logged as not filed and then ends
                // the job at the stop check further down.
                std::string description = FolderReading::describe(std::current_exception());
                PipelineLog::logSafeAndSensitive(PipelineStage::summary, PipelineSeverity::warn, name, "meeting not filed",
                                                 "meeting not filed: " + description);
            }
        }
    }

    auto [writer, sessionChanged] = executor_.sync([this] { return std::pair(draftWriter_, sessionChangedHandler_); });
    const bool draftsFollow = writer && Settings::shareDraftsAfterSummary(defaults_) && produced
        && !stop.stop_requested() && !helperFailure;

    // The drafts borrow the model before the summary lets go, so it is not unloaded in between.
    HeldLease drafts;
    if (draftsFollow) {
        if (const LanguageModelKind* kind = languageSource.localKind()) {
            try {
                // For a local model this job's holds go from one to two and back to one. If the
                // second borrow fails, drafts.lease stays empty and the summary is still written.
                auto second = host_.borrow(*kind).get();
                drafts.lease = DraftWriting::Lease{second, [host = &host_] { host->release().get(); }};
            } catch (...) {
            }
            job.release();
        } else {
            // A helper has one lease, which changes hands. The reset is needed because a
            // moved-from optional still counts as set, and job could try to release it again.
            drafts.lease = std::move(job.lease);
            job.lease.reset();
        }
    } else {
        job.release();
    }

    // The order sets which error the caller sees: a stop outranks a helper failure, which outranks
    // a rejected or exhausted run. A lease held for drafts is given back by its destructor when
    // this throws.
    if (stop.stop_requested()) throw LanguageCancelled();
    if (helperFailure) {
        PipelineLog::logSafeAndSensitive(PipelineStage::summary, PipelineSeverity::error, name, "summary helper failed",
                                         std::string("summary helper failed: ") + helperFailure->what());
        throw SummaryError::helperUnavailable(*helperFailure);
    }
    logSummarizerInfo(name, "summarised \u00b7 " + std::to_string(run.chunks.size()) + " chunk(s), "
                      + std::to_string(run.failedChunkCount()) + " failed");
    if (const auto* rejected = std::get_if<SummaryRun::Rejected>(&run.outcome)) {
        PipelineLog::logSafeAndSensitive(PipelineStage::summary, PipelineSeverity::error, name, "summary rejected",
                                         "summary rejected: " + rejected->reason);
        throw SummaryError::summaryRejected(rejected->reason);
    }
    if (!produced) {
        PipelineLog::log(PipelineStage::summary, PipelineSeverity::error, name, PipelinePrivacy::safe,
                         "summary rejected: chunks exhausted");
        throw SummaryError::allChunksFailed();
    }

    const SummaryDraft& draft = produced->draft;
    MeetingSummary summary;
    summary.model = engine->model();
    summary.task = MeetingSummary::taskID;
    summary.baseModel = transcript.model;
    summary.source = source;
    summary.sourceSegments = static_cast<std::int64_t>(segments.size());
    summary.createdAt = Iso8601::format(clock_.now());
    summary.title = draft.title;
    summary.summary = draft.summary;
    summary.topics = draft.topics;
    summary.questions = draft.questions;
    summary.decisions = draft.decisions;
    summary.highlights = draft.highlights;
    summary.actions = draft.actions;
    summary.groupID = groupID;
    summary.groupTask = groupTask;
    summary.chunks = static_cast<std::int64_t>(run.chunks.size());
    summary.failedChunks = run.failedChunkCount();
    if (parameters != SummaryParameters::standard(languageSource)) summary.debugParams = parameters;
    summary.speakerNames = names;
    // Written before the handler is told, so a listener can read the file. A write error leaves
    // through here: no notice, no drafts, and a drafts lease is released on the way out.
    summary.write(folder);
    if (sessionChanged) sessionChanged(folder);
    // A stop this late skips the drafts but keeps the summary, which is already on disk and is
    // still returned.
    if (drafts.lease && !stop.stop_requested() && writer) {
        DraftWriting::Lease lease = std::move(*drafts.lease);
        // Emptied before the writer is called, so that the lease has one owner: from here on the
        // writer releases it.
        drafts.lease.reset();
        writer->startDrafts(folder, {DraftWriting::Kind::minutes, DraftWriting::Kind::email}, std::move(lease));
    }
    return summary;
}

} // namespace vellumo
