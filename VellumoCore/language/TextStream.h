#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace vellumo {

// A reply arriving in pieces. A producer thread of its own fills an unbounded buffer,
// so a slow reader never stalls the producer; dropping the stream (or `cancel`) asks the
// producer to stop and waits for it.
class TextStream {
public:
    // Handed to the producer: every piece it yields, in order.
    class Sink {
    public:
        void yield(std::string piece);

    private:
        friend class TextStream;
        explicit Sink(TextStream& stream) : stream_(stream) {}
        TextStream& stream_;
    };

    // Returning ends the stream normally; throwing ends it with that error.
    using Producer = std::function<void(std::stop_token, Sink&)>;

    static std::unique_ptr<TextStream> start(Producer producer);
    // A stream that ends at once with the error.
    static std::unique_ptr<TextStream> failed(std::exception_ptr error);

    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // The next piece; none once the stream ended normally. Throws the error that ended it.
    std::optional<std::string> next();
    // Reads the whole rest of the stream into one text.
    std::string collect();
    // Stops the producer (as dropping does) and waits for it.
    void cancel();

private:
    TextStream() = default;
    void finish(std::exception_ptr error);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> pieces_;
    bool ended_ = false;
    std::exception_ptr error_;
    std::jthread producer_;
};

} // namespace vellumo
