#include "asking/AskSessionsDriver.h"

#include "Strings.h"

#include <algorithm>

namespace vellumo {

AskSessionsDriver::AskSessionsDriver(AskHistoryStore& history, Services services, std::vector<AskSession> sessions)
    : history_(history), services_(std::move(services)), sessions_(std::move(sessions))
{
}

AskSessionsDriver::~AskSessionsDriver()
{
    if (drainer_.joinable()) {
        drainer_.request_stop();
        changed_.notify_all();
        drainer_.join();
    }
}

AskSession* AskSessionsDriver::find(const std::string& sessionID)
{
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&sessionID](const AskSession& s) { return s.id == sessionID; });
    return it == sessions_.end() ? nullptr : &*it;
}

void AskSessionsDriver::save(const AskSession& session)
{
    history_.save(session);
    if (services_.onSessionChanged)
        services_.onSessionChanged(session);
}

std::string AskSessionsDriver::newSession()
{
    std::lock_guard lock(mutex_);
    sessions_.push_back(AskSession::make(services_.now()));
    return sessions_.back().id;
}

bool AskSessionsDriver::ask(const std::string& question, const std::string& sessionID)
{
    std::unique_lock lock(mutex_);
    AskSession* session = find(sessionID);
    if (!session)
        return false;
    auto admission = AskSessionTransitions::admit(question, *session, services_.now());
    if (!admission)
        return false;
    *session = admission->session;
    save(*session);
    queue_.enqueue(admission->item);
    if (AskBorrowPolicy::action(AskBorrowEvent::enqueued) == AskBorrowAction::cancelIdleTimeout)
        changed_.notify_all();
    if (!draining_) {
        draining_ = true;
        if (drainer_.joinable())
            drainer_.join(); // a drainer that has just ended
        drainer_ = std::jthread([this](std::stop_token stop) { drain(stop); });
    }
    return true;
}

bool AskSessionsDriver::retry(const std::string& sessionID)
{
    std::optional<std::string> question;
    {
        std::lock_guard lock(mutex_);
        AskSession* session = find(sessionID);
        if (!session || session->state.kind != AskSessionState::Kind::failed)
            return false;
        question = session->state.question;
    }
    return ask(*question, sessionID);
}

bool AskSessionsDriver::remove(const std::string& sessionID)
{
    std::lock_guard lock(mutex_);
    AskSession* session = find(sessionID);
    if (!session || !AskSessionRuntime::canDelete(session->state))
        return false;
    queue_.removeSession(sessionID);
    std::erase_if(sessions_, [&sessionID](const AskSession& s) { return s.id == sessionID; });
    history_.remove(sessionID);
    return true;
}

void AskSessionsDriver::prune(SystemTime now)
{
    std::vector<std::string> expired;
    {
        std::lock_guard lock(mutex_);
        for (const AskSession& session : sessions_)
            if (AskSessionRuntime::canDelete(session.state) && AskHistoryStore::isExpired(session, now))
                expired.push_back(session.id);
    }
    for (const std::string& id : expired)
        remove(id);
}

void AskSessionsDriver::markSeen(const std::string& sessionID)
{
    std::lock_guard lock(mutex_);
    AskSession* session = find(sessionID);
    if (session && session->hasUnseenAnswer) {
        session->hasUnseenAnswer = false;
        save(*session);
    }
}

void AskSessionsDriver::handle(AskBorrowEvent event)
{
    std::unique_lock lock(mutex_);
    switch (AskBorrowPolicy::action(event)) {
    case AskBorrowAction::transferModelKind:
        // The next question borrows the newly chosen kind; an idle holder gives the old one back now.
        transfer_ = true;
        if (!inFlight_)
            releaseHeld(lock);
        break;
    case AskBorrowAction::cancelIdleTimeout:
    case AskBorrowAction::startIdleTimeout:
        changed_.notify_all();
        break;
    case AskBorrowAction::none:
        break;
    }
}

std::vector<AskSession> AskSessionsDriver::sessions() const
{
    std::lock_guard lock(mutex_);
    return sessions_;
}

void AskSessionsDriver::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !draining_ && !engine_; });
}

void AskSessionsDriver::releaseHeld(std::unique_lock<std::mutex>& lock)
{
    if (!engine_)
        return;
    engine_.reset();
    transfer_ = false;
    lock.unlock();
    services_.release();
    lock.lock();
    changed_.notify_all();
}

void AskSessionsDriver::drain(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        drainQueue(stop, lock);
        inFlight_.reset();
        releaseHeld(lock);
        // A question asked while the model was being given back finds this drainer still running.
        if (stop.stop_requested() || queue_.items.empty())
            break;
    }
    draining_ = false;
    changed_.notify_all();
}

void AskSessionsDriver::drainQueue(std::stop_token stop, std::unique_lock<std::mutex>& lock)
{
    while (!stop.stop_requested()) {
        std::optional<AskQueueItem> item = queue_.popNext(sessions_);
        if (!item) {
            inFlight_.reset();
            if (AskBorrowPolicy::action(AskBorrowEvent::queueEmptied) == AskBorrowAction::startIdleTimeout) {
                const bool woken = changed_.wait_for(lock, services_.idleTimeout,
                                                     [&] { return stop.stop_requested() || !queue_.items.empty(); });
                if (woken && !stop.stop_requested())
                    continue;
            }
            break;
        }
        inFlight_ = item;
        AskSession* session = find(item->sessionID);
        *session = AskSessionTransitions::begin(*item, *session, services_.now());
        save(*session);
        const AskConversation conversation = session->conversation;
        if (transfer_)
            releaseHeld(lock);
        lock.unlock();
        AskSessionCompletion completion = answer(*item, conversation, stop);
        lock.lock();
        if (stop.stop_requested())
            break;
        AskSessionTransitions::complete(*item, completion, sessions_, services_.now());
        if (AskSession* completed = find(item->sessionID))
            save(*completed);
    }
}

AskSessionCompletion AskSessionsDriver::answer(const AskQueueItem& item, const AskConversation& conversation, std::stop_token stop)
{
    std::shared_ptr<LanguageEngine> engine;
    {
        std::lock_guard lock(mutex_);
        engine = engine_;
    }
    if (!engine) {
        try {
            engine = services_.borrow();
        } catch (const std::exception& e) {
            if (services_.log)
                services_.log(std::string("ask model failed: ") + e.what());
            return AskSessionCompletion::failed(Strings::localized("ask.failed.modelUnavailable", "The answering model would not load."));
        }
        std::lock_guard lock(mutex_);
        engine_ = engine;
    }
    AskContext context;
    try {
        context = services_.context(services_.now());
    } catch (const std::exception& e) {
        if (services_.log)
            services_.log(std::string("ask context failed: ") + e.what());
        return AskSessionCompletion::failed(Strings::localized("ask.failed.indexUnavailable", "The meeting index could not be opened."));
    }
    AskPipeline::Callbacks callbacks;
    callbacks.log = services_.log;
    if (services_.onStage)
        callbacks.onStage = [this, id = item.sessionID](const AskStage& stage) { services_.onStage(id, stage); };
    AskOutcome outcome = AskPipeline::run(item.question, conversation, context, engine, services_.retrieval(), services_.parameters,
                                          std::nullopt, callbacks, stop);
    if (outcome.kind == AskOutcome::Kind::answered)
        return AskSessionCompletion::answered(std::move(*outcome.turn));
    return AskSessionCompletion::failed(outcome.message);
}

} // namespace vellumo
