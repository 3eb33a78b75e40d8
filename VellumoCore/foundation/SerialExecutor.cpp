/*
 * Runs posted work one item at a time on a single worker thread. Posting adds to the queue or to
 * the delayed items under the state's mutex and wakes the worker, which moves due items to the
 * queue and runs them in order. On destruction the queued work still runs, but delayed work not
 * yet due is dropped.
 */
#include "foundation/SerialExecutor.h"

#include "foundation/ThreadReaper.h"

#include <pthread.h>

namespace vellumo {

SerialExecutor::SerialExecutor(std::string_view label) : label_(label), state_(std::make_shared<State>())
{
    // The thread shares ownership of the state and does not capture `this`, so it can finish after
    // the executor is gone.
    thread_ = std::thread([state = state_] { run(*state); });
    // Thread names are limited to 15 bytes; keep the end, which is the distinctive part.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (thread_.joinable()) {
        // Work may destroy its own executor; a thread cannot join itself, so it is handed over
        // instead.
        if (thread_.get_id() == std::this_thread::get_id())
            ThreadReaper::adopt(std::move(thread_));
        else
            thread_.join();
    }
}

void SerialExecutor::post(std::function<void()> work)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(work));
    }
    state_->wake.notify_one();
}

void SerialExecutor::postAfter(std::chrono::steady_clock::duration delay, std::function<void()> work)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->delayed.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
    }
    // The new deadline may be earlier than the one the worker is waiting for.
    state_->wake.notify_one();
}

void SerialExecutor::drain()
{
    // On the worker itself, waiting would block the only thread able to finish the work.
    if (isCurrent()) return;
    submit([] {}).wait();
}

bool SerialExecutor::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialExecutor::run(State& state)
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(state.mutex);
            for (;;) {
                // Delayed work that is due joins the queue in deadline order.
                const auto now = std::chrono::steady_clock::now();
                while (!state.delayed.empty() && state.delayed.begin()->first <= now) {
                    state.queue.push_back(std::move(state.delayed.begin()->second));
                    state.delayed.erase(state.delayed.begin());
                }
                if (state.stopping || !state.queue.empty()) break;
                if (state.delayed.empty()) {
                    state.wake.wait(lock);
                } else {
                    state.wake.wait_until(lock, state.delayed.begin()->first);
                }
            }
            // An empty queue here means the executor is stopping.
            if (state.queue.empty()) return;
            work = std::move(state.queue.front());
            state.queue.pop_front();
        }
        // Runs without the mutex, so the work can post more.
        work();
    }
}

} // namespace vellumo
