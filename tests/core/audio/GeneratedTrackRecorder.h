#pragma once

#include "audio/AudioTrackRecording.h"
#include "audio/AudioTrackTally.h"
#include "audio/OpusTrackFile.h"
#include "audio/TrackFileWriter.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::test {

// A track recorder that records buffers the test generates, into a real track file, with the
// tally, feed and level routes of a real recorder. Calls are noted in a shared log
// ("system.start", "mic.stop", ...).
class GeneratedTrackRecorder : public AudioTrackRecording {
public:
    GeneratedTrackRecorder(std::string name, OpusTrackFile::Settings settings, bool ownsMeter,
                           std::shared_ptr<std::vector<std::string>> calls);

    // The format its buffers come in, when it is not the file's.
    void setInputFormat(AudioFormat format) { inputFormat_ = format; }
    // Makes the next `start` throw.
    void failNextStart() { failStart_ = true; }
    // One buffer as the audio callback would hand it over, arriving at `at`.
    void deliver(const AudioBuffer& buffer, SystemTime at);
    // A buffer whose write fails (counted as a failed write).
    void deliverFailing(SystemTime at);

    void prewarm() override {}
    void start(const std::filesystem::path& path) override;
    void stop() override;
    std::optional<SystemTime> firstBufferAt() const override { return tally_.firstBufferAt(); }
    std::optional<SystemTime> lastBufferAt() const override { return tally_.lastBufferAt(); }
    bool hasRecordedAudio() const override { return tally_.hasRecordedAudio(); }
    std::optional<InputLevelSnapshot> levelSnapshot() override;
    std::shared_ptr<AudioLevelSink> levelRoute() const override { return route_; }
    std::shared_ptr<AudioLevelSink> levelSink() const override { return sink_; }
    void setLevelSink(std::shared_ptr<AudioLevelSink> sink) override;
    std::optional<std::string> writeFailureSummary() const override { return tally_.writeFailureSummary(); }
    std::shared_ptr<TrackSampleFeed> feed() const override { return feed_; }
    void setFeed(std::shared_ptr<TrackSampleFeed> feed) override { feed_ = std::move(feed); }

    bool isRecording() const { return writer_ != nullptr; }

private:
    std::string name_;
    OpusTrackFile::Settings settings_;
    std::shared_ptr<std::vector<std::string>> calls_;
    std::unique_ptr<InputLevelMeter> meter_;
    std::shared_ptr<AudioLevelSink> route_;
    std::shared_ptr<AudioLevelSink> sink_;
    std::shared_ptr<TrackSampleFeed> feed_;
    AudioTrackTally tally_;
    std::unique_ptr<TrackFileWriter> writer_;
    std::vector<float> mono_;
    std::optional<AudioFormat> inputFormat_;
    bool failStart_ = false;
};

} // namespace vellumo::test
