/*
 * Writes generated buffers to a track file and keeps what goes with a recording: arrival times,
 * write results, levels and a log of calls. `start` opens the writer, `deliver` measures and
 * writes each buffer, and `stop` finishes the file. Holding a writer is what counts as recording,
 * so buffers that come before `start` or after `stop` are dropped.
 */
#include "GeneratedTrackRecorder.h"

#include "audio/Resampler.h"

namespace vellumo::test {

namespace {

// The microphone's entry into its meter, for the system audio.
class MeterRoute : public AudioLevelSink {
public:
    explicit MeterRoute(InputLevelMeter& meter) : meter_(meter) {}
    void receive(const float* samples, std::int64_t count, double sampleRate) override
    {
        meter_.receiveSecondary(samples, count, sampleRate);
    }

private:
    // A reference without ownership: the route may be used only while the recorder that holds the
    // meter is alive.
    InputLevelMeter& meter_;
};

} // namespace

GeneratedTrackRecorder::GeneratedTrackRecorder(std::string name, OpusTrackFile::Settings settings, bool ownsMeter,
                                               std::shared_ptr<std::vector<std::string>> calls)
    : name_(std::move(name)), settings_(settings), calls_(std::move(calls))
{
    // With a meter the recorder acts as the microphone and offers a route into it; without one its
    // levels go to the sink it is given.
    if (ownsMeter) {
        meter_ = std::make_unique<InputLevelMeter>();
        route_ = std::make_shared<MeterRoute>(*meter_);
    }
}

void GeneratedTrackRecorder::start(const std::filesystem::path& path)
{
    // Noted before the early exits, so repeated and failing starts are logged too.
    calls_->push_back(name_ + ".start");
    if (writer_) {
        return;
    }
    if (failStart_) {
        // Cleared before the throw, so only one start fails and the next can succeed.
        failStart_ = false;
        throw std::runtime_error(name_ + " could not start");
    }
    // Reset here and not in `stop`, so times and failures can still be read after a recording
    // ends.
    tally_.reset();
    writer_ = std::make_unique<TrackFileWriter>(OpusTrackFile::create(path, settings_), feed_);
    if (inputFormat_) {
        writer_->prepareResampler(*inputFormat_);
    }
}

void GeneratedTrackRecorder::stop()
{
    calls_->push_back(name_ + ".stop");
    if (!writer_) {
        return;
    }
    writer_->finish();
    writer_.reset();
    if (meter_) {
        meter_->reset();
    }
}

void GeneratedTrackRecorder::deliver(const AudioBuffer& buffer, SystemTime at)
{
    if (!writer_) {
        return;
    }
    const std::size_t frames = buffer.frames();
    // The mono mix serves the levels only; the writer gets the buffer with its own channels.
    mixChannels(buffer.samples.data(), frames, buffer.format.channelCount, 1, mono_);
    if (meter_) {
        meter_->process(mono_.data(), static_cast<std::int64_t>(frames), buffer.format.sampleRate);
    } else if (sink_) {
        sink_->receive(mono_.data(), static_cast<std::int64_t>(frames), buffer.format.sampleRate);
    }
    tally_.noteBuffer(at);
    // A failed write is counted and goes no further, so the caller can keep delivering buffers.
    try {
        writer_->write(buffer.view());
        tally_.noteWritten();
    } catch (const std::exception&) {
        tally_.noteFailed();
    }
}

void GeneratedTrackRecorder::deliverFailing(SystemTime at)
{
    if (!writer_) {
        return;
    }
    tally_.noteBuffer(at);
    tally_.noteFailed();
}

std::optional<InputLevelSnapshot> GeneratedTrackRecorder::levelSnapshot()
{
    if (!meter_) {
        return std::nullopt;
    }
    return meter_->snapshot();
}

void GeneratedTrackRecorder::setLevelSink(std::shared_ptr<AudioLevelSink> sink)
{
    if (!meter_) {
        sink_ = std::move(sink); // the microphone keeps none
    }
}

} // namespace vellumo::test
