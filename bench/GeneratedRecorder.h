#pragma once

// A recorder fed by the benchmark instead of a sound server, doing per buffer what the recorders
// do: meter, tally, writer.

#include "audio/AudioTrackRecording.h"
#include "audio/AudioTrackTally.h"
#include "audio/OpusTrackFile.h"
#include "audio/Resampler.h"
#include "audio/TrackFileWriter.h"
#include "audio/TrackSampleFeed.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo::bench {

// What a recorder does per buffer, without a sound server: meter, tally, writer.
class GeneratedRecorder : public AudioTrackRecording {
public:
    GeneratedRecorder(OpusTrackFile::Settings settings, AudioFormat input, bool ownsMeter)
        : settings_(settings), input_(input)
    {
        if (ownsMeter) {
            meter_ = std::make_unique<InputLevelMeter>();
        }
    }

    void deliver(const float* samples, std::size_t frames)
    {
        // As the recorders do: a mono stream goes to the meter as it came, only the system
        // audio's channels are mixed for it.
        const float* mono = samples;
        if (input_.channelCount != 1) {
            mixChannels(samples, frames, input_.channelCount, 1, mono_);
            mono = mono_.data();
        }
        if (meter_) {
            meter_->process(mono, static_cast<std::int64_t>(frames), input_.sampleRate);
        } else if (sink_) {
            sink_->receive(mono, static_cast<std::int64_t>(frames), input_.sampleRate);
        }
        tally_.noteBuffer(std::chrono::system_clock::now());
        try {
            writer_->write({input_, samples, frames});
            tally_.noteWritten();
        } catch (const std::exception&) {
            tally_.noteFailed();
        }
    }

    void prewarm() override {}
    void start(const std::filesystem::path& path) override
    {
        tally_.reset();
        writer_ = std::make_unique<TrackFileWriter>(OpusTrackFile::create(path, settings_), feed_);
        writer_->prepareResampler(input_);
    }
    void stop() override
    {
        if (writer_) {
            writer_->finish();
            writer_.reset();
        }
    }
    std::optional<SystemTime> firstBufferAt() const override { return tally_.firstBufferAt(); }
    std::optional<SystemTime> lastBufferAt() const override { return tally_.lastBufferAt(); }
    bool hasRecordedAudio() const override { return tally_.hasRecordedAudio(); }
    std::optional<InputLevelSnapshot> levelSnapshot() override
    {
        return meter_ ? std::optional(meter_->snapshot()) : std::nullopt;
    }
    std::shared_ptr<AudioLevelSink> levelRoute() const override { return nullptr; }
    std::shared_ptr<AudioLevelSink> levelSink() const override { return sink_; }
    void setLevelSink(std::shared_ptr<AudioLevelSink> sink) override { sink_ = std::move(sink); }
    std::optional<std::string> writeFailureSummary() const override { return tally_.writeFailureSummary(); }
    std::shared_ptr<TrackSampleFeed> feed() const override { return feed_; }
    void setFeed(std::shared_ptr<TrackSampleFeed> feed) override { feed_ = std::move(feed); }

private:
    OpusTrackFile::Settings settings_;
    AudioFormat input_;
    std::unique_ptr<InputLevelMeter> meter_;
    std::shared_ptr<AudioLevelSink> sink_;
    std::shared_ptr<TrackSampleFeed> feed_;
    AudioTrackTally tally_;
    std::unique_ptr<TrackFileWriter> writer_;
    std::vector<float> mono_;
};

} // namespace vellumo::bench
