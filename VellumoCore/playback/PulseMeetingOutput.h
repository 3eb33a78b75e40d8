#pragma once

#include "playback/MeetingAudioOutput.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct pa_stream;

namespace vellumo {

class PulseConnection;

// Plays a meeting's tracks mixed into one playback stream of the sound server. The tracks are
// decoded and mixed on the connection's loop thread as the server asks for data, so their
// relative timing is fixed by the mix and cannot drift; the position is the stream's own
// timing (what has reached the listener, latency taken off).
class PulseMeetingOutput : public MeetingAudioOutput {
public:
    struct Options {
        std::optional<std::string> server; // the user's default server when none
        std::optional<std::string> sink;   // the default output when none
        std::string clientName = "Vellumo";
    };

    explicit PulseMeetingOutput(Options options);
    ~PulseMeetingOutput() override;

    bool start(const std::vector<TrackSegment>& segments, std::function<void()> onFinished) override;
    void pause() override;
    void stop() override;
    std::optional<double> elapsed() const override;

    // The stream's index on the server while one plays; for tests and logs.
    std::optional<std::uint32_t> streamIndex() const;

    static constexpr AudioFormat format{48000, 2};

private:
    struct Playback;
    static void writeCallback(pa_stream* stream, std::size_t bytes, void* playback);
    static void stateCallback(pa_stream* stream, void* playback);
    bool connect();
    void closeStream(); // connection lock held

    Options options_;
    std::shared_ptr<PulseConnection> connection_;
    std::unique_ptr<Playback> playback_;
};

} // namespace vellumo
