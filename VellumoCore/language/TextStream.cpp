/*
 * Passes text from a producer thread to a reader through a deque guarded by one mutex. The sink
 * appends pieces, finish marks the end with or without an error, and next sleeps on the condition
 * variable until either happens.
 */
#include "language/TextStream.h"

namespace vellumo {

void TextStream::Sink::yield(std::string piece)
{
    {
        std::lock_guard lock(stream_.mutex_);
        stream_.pieces_.push_back(std::move(piece));
    }
    stream_.changed_.notify_all();
}

std::unique_ptr<TextStream> TextStream::start(Producer producer)
{
    std::unique_ptr<TextStream> stream(new TextStream());
    TextStream* raw = stream.get();
    // The thread holds a bare pointer to the stream, which stays valid because the destructor
    // joins the thread before the members go away.
    raw->producer_ = std::jthread([raw, producer = std::move(producer)](std::stop_token stop) {
        Sink sink(*raw);
        try {
            producer(stop, sink);
            raw->finish(nullptr);
        } catch (...) {
            raw->finish(std::current_exception());
        }
    });
    return stream;
}

std::unique_ptr<TextStream> TextStream::failed(std::exception_ptr error)
{
    std::unique_ptr<TextStream> stream(new TextStream());
    stream->finish(error);
    return stream;
}

TextStream::~TextStream() { cancel(); }

void TextStream::finish(std::exception_ptr error)
{
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        error_ = error;
    }
    changed_.notify_all();
}

std::optional<std::string> TextStream::next()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pieces_.empty() || ended_; });
    // Buffered pieces go out before the end is reported, so a reader gets everything yielded ahead
    // of an error.
    if (!pieces_.empty()) {
        std::string piece = std::move(pieces_.front());
        pieces_.pop_front();
        return piece;
    }
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
}

std::string TextStream::collect()
{
    std::string text;
    while (auto piece = next()) text += *piece;
    return text;
}

void TextStream::cancel()
{
    if (producer_.joinable()) {
        producer_.request_stop();
        producer_.join();
    }
}

} // namespace vellumo
