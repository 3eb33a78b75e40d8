#pragma once

#include "common/MainThread.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vellumo {

// Carries values from an actor to a handler on the main thread. Sending buffers the
// value without limit and returns at once, so a coordinator never waits on the
// interface; the main thread takes values out in the order they were sent, one at a
// time. Releasing the relay finishes the stream: what was buffered is still handled,
// later sends are ignored.
template <typename T>
class MainActorRelay {
public:
    using Handler = std::function<void(T)>;

    MainActorRelay(MainThread& mainThread, Handler handler)
        : stream_(std::make_shared<Stream>(mainThread, std::move(handler)))
    {
    }
    ~MainActorRelay() { stream_->finish(); }
    MainActorRelay(const MainActorRelay&) = delete;
    MainActorRelay& operator=(const MainActorRelay&) = delete;

    // Callable from any thread; never blocks on the main thread.
    void send(T value) { stream_->yield(std::move(value)); }

    // The closure handed to an actor. It keeps the relay alive for as long as the actor
    // keeps the closure.
    static std::function<void(T)> sender(std::shared_ptr<MainActorRelay> relay)
    {
        return [relay = std::move(relay)](T value) { relay->send(std::move(value)); };
    }

private:
    // Held by the delivery work on the main thread, not by the relay's owner, so delivery
    // never keeps the relay itself alive.
    struct Stream : std::enable_shared_from_this<Stream> {
        Stream(MainThread& mainThread, Handler handler) : mainThread(mainThread), handler(std::move(handler)) {}

        void yield(T value)
        {
            bool schedule = false;
            {
                std::lock_guard lock(mutex);
                if (finished) {
                    return;
                }
                buffer.push_back(std::move(value));
                schedule = !deliveryScheduled;
                deliveryScheduled = true;
            }
            if (schedule) {
                scheduleDelivery();
            }
        }

        void finish()
        {
            std::lock_guard lock(mutex);
            finished = true;
        }

        void scheduleDelivery()
        {
            mainThread.post([self = this->shared_from_this()] { self->deliver(); });
        }

        // Hands over a bounded batch and schedules the rest, so a long burst never holds
        // the main thread for more than one batch.
        void deliver()
        {
            for (int handled = 0; handled < batchSize; ++handled) {
                std::optional<T> value;
                {
                    std::lock_guard lock(mutex);
                    if (buffer.empty()) {
                        deliveryScheduled = false;
                        return;
                    }
                    value.emplace(std::move(buffer.front()));
                    buffer.pop_front();
                }
                handler(std::move(*value));
            }
            scheduleDelivery();
        }

        static constexpr int batchSize = 256;
        MainThread& mainThread;
        Handler handler;
        std::mutex mutex;
        std::deque<T> buffer;
        bool deliveryScheduled = false;
        bool finished = false;
    };

    std::shared_ptr<Stream> stream_;
};

} // namespace vellumo
