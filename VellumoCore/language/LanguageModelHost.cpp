/*
 * Lends out one loaded model at a time by running each decision on a serial executor, so the
 * fields need no lock. Slow work, preparing and unloading engines, runs on worker threads that
 * post their outcome back to the executor. A request goes through attempt, which serves it, parks
 * it in one of the waiting lists or starts a load or unload; parked requests go through attempt
 * again when the host's situation changes, except those that joined a load, which finishLoad
 * answers.
 */
#include "language/LanguageModelHost.h"

#include <stdexcept>

namespace vellumo {

LanguageModelHost::LanguageModelHost(Factory makeEngine) : makeEngine_(std::move(makeEngine)) {}

LanguageModelHost::~LanguageModelHost()
{
    // The flag is set in the same executor step that takes the worker list, so no thread can be
    // added afterwards that nobody would join.
    auto workers = executor_.sync([this] {
        shuttingDown_ = true;
        return std::move(workers_);
    });
    for (auto& worker : workers) worker.thread.join();
    // Whatever the joined workers posted runs as the executor drains; a model still
    // resident is unloaded there too.
    executor_.sync([this] {
        if (engine_) {
            engine_->unload();
            engine_.reset();
        }
    });
}

std::future<std::shared_ptr<LanguageEngine>> LanguageModelHost::borrow(LanguageModelKind kind,
                                                                      ModelProgressHandler onDownloadProgress)
{
    auto promise = std::make_shared<std::promise<std::shared_ptr<LanguageEngine>>>();
    auto future = promise->get_future();
    // The promise is shared because the queued closure must be copyable and a promise is not.
    executor_.post([this, request = Request{kind, std::move(onDownloadProgress), promise}]() mutable {
        attempt(std::move(request));
    });
    return future;
}

std::future<void> LanguageModelHost::release()
{
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    executor_.post([this, promise] {
        // A release without a borrow is answered at once and leaves the count at zero.
        if (borrowers_ <= 0) {
            promise->set_value();
            return;
        }
        // With two borrowers the first release leaves 1 and is ready at once; the second reaches 0
        // and is ready only after the unload.
        if (--borrowers_ > 0) {
            promise->set_value();
            return;
        }
        unloadResident([this, promise] {
            resumeIdleWaiters();
            promise->set_value();
        });
    });
    return future;
}

LanguageModelHost::Snapshot LanguageModelHost::snapshot()
{
    return executor_.sync([this] {
        return Snapshot{residentKind_, loadingKind_, borrowers_, releasing_, idleWaiters_.size()};
    });
}

// Runs on the executor. The order of the checks matters: each one relies on the earlier cases
// being ruled out, and a request may pass through here several times before its promise is set.
void LanguageModelHost::attempt(Request request)
{
    if (shuttingDown_) {
        request.promise->set_exception(std::make_exception_ptr(std::runtime_error("the language model host has shut down")));
        return;
    }
    // Same kind resident: share it.
    if (engine_ && residentKind_ == request.kind) {
        ++borrowers_;
        request.promise->set_value(engine_);
        return;
    }
    // Same kind loading: join the load.
    if (loadingKind_ && *loadingKind_ == request.kind) {
        loadJoiners_.push_back(std::move(request));
        return;
    }
    // An unload is under way: decide again once it has finished.
    if (releasing_) {
        unloadWaiters_.push_back(std::move(request));
        return;
    }
    // Busy with another kind: wait until the host is free.
    if (loadingKind_ || (engine_ && borrowers_ > 0)) {
        // Parked requests are tried again after the last release or a failed load. A successful
        // load does not wake them, since its borrowers then hold the model.
        idleWaiters_.push_back(std::move(request));
        return;
    }
    // Another kind resident and idle: unload it first.
    if (engine_) {
        unloadResident([this, request = std::move(request)]() mutable { attempt(std::move(request)); });
        return;
    }
    // Nothing loaded: load a new engine of the kind.
    std::shared_ptr<LanguageEngine> engine;
    try {
        engine = makeEngine_(request.kind);
        if (!engine) throw std::runtime_error("the engine factory made no engine");
    } catch (...) {
        request.promise->set_exception(std::current_exception());
        // The host is free again, so requests parked for other kinds get their chance.
        resumeIdleWaiters();
        return;
    }
    // Set before the worker starts, so the next request of this kind joins this load instead of
    // starting another.
    loadingKind_ = request.kind;
    // The worker gets its own copy of the handler, because the request moves into loadStarter_,
    // which belongs to the executor.
    ModelProgressHandler progress = request.onProgress;
    loadStarter_ = std::move(request);
    spawn([this, engine, progress] {
        std::exception_ptr error;
        try {
            engine->prepare(progress ? progress : ModelProgressHandler([](const ModelDownloadProgress&) {}));
        } catch (...) {
            error = std::current_exception();
        }
        executor_.post([this, engine, error] { finishLoad(engine, error); });
    });
}

void LanguageModelHost::finishLoad(std::shared_ptr<LanguageEngine> engine, std::exception_ptr error)
{
    std::vector<Request> waiting;
    // The starter and the joiners share one outcome. The lists and loadingKind_ are cleared first,
    // so attempts made from here see no load under way.
    waiting.push_back(std::move(*loadStarter_));
    loadStarter_.reset();
    for (auto& joiner : loadJoiners_) waiting.push_back(std::move(joiner));
    loadJoiners_.clear();
    LanguageModelKind kind = *loadingKind_;
    loadingKind_.reset();

    if (error) {
        // Nobody is counted as a borrower after a failed load, so these callers have nothing to
        // release.
        for (auto& request : waiting) request.promise->set_exception(error);
        resumeIdleWaiters();
        return;
    }
    engine_ = std::move(engine);
    residentKind_ = kind;
    for (auto& request : waiting) {
        // Each waiter counts separately: a starter and two joiners make 3 borrowers, and the model
        // stays until three releases.
        ++borrowers_;
        request.promise->set_value(engine_);
    }
}

// Takes the resident engine out, unloads it on a worker and runs the continuation on the executor
// afterwards, or at once when nothing is resident.
void LanguageModelHost::unloadResident(std::function<void()> then)
{
    if (!engine_) {
        then();
        return;
    }
    // Taken out before anything can run again, so a later borrower finds no resident engine.
    auto engine = std::move(engine_);
    engine_.reset();
    residentKind_.reset();
    std::int64_t generation = ++releasingGeneration_;
    releasing_ = true;
    spawn([this, engine, generation, then = std::move(then)]() mutable {
        engine->unload();
        executor_.post([this, generation, then = std::move(then)] {
            // Cleared before the continuation runs; otherwise an attempt made there would park
            // itself as if the unload were still going on.
            if (releasingGeneration_ == generation) releasing_ = false;
            auto waiters = std::move(unloadWaiters_);
            unloadWaiters_.clear();
            // The continuation goes first, so the request that caused the unload can start its
            // load before those that arrived meanwhile.
            then();
            for (auto& request : waiters) attempt(std::move(request));
        });
    });
}

void LanguageModelHost::resumeIdleWaiters()
{
    // Moved to a local list because attempt may park a request in idleWaiters_ again during the
    // loop.
    auto waiters = std::move(idleWaiters_);
    idleWaiters_.clear();
    for (auto& request : waiters) attempt(std::move(request));
}

void LanguageModelHost::spawn(std::function<void()> work)
{
    // The destructor has already taken the workers to join, so late work runs right here on the
    // executor.
    if (shuttingDown_) {
        work();
        return;
    }
    // Join the workers that have finished, so a long-lived host keeps no dead threads.
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.done->load()) return false;
        worker.thread.join();
        return true;
    });
    // Shared by the thread and its Worker entry; it turns true only after the work has returned,
    // so joining then waits for little more than the thread's exit.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{done, std::thread([work = std::move(work), done] {
                                  work();
                                  done->store(true);
                              })});
}

} // namespace vellumo
