#pragma once

#include <cstdint>
#include <vector>

namespace vellumo {

// A stretch of one track's analysis samples (16 kHz), placed by its first sample's index.
struct LivePiece {
    std::int64_t start = 0;
    std::vector<float> samples;

    bool operator==(const LivePiece&) const = default;
};

// Buffers a track's samples and cuts them into pieces of about `target` samples at the quietest
// moment within `tolerance` of it, so a piece rarely ends inside a word.
struct LivePiecePlanner {
    std::int64_t target = 480'000;
    std::int64_t tolerance = 80'000;
    std::vector<float> buffer;      // received and not yet handed out, oldest first
    std::int64_t handedOut = 0;     // the track position of buffer's first sample

    void append(const float* samples, std::size_t count) { buffer.insert(buffer.end(), samples, samples + count); }
    void append(const std::vector<float>& samples) { append(samples.data(), samples.size()); }

    // More than target + tolerance samples wait.
    bool hasDuePiece() const { return static_cast<std::int64_t>(buffer.size()) > target + tolerance; }
    // Only when a piece is due.
    LivePiece nextPiece();
    // The first `count` buffered samples (0 <= count <= buffer size) as a piece.
    LivePiece handOut(std::int64_t count);
    // Takes back the last `count` samples of the piece handed out last (0 <= count <= its size),
    // which were not transcribed: they lead the next piece.
    void takeBack(const LivePiece& piece, std::int64_t count);
};

} // namespace vellumo
