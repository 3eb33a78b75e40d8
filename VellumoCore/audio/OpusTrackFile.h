#pragma once

#include "audio/AudioBuffer.h"
#include "sessions/TrackFiles.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct OpusEncoder; // libopus

namespace vellumo {

// A track file could not be created, written or closed.
class TrackFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One track file being recorded: Ogg Opus at 48 kHz, encoded with libopus and packed into Ogg
// pages with libogg, tuned for speech. Opus pages are complete on their own and each goes to
// disk as it is made (no buffer in between), so a file cut off by a crash reads back up to its
// last page. Read with libsndfile.
class OpusTrackFile {
public:
    struct Settings {
        int channelCount = 1;
        int bitsPerSecond = 48000; // the whole stream, all channels together
        // Opus encoder complexity, 0 (cheapest) to 10. In the MDCT mode these rates use, 0 keeps
        // the speech as the transcriber sees it at about half the processor time of 5.
        int complexity = 0;
        // The longest audio a page holds before it goes to disk. A crash loses at most a page
        // and the packet being filled: with 120 ms packets, 3 per page, under half a second.
        double pageLatencyMs = 400;

        static Settings microphone() { return {TrackFiles::mic.channels, 48000, 0, 400}; }
        static Settings systemAudio() { return {TrackFiles::system.channels, 64000, 0, 400}; }
    };

    static constexpr double sampleRate = 48000;

    // Creates (or replaces) the file and writes its headers. Throws TrackFileError.
    static std::unique_ptr<OpusTrackFile> create(const std::filesystem::path& path, const Settings& settings);
    ~OpusTrackFile();
    OpusTrackFile(const OpusTrackFile&) = delete;
    OpusTrackFile& operator=(const OpusTrackFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The processing format: every buffer appended is in it.
    AudioFormat format() const { return {sampleRate, settings_.channelCount}; }

    // Appends interleaved frames in `format()`. Throws TrackFileError when they cannot all be
    // encoded or a page cannot be written; after a failed write (a full disk) the file keeps
    // every whole page written before it and takes nothing more.
    void append(const float* samples, std::size_t frames);
    // Writes the last page and closes the file. Throws TrackFileError; a second call does nothing.
    void close();
    bool isOpen() const { return encoder_ != nullptr; }

    // Frames per Opus packet: 120 ms, the longest Opus has.
    static constexpr int packetFrames = 5760;

private:
    struct EncoderDeleter {
        void operator()(OpusEncoder* encoder) const;
    };
    struct Output; // the file the pages go to

    OpusTrackFile(std::filesystem::path path, const Settings& settings);
    // Throws TrackFileError when `result` (a libopus code) or the output reports a failure of `what`.
    void check(int result, const char* what);
    // Encodes one packet of `packetFrames` frames from `pending_` and puts it in the stream.
    void encodePacket(bool last);

    std::filesystem::path path_;
    Settings settings_;
    std::unique_ptr<Output> output_;
    std::unique_ptr<OpusEncoder, EncoderDeleter> encoder_;
    std::vector<float> pending_; // interleaved frames that do not fill a packet yet
    std::int64_t framesIn_ = 0;  // every frame appended
    std::int64_t encoded_ = 0;   // frames encoded, the encoder's delay included
    int preSkip_ = 0;            // the encoder's delay: frames a reader drops at the start
    int packetsPerPage_ = 1;
};

} // namespace vellumo
