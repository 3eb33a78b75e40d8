/*
 * Writes share drafts on background jobs and tracks which ones are under way. Each draft is held
 * by a claim, filed under session and kind and stamped with a token: startDrafts takes over
 * existing claims, writeDraft steps aside for them, and cancelDrafts marks them and stops their
 * jobs. Both writing paths go through launch to runDrafts, which leaves either a draft file or a
 * failure marker unless it is stopped. The claims, the token counter and the handlers are touched
 * inside executor_ operations, while the model work runs outside them.
 */
#include "drafts/ShareDraftWriter.h"

#include "analytics/Analytics.h"
#include "drafts/DraftMarkers.h"
#include "drafts/DraftSource.h"
#include "drafts/DraftingTasks.h"
#include "drafts/FollowUpEmail.h"
#include "drafts/MeetingMinutes.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "language/LanguageModelHost.h"
#include "language/LanguageTaskRunner.h"
#include "log/PipelineLog.h"
#include "settings/Settings.h"

#include <chrono>
#include <thread>

namespace vellumo {

namespace {

// A path with a trailing slash has an empty filename, so "/a/s1/" falls back to its parent and
// gives "s1", as "/a/s1" does. The claims are keyed by this name, so both spellings must agree.
std::string sessionOf(const std::filesystem::path& folder)
{
    std::filesystem::path name = folder.filename();
    if (name.empty()) name = folder.parent_path().filename();
    return name.string();
}

AnalyticsEvent::DraftKindToken kindToken(ShareDraftKind kind)
{
    return kind == ShareDraftKind::email ? AnalyticsEvent::DraftKindToken::email
                                         : AnalyticsEvent::DraftKindToken::minutes;
}

void captureDraftFailed(ShareDraftKind kind, SystemTime now)
{
    Analytics::capture(now, [&] { return AnalyticsEvent(AnalyticsEvent::DraftFailed{kindToken(kind)}); });
}

// The two records, the marker and the event of a draft that could not be made.
void recordFailure(ShareDraftKind kind, const std::filesystem::path& folder, const std::exception_ptr& error,
                   const Clock& clock)
{
    const std::string kindText(rawText(kind));
    // Stays as it is when the thrown object is not a std::exception; rethrowing is the way to get
    // at the text behind an exception_ptr.
    std::string description = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        description = e.what();
    } catch (...) {
    }
    // The safe record names no error: its text may carry what the model wrote.
    PipelineLog::logSafeAndSensitive(PipelineStage::summary, PipelineSeverity::warn, sessionOf(folder),
                                     kindText + " draft failed", kindText + " draft failed: " + description,
                                     clock.now());
    DraftMarkers::markFailed(kind, folder, DraftMarkers::reasonOf(error));
    captureDraftFailed(kind, clock.now());
}

} // namespace

ShareDraftWriter::ShareDraftWriter(LanguageModelHost& host, std::filesystem::path speakers,
                                   const SettingsStore& defaults, HelperEngines helperEngines,
                                   std::uint64_t physicalMemory, const Clock& clock)
    : host_(host),
      speakers_(std::move(speakers)),
      defaults_(defaults),
      helperEngines_(std::move(helperEngines)),
      physicalMemory_(physicalMemory),
      clock_(clock)
{
}

ShareDraftWriter::~ShareDraftWriter() = default;

// The handler is called from within executor operations, so slow work in it holds up whoever
// started the operation.
void ShareDraftWriter::setActivityHandler(ActivityHandler handler)
{
    executor_.sync([&] { activityHandler_ = std::move(handler); });
}

void ShareDraftWriter::setEnsureModels(EnsureModels ensure)
{
    executor_.sync([&] { ensureModels_ = std::move(ensure); });
}

std::set<ShareDraftKind> ShareDraftWriter::writing(const std::filesystem::path& folder)
{
    return executor_.sync([&] { return claimedKinds(sessionOf(folder)); });
}

bool ShareDraftWriter::isIdle()
{
    return executor_.sync([&] { return claims_.empty(); });
}

// Reads claims_ directly and so has to run inside an executor operation. A cancelled claim still
// counts until its work has ended and finish removes it.
std::set<ShareDraftKind> ShareDraftWriter::claimedKinds(const std::string& session) const
{
    std::set<ShareDraftKind> kinds;
    if (auto found = claims_.find(session); found != claims_.end())
        for (const auto& [kind, claim] : found->second) kinds.insert(kind);
    return kinds;
}

// Sends the full set of kinds rather than a change; an empty set means that nothing is being
// written for the session.
void ShareDraftWriter::reportActivity(const std::string& session)
{
    if (activityHandler_) activityHandler_(DraftActivity{session, claimedKinds(session)});
}

// A claim is stale when it is gone, cancelled or taken over. If writeDraft holds token 4 and
// startDrafts then claims the same kind with 5, a check with 4 returns true. Call it inside an
// executor operation.
bool ShareDraftWriter::isStale(ShareDraftKind kind, const std::string& session, std::uint64_t token) const
{
    auto found = claims_.find(session);
    if (found == claims_.end()) return true;
    auto claim = found->second.find(kind);
    if (claim == found->second.end() || claim->second.token != token) return true;
    return claim->second.cancelled;
}

// The token comparison protects a successor: a job with token 4 that ends after token 5 took over
// leaves the newer claim alone. Calling this twice for one kind is harmless, which startDrafts
// relies on.
void ShareDraftWriter::finish(const std::vector<ShareDraftKind>& kinds, const std::string& session,
                              std::uint64_t token)
{
    if (auto found = claims_.find(session); found != claims_.end()) {
        for (ShareDraftKind kind : kinds)
            if (auto claim = found->second.find(kind); claim != found->second.end() && claim->second.token == token)
                found->second.erase(claim);
        // isIdle tests whether claims_ is empty, so a session without kinds must not linger.
        if (found->second.empty()) claims_.erase(found);
    }
    reportActivity(session);
}

LanguageSource ShareDraftWriter::languageSource() const
{
    return Settings::summaryLanguageSource(defaults_, physicalMemory_);
}

// The body sees just the job's own token, through which both a cancelled draft and the end of the
// writer reach it. A stop_callback runs at once if the stop was requested earlier, so an early
// request is not lost.
void ShareDraftWriter::launch(const std::shared_ptr<Job>& job, std::function<void(std::stop_token)> body)
{
    work_.start([job, body = std::move(body)](std::stop_token owner) {
        // The writer going away stops the job like a cancellation.
        std::stop_callback link(owner, [job] { job->stop.request_stop(); });
        body(job->stop.get_token());
    });
}

// Takes over the kinds even when they are being written already, and returns without waiting. The
// lease is given back by the job once the engine is no longer used.
void ShareDraftWriter::startDrafts(const std::filesystem::path& folder, std::vector<ShareDraftKind> kinds,
                                   DraftLease lease)
{
    const std::string session = sessionOf(folder);
    const LanguageSource source = languageSource();
    executor_.sync([&] {
        const std::uint64_t token = ++nextToken_;
        for (ShareDraftKind kind : kinds) {
            Claim& claim = claims_[session][kind];
            // A job is shared by the kinds it was started with, so stopping it for one kind also
            // ends its work on the others.
            if (claim.job) claim.job->stop.request_stop();
            claim = Claim{token, nullptr, false};
        }
        reportActivity(session);
        auto job = std::make_shared<Job>();
        for (ShareDraftKind kind : kinds) claims_[session][kind].job = job;
        // The job reaches the claims only through the executor, after this operation.
        launch(job, [this, folder, kinds, lease, source, session, token](std::stop_token stop) {
            runDrafts(kinds, folder, speakers_, lease.engine, source,
                      [&](ShareDraftKind kind) { executor_.sync([&] { finish({kind}, session, token); }); }, stop,
                      clock_);
            if (lease.release) lease.release();
            // Clears the kinds that runDrafts left when it was stopped, as it returns then without
            // reporting them done.
            executor_.sync([&] { finish(kinds, session, token); });
        });
    });
}

// Blocks the calling thread until the draft is written, has failed or is given up. If the kind is
// already claimed, it returns at once and leaves the work to the holder.
void ShareDraftWriter::writeDraft(ShareDraftKind kind, const std::filesystem::path& folder, WaitWhile waitWhile)
{
    const std::string session = sessionOf(folder);
    std::uint64_t token = 0;
    const bool claimed = executor_.sync([&] {
        // Counting the session first avoids operator[] adding an empty entry, which would keep
        // isIdle false.
        if (claims_.count(session) && claims_[session].count(kind)) return false;
        token = ++nextToken_;
        claims_[session][kind] = Claim{token, nullptr, false};
        reportActivity(session);
        return true;
    });
    if (!claimed) return;
    auto done = [&] { executor_.sync([&] { finish({kind}, session, token); }); };
    auto stale = [&] { return executor_.sync([&] { return isStale(kind, session, token); }); };

    // The claim is already held during this wait, so the draft shows as being written and can be
    // cancelled. A cancellation is noticed at the next poll, after about 200 ms.
    if (waitWhile)
        while (waitWhile() && !stale()) std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Read after the wait, so a setting changed in the meantime takes effect.
    const LanguageSource source = languageSource();
    if (stale()) return done();
    std::exception_ptr leaseFailure;
    std::optional<DraftLease> lease = this->lease(source, leaseFailure);
    if (!lease) {
        // A draft that was cancelled or taken over leaves no failure marker, even though its lease
        // failed.
        if (!stale()) {
            DraftMarkers::markFailed(kind, folder, DraftMarkers::reasonOf(leaseFailure));
            captureDraftFailed(kind, clock_.now());
        }
        return done();
    }
    auto job = std::make_shared<Job>();
    // Getting the lease can take long, so the claim is checked again. Check and job assignment
    // form one operation: a cancellation either comes before it and prevents the start, or comes
    // after it and finds a job to stop.
    const bool started = executor_.sync([&] {
        if (isStale(kind, session, token)) return false;
        claims_[session][kind].job = job;
        return true;
    });
    if (!started) {
        if (lease->release) lease->release();
        return done();
    }
    // The job captures locals of this function by reference, so the function must not return
    // before the promise is set. The lease is given back before that, and the claim is dropped
    // last by done().
    std::promise<void> ended;
    launch(job, [&, lease = *lease](std::stop_token stop) {
        runDrafts({kind}, folder, speakers_, lease.engine, source, {}, stop, clock_);
        if (lease.release) lease.release();
        ended.set_value();
    });
    ended.get_future().wait();
    done();
}

// The claims are marked, not erased. A draft still waiting for its engine has no job to stop and
// learns of the cancellation from the flag.
void ShareDraftWriter::cancelDrafts(const std::filesystem::path& folder)
{
    const std::string session = sessionOf(folder);
    executor_.sync([&] {
        auto found = claims_.find(session);
        if (found == claims_.end()) return;
        for (auto& [kind, claim] : found->second) {
            claim.cancelled = true;
            if (claim.job) claim.job->stop.request_stop();
        }
    });
}

// On failure the error is logged, handed out through the parameter, and no lease is returned. A
// helper engine is made for this lease and unloaded on release, whereas a local model is borrowed
// from the host and handed back.
std::optional<DraftLease> ShareDraftWriter::lease(const LanguageSource& source, std::exception_ptr& failure)
{
    auto unavailable = [&](const char* prefix, const std::exception_ptr& error) {
        failure = error;
        PipelineLog::logError(PipelineStage::summary, PipelineSeverity::warn, std::nullopt, error,
                              [&](const std::string& detail) { return prefix + detail; }, clock_.now());
    };
    if (const HelperModel* model = source.helperModel()) {
        std::shared_ptr<LanguageEngine> engine;
        try {
            engine = helperEngines_.make(*model);
            // Throwing turns a null engine into the same failure path as an engine that cannot be
            // prepared.
            if (!engine) throw std::runtime_error("no Helper engine");
            engine->prepare();
        } catch (...) {
            unavailable("draft helper unavailable: ", std::current_exception());
            return std::nullopt;
        }
        return DraftLease{engine, [engine] { engine->unload(); }};
    }
    const LanguageModelKind kind = *source.localKind();
    // The function is copied out so that calling it does not occupy the executor.
    EnsureModels ensure = executor_.sync([&] { return ensureModels_; });
    try {
        if (ensure) ensure({ModelKey::language(kind)});
        std::shared_ptr<LanguageEngine> engine = host_.borrow(kind).get();
        return DraftLease{engine, [this] { host_.release(); }};
    } catch (...) {
        unavailable("draft model unavailable: ", std::current_exception());
        return std::nullopt;
    }
}

// Handles the kinds in the given order, and a failure of one does not keep the next from being
// tried. A stop returns at once, with neither a marker nor a done report for the current kind.
void ShareDraftWriter::runDrafts(const std::vector<ShareDraftKind>& kinds, const std::filesystem::path& folder,
                                 const std::filesystem::path& speakers, std::shared_ptr<LanguageEngine> engine,
                                 const LanguageSource& source, const OnDraftDone& onDraftDone, std::stop_token stop,
                                 const Clock& clock)
{
    const LanguageTaskRunner runner(engine, 2, draftGenerationParameters);
    const std::string modelProperty = source.isHelper() ? "helper" : std::string(toString(*source.localKind()));
    auto doneWith = [&](ShareDraftKind kind) {
        if (onDraftDone) onDraftDone(kind);
    };
    for (ShareDraftKind kind : kinds) {
        if (stop.stop_requested()) return;
        // Loaded afresh for each kind, so the stored fingerprint belongs to the very summary that
        // the prompt was made from, even if the folder changed between two drafts.
        std::optional<DraftSource> draftSource = DraftSource::load(folder, speakers);
        if (!draftSource) {
            // Without a source no model is run; the marker is set with no reason given, and
            // neither a log record nor an event follows.
            DraftMarkers::markFailed(kind, folder);
            doneWith(kind);
            continue;
        }
        // Taken before the model runs, so it tells when the work on the draft began.
        const std::string createdAt = Iso8601::format(clock.now());
        std::exception_ptr failure;
        std::optional<EmailDraftReply> email;
        std::optional<MinutesReply> minutes;
        try {
            if (kind == ShareDraftKind::email)
                email = runner.run(FollowUpEmailTask{}, *draftSource, stop);
            else
                minutes = runner.run(MeetingMinutesTask{}, *draftSource, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before the failure is looked at, so an exception caused by the stop is not
        // recorded as a failed draft.
        if (stop.stop_requested()) return; // a reply that arrives cancelled is dropped
        if (!failure) {
            DraftProvenance provenance{engine->model(),
                                       std::string(kind == ShareDraftKind::email ? FollowUpEmailTask::id
                                                                                 : MeetingMinutesTask::id),
                                       createdAt, draftSource->fingerprint};
            try {
                if (email)
                    FollowUpEmail{provenance, email->subject, email->body}.writeFile(draftFileName(kind), folder);
                else
                    MeetingMinutes{provenance, *minutes}.writeFile(draftFileName(kind), folder);
            } catch (...) {
                // A file that cannot be written joins the same failure path as a model error.
                failure = std::current_exception();
                if (stop.stop_requested()) return;
            }
        }
        if (failure) {
            recordFailure(kind, folder, failure, clock);
            doneWith(kind);
            continue;
        }
        // Runs once the draft file is in place, so a failed retry does not get this far and keeps
        // its marker.
        DraftMarkers::clear(kind, folder);
        Analytics::capture(clock.now(), [&] {
            return AnalyticsEvent(
                AnalyticsEvent::DraftGenerated{kindToken(kind), AnalyticsToken::fromText(modelProperty)});
        });
        doneWith(kind);
    }
}

} // namespace vellumo
