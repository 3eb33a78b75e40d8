#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace vellumo {

// Runs submitted work one item at a time, in order, on its own thread: the
// executor behind every actor-like service. Destruction finishes queued work.
// It may be destroyed from any thread, its own included (from inside one of its
// tasks): then the thread finishes the queue after the task returns and is joined
// elsewhere; the thread touches only state it shares, never the destroyed object.
class SerialExecutor {
public:
    explicit SerialExecutor(std::string_view label);
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    const std::string& label() const { return label_; }

    // Queues work; returns immediately.
    void post(std::function<void()> work);
    // Queues work to run once `delay` has passed (on the steady clock); returns immediately.
    // Delayed work still waiting when the executor is destroyed is dropped.
    void postAfter(std::chrono::steady_clock::duration delay, std::function<void()> work);

    // Queues work and hands its result (or exception) back through a future.
    template <typename F>
    auto submit(F&& work) -> std::future<std::invoke_result_t<F>>
    {
        using Result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(work));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

    // Runs work on the executor and waits for it. Must not be called from the executor itself.
    template <typename F>
    auto sync(F&& work) -> std::invoke_result_t<F>
    {
        return submit(std::forward<F>(work)).get();
    }

    // Waits until everything queued so far has run.
    void drain();

    // Whether the calling thread is this executor's thread.
    bool isCurrent() const;

private:
    // Everything the thread uses; it lives as long as the object or the thread, whichever is longer.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> delayed;
        bool stopping = false;
    };
    static void run(State& state);

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace vellumo
