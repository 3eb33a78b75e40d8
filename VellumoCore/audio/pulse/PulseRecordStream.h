#pragma once

#include "audio/AudioBuffer.h"
#include "audio/pulse/PulseConnection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pa_stream;

namespace vellumo {

// A record stream of 32-bit float samples from one source of the sound server. It is
// created corked, so a recorder can build it ahead of time and start by uncorking.
class PulseRecordStream {
public:
    struct Handlers {
        // Interleaved frames in `format()`, about 20 ms at a time; `samples` is null for a hole
        // the server reported (that many frames are missing). Runs with the connection's lock
        // held, on its loop thread (or on the thread that corks the stream, which hands over
        // what it gathered first).
        std::function<void(const float* samples, std::size_t frames)> onData;
        // The stream failed or was killed (its source went away, the server died). Loop thread.
        std::function<void()> onFailure;
    };

    // Connects to the source named `source` and waits until the stream is ready.
    // Throws PulseError.
    PulseRecordStream(std::shared_ptr<PulseConnection> connection, const std::string& source, AudioFormat format,
                      Handlers handlers, const std::string& streamName);
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // Pauses or resumes the flow of data; waits for the server. Throws PulseError.
    void setCorked(bool corked);
    bool isCorked() const { return corked_; }
    // Ready and not failed.
    bool isRunning() const;
    // The stream's index on the server (its source output); what log lines name it by.
    std::uint32_t index() const;
    const AudioFormat& format() const { return format_; }
    const std::string& source() const { return source_; }
    const std::shared_ptr<PulseConnection>& connection() const { return connection_; }

private:
    static void stateCallback(pa_stream* stream, void* self);
    static void readCallback(pa_stream* stream, std::size_t bytes, void* self);

    // Hands the gathered frames to the data handler.
    void deliverPending();
    // Takes the bytes of one peeked fragment, keeping a split frame for the next one.
    void gather(const unsigned char* bytes, std::size_t count);

    std::shared_ptr<PulseConnection> connection_;
    std::string source_;
    AudioFormat format_;
    Handlers handlers_;
    pa_stream* stream_ = nullptr;
    // The server hands over fragments of any size, even a few bytes, and not always whole
    // frames; they are gathered here and delivered about once per fragment time. Loop thread.
    std::vector<float> pending_;
    std::vector<unsigned char> splitFrame_;
    std::size_t deliverFrames_ = 0;
    bool corked_ = true;
    bool failureReported_ = false;
};

} // namespace vellumo
