#include "foundation/SerialExecutor.h"

#include <pthread.h>

namespace vellumo {

SerialExecutor::SerialExecutor(std::string label) : label_(std::move(label))
{
    thread_ = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; keep the end, which is the distinctive part.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void SerialExecutor::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialExecutor::postAfter(std::chrono::steady_clock::duration delay, std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        delayed_.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
    }
    wake_.notify_one();
}

void SerialExecutor::drain()
{
    if (isCurrent()) return;
    submit([] {}).wait();
}

bool SerialExecutor::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialExecutor::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                // Delayed work that is due joins the queue in deadline order.
                const auto now = std::chrono::steady_clock::now();
                while (!delayed_.empty() && delayed_.begin()->first <= now) {
                    queue_.push_back(std::move(delayed_.begin()->second));
                    delayed_.erase(delayed_.begin());
                }
                if (stopping_ || !queue_.empty()) break;
                if (delayed_.empty()) {
                    wake_.wait(lock);
                } else {
                    wake_.wait_until(lock, delayed_.begin()->first);
                }
            }
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

} // namespace vellumo
