#include "transcription/ParakeetStreamingRun.h"

#include <thread>

namespace vellumo {

void TokenCollector::consume(StreamingRecognizer& recognizer)
{
    while (auto update = recognizer.nextUpdate()) {
        std::function<void(int)> notify;
        int count = 0;
        {
            std::lock_guard lock(mutex_);
            count = ++updateCount_;
            if (update->tokenTimings.empty() && !update->tokenIds.empty())
                ++updatesMissingTimings_;
            tokens_.insert(tokens_.end(), update->tokenTimings.begin(), update->tokenTimings.end());
            notify = onUpdate_;
        }
        if (notify)
            notify(count);
    }
}

int TokenCollector::updateCount() const
{
    std::lock_guard lock(mutex_);
    return updateCount_;
}

ParakeetDecodeOutput TokenCollector::output() const
{
    std::lock_guard lock(mutex_);
    return {tokens_, updateCount_, updatesMissingTimings_};
}

void AudioFileFeeder::pollForProgress(const TokenCollector& collector, int seen, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (collector.updateCount() <= seen && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

ParakeetDecodeOutput StreamingRun::run(StreamingRecognizer& recognizer, TokenCollector& collector,
    const std::filesystem::path& file, std::optional<ResampledReader::Span> span, ParakeetAudioSource source,
    const CancellationToken& cancellation) const
{
    std::thread consumer([&] { collector.consume(recognizer); });
    auto stop = [&] {
        recognizer.cancel();
        consumer.join();
    };
    try {
        recognizer.start(source);
        ResampledReader reader(file, span);
        auto buffer = reader.read(bufferFrames);
        double fed = 0;
        bool paced = true;
        int unpaced = 0;
        while (buffer) {
            cancellation.check();
            recognizer.streamAudio(*buffer);
            const double seconds = static_cast<double>(buffer->size()) / ResampledReader::outputRate;
            if (paced) {
                while (true) {
                    const int seen = collector.updateCount();
                    const double lead = fed + seconds - secondsPerUpdate * seen;
                    if (lead <= feeder.leadBudgetSeconds)
                        break;
                    feeder.waitForProgress(collector, seen, feeder.progressTimeout);
                    if (collector.updateCount() == seen) {
                        paced = false;
                        unpaced = 0;
                        break;
                    }
                }
            } else if (++unpaced > 59) {
                paced = true;
            }
            fed += seconds;
            buffer = reader.read(bufferFrames);
        }
        recognizer.finish();
    } catch (...) {
        stop();
        throw;
    }
    stop();
    return collector.output();
}

} // namespace vellumo
