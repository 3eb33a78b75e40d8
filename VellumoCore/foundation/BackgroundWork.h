#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace vellumo {

// Work that runs on threads of its own but belongs to its owner: the owner's destructor
// asks each piece to stop and waits for it, so the work never outlives what it uses.
// A piece gets a stop token to look at between its steps.
class BackgroundWork {
public:
    BackgroundWork() = default;
    // Requests a stop of every piece still running, then waits for them.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs work(stopToken) on a new thread; its result (or exception) comes back through the future.
    template <typename F>
    auto start(F&& work) -> std::future<std::invoke_result_t<F, std::stop_token>>
    {
        using Result = std::invoke_result_t<F, std::stop_token>;
        auto task = std::make_shared<std::packaged_task<Result(std::stop_token)>>(std::forward<F>(work));
        auto future = task->get_future();
        launch([task](std::stop_token token) { (*task)(std::move(token)); });
        return future;
    }

    // Waits for every piece started so far to end, without asking it to stop. Not from a piece.
    void waitForAll();

private:
    struct Piece {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void launch(std::function<void(std::stop_token)> body);

    std::mutex mutex_;
    std::list<Piece> pieces_;
};

} // namespace vellumo
