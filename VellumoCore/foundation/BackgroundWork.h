#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vellumo {

// Work that runs on threads of its own but belongs to its owner: the owner's destructor
// asks each piece to stop and waits for it, so the work never outlives what it uses.
// A piece gets a stop token to look at between its steps.
class BackgroundWork {
public:
    using Clock = std::chrono::steady_clock;

    // A piece still running when a bounded wait ended.
    struct Overrun {
        std::string label;
        Clock::duration running; // since it started
    };

    BackgroundWork() = default;
    // Requests a stop of every piece still running, then waits for them.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs work(stopToken) on a new thread; its result (or exception) comes back through the future.
    // The label names the piece when a bounded wait reports it.
    template <typename F>
    auto start(F&& work, std::string label = {}) -> std::future<std::invoke_result_t<F, std::stop_token>>
    {
        using Result = std::invoke_result_t<F, std::stop_token>;
        auto task = std::make_shared<std::packaged_task<Result(std::stop_token)>>(std::forward<F>(work));
        auto future = task->get_future();
        launch([task](std::stop_token token) { (*task)(std::move(token)); }, std::move(label));
        return future;
    }

    // Waits for every piece started so far to end, without asking it to stop. Not from a piece.
    void waitForAll();
    // The same wait, given up after `limit`: the pieces still running then stay owned (the
    // destructor or a later wait joins them) and are returned, oldest first, so the caller can
    // say what held it up instead of hanging without a word.
    std::vector<Overrun> waitForAll(std::chrono::milliseconds limit);

private:
    struct Piece {
        std::jthread thread;
        std::shared_future<void> ended;
        std::string label;
        Clock::time_point started;
    };
    void launch(std::function<void(std::stop_token)> body, std::string label);

    std::mutex mutex_;
    std::list<Piece> pieces_;
};

} // namespace vellumo
