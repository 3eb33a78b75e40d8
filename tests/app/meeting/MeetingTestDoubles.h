#pragma once

// A scripted main thread, timers that move only when told, and an audio output that records
// what it was asked to play: the meeting page's models run on them without sound or sleeping.

#include "common/MainThread.h"
#include "meeting/MainThreadTimers.h"
#include "playback/MeetingAudioOutput.h"

#include "audio/OpusTrackFile.h"

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace vellumo::test {

class ScriptedMainThread : public MainThread {
public:
    void post(std::function<void()> work) override { queue_.push_back(std::move(work)); }
    void runAll()
    {
        while (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            work();
        }
    }

private:
    std::deque<std::function<void()>> queue_;
};

class ManualTimers : public MainThreadTimers {
public:
    std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        auto entry = std::make_shared<Entry>(Entry{now_ + delay, std::move(work), false});
        entries_.push_back(entry);
        return [entry] { entry->cancelled = true; };
    }
    // Moves time on, running what falls due in order of its due time.
    void advance(std::chrono::milliseconds by)
    {
        const auto end = now_ + by;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto& entry : entries_)
                if (!entry->cancelled && !entry->ran && entry->due <= end && (!next || entry->due < next->due)) next = entry;
            if (!next) break;
            now_ = next->due;
            next->ran = true;
            next->work();
        }
        now_ = end;
    }
    std::size_t pending() const
    {
        std::size_t count = 0;
        for (const auto& entry : entries_) count += !entry->cancelled && !entry->ran;
        return count;
    }

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::function<void()> work;
        bool cancelled;
        bool ran = false;
    };
    std::chrono::milliseconds now_{0};
    std::list<std::shared_ptr<Entry>> entries_;
};

// Background work that runs only when the test says so, in order.
class HeldBackground {
public:
    std::function<void(std::function<void()>)> runner()
    {
        return [this](std::function<void()> work) { held_.push_back(std::move(work)); };
    }
    void runAll()
    {
        while (!held_.empty()) runNext();
    }
    void runNext()
    {
        auto work = std::move(held_.front());
        held_.pop_front();
        work();
    }
    void runLast()
    {
        auto work = std::move(held_.back());
        held_.pop_back();
        work();
    }
    std::size_t size() const { return held_.size(); }

private:
    std::deque<std::function<void()>> held_;
};

class RecordingOutput : public MeetingAudioOutput {
public:
    bool start(const std::vector<TrackSegment>& segments, std::function<void()> onFinished) override
    {
        if (refuses) return false;
        starts.push_back(segments);
        finishers.push_back(std::move(onFinished));
        paused = false;
        return true;
    }
    void pause() override { paused = true; }
    void stop() override { ++stops; }
    std::optional<double> elapsed() const override { return heard; }

    bool refuses = false;
    std::vector<std::vector<TrackSegment>> starts;
    std::vector<std::function<void()>> finishers;
    bool paused = false;
    int stops = 0;
    std::optional<double> heard;
};

// A track as the recorders write it: silence, or with `audible` a tone whose loudness changes
// every quarter second, like speech seen from afar.
inline void writeSilentTrack(const std::filesystem::path& file, double seconds, bool microphone, bool audible = false)
{
    auto track = OpusTrackFile::create(file, microphone ? OpusTrackFile::Settings::microphone()
                                                        : OpusTrackFile::Settings::systemAudio());
    const auto channels = static_cast<std::size_t>(microphone ? 1 : 2);
    const auto frames = static_cast<std::size_t>(48000 * seconds);
    std::vector<float> samples(frames * channels, 0.0f);
    if (audible) {
        for (std::size_t i = 0; i < frames; ++i) {
            const auto quarter = i / 12000;
            const float level = static_cast<float>((quarter * 7919 + (microphone ? 3 : 5)) % 11) / 14.0f;
            const float value = level * static_cast<float>(std::sin(6.283185307 * 220.0 * static_cast<double>(i) / 48000.0));
            for (std::size_t c = 0; c < channels; ++c) samples[i * channels + c] = value;
        }
    }
    track->append(samples.data(), frames);
    track->close();
}

inline void writeText(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

} // namespace vellumo::test
