#pragma once

#include "audio/AudioBuffer.h"
#include "sessions/TrackFiles.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

struct sf_private_tag; // libsndfile's SNDFILE

namespace vellumo {

// A track file could not be created, written or closed; the text is libsndfile's.
class TrackFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One track file being recorded: Ogg Opus at 48 kHz through libsndfile. Opus pages are
// complete on their own, so a file cut off by a crash reads back up to its last page.
class OpusTrackFile {
public:
    struct Settings {
        int channelCount = 1;
        int bitsPerSecond = 48000; // the whole stream, all channels together
        // The longest audio a page holds before it goes to disk: what a crash can lose.
        double pageLatencyMs = 500;

        // 56 kbit/s rather than 48: from about there on Opus codes speech in its CELT mode, which
        // costs a third of the processor time of the SILK/hybrid mode below it.
        static Settings microphone() { return {TrackFiles::mic.channels, 56000, 500}; }
        static Settings systemAudio() { return {TrackFiles::system.channels, 64000, 500}; }
    };

    static constexpr double sampleRate = 48000;

    // Creates (or replaces) the file. Throws TrackFileError.
    static std::unique_ptr<OpusTrackFile> create(const std::filesystem::path& path, const Settings& settings);
    ~OpusTrackFile();
    OpusTrackFile(const OpusTrackFile&) = delete;
    OpusTrackFile& operator=(const OpusTrackFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The processing format: every buffer appended is in it.
    AudioFormat format() const { return {sampleRate, settings_.channelCount}; }

    // Appends interleaved frames in `format()`. Throws TrackFileError when they are not all taken.
    void append(const float* samples, std::size_t frames);
    // Writes the last page and closes the file. Throws TrackFileError; a second call does nothing.
    void close();
    bool isOpen() const { return handle_ != nullptr; }

private:
    struct Closer {
        void operator()(sf_private_tag* file) const;
    };
    OpusTrackFile(std::filesystem::path path, const Settings& settings);

    std::filesystem::path path_;
    Settings settings_;
    std::unique_ptr<sf_private_tag, Closer> handle_;
};

} // namespace vellumo
