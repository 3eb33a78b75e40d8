#pragma once

#include "asking/AskHistoryStore.h"
#include "asking/AskParameters.h"
#include "asking/AskPipeline.h"
#include "asking/AskSession.h"
#include "asking/AskSessionQueue.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellumo {

// Keeps the Ask sessions and their one question queue, and answers the queue one
// question at a time on a thread of its own with a borrowed language model. The model
// is borrowed for the first question and given back once nothing has been queued for
// the idle time. Every change of a session is saved to the history.
class AskSessionsDriver {
public:
    struct Services {
        // What the planner is told exists, read at the given instant.
        std::function<AskContext(SystemTime now)> context;
        std::function<AskRetrieval()> retrieval;
        // A prepared engine of the chosen kind; throws when it cannot load.
        std::function<std::shared_ptr<LanguageEngine>()> borrow;
        // Ends one borrow.
        std::function<void()> release;
        std::function<SystemTime()> now;
        std::chrono::steady_clock::duration idleTimeout = std::chrono::minutes{5};
        AskParameters parameters = AskParameters::defaults();
        // Told of every change of a session, and of the stages of the question in flight. The
        // session callback runs under the driver's lock: it must hand the value on and never
        // call back into the driver.
        std::function<void(const AskSession&)> onSessionChanged;
        std::function<void(const std::string& sessionID, const AskStage&)> onStage;
        std::function<void(const std::string&)> log;
    };

    AskSessionsDriver(AskHistoryStore& history, Services services, std::vector<AskSession> sessions);
    // Stops the question in flight; its session stays answering on disk and comes
    // back failed at the next launch. A borrowed model is given back.
    ~AskSessionsDriver();
    AskSessionsDriver(const AskSessionsDriver&) = delete;
    AskSessionsDriver& operator=(const AskSessionsDriver&) = delete;

    // A new composing session (not stored until it has a question).
    std::string newSession();
    // Admits the question and queues it; false when refused.
    bool ask(const std::string& question, const std::string& sessionID);
    // Asks a failed session's question again.
    bool retry(const std::string& sessionID);
    // Removes a session that is not being answered, with its queued question and file.
    bool remove(const std::string& sessionID);
    // Removes every removable session untouched for longer than the history keeps them.
    void prune(SystemTime now);
    void markSeen(const std::string& sessionID);
    void handle(AskBorrowEvent event);

    std::vector<AskSession> sessions() const;
    // Blocks until nothing is queued or in flight and no model is held.
    void waitUntilIdle();

private:
    void drain(std::stop_token stop);
    // Answers queued questions until the queue stays empty for the idle time or a stop comes.
    void drainQueue(std::stop_token stop, std::unique_lock<std::mutex>& lock);
    AskSessionCompletion answer(const AskQueueItem& item, const AskConversation& conversation, std::stop_token stop);
    void save(const AskSession& session);
    AskSession* find(const std::string& sessionID);
    void releaseHeld(std::unique_lock<std::mutex>& lock);

    AskHistoryStore& history_;
    Services services_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<AskSession> sessions_;
    AskSessionQueue queue_;
    std::optional<AskQueueItem> inFlight_;
    std::shared_ptr<LanguageEngine> engine_;
    bool transfer_ = false;
    bool draining_ = false;
    std::jthread drainer_;
};

} // namespace vellumo
