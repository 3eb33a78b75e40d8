#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The on-disk store of one live track's 16 kHz samples: headerless signed 16-bit
// little-endian PCM, mono, sample n at byte 2n.
//
// Spools live in a per-user folder (mode 0700) and are created exclusively (mode 0600,
// never through a symbolic link). Each open spool holds an exclusive lock on its file,
// which is how the launch-time clean-up tells a running instance's spool from a stale one.
class LiveSpool {
public:
    // "VellumoLive" in the per-user runtime folder ($XDG_RUNTIME_DIR/vellumo, else the cache folder).
    static std::filesystem::path folder();
    // `<session folder name>-<track key>.pcm` in `folder`.
    static std::filesystem::path pathFor(const std::filesystem::path& folder, const std::string& sessionName,
                                         const std::string& trackKey);

    // Creates the spool file (and its private folder when missing). None when the folder is not
    // a private folder of this user or the file cannot be made.
    static std::unique_ptr<LiveSpool> create(const std::filesystem::path& path);
    ~LiveSpool();
    LiveSpool(const LiveSpool&) = delete;
    LiveSpool& operator=(const LiveSpool&) = delete;

    const std::filesystem::path& url() const { return path_; }

    // Appends the samples after the last successful write; false when they were not all written
    // (a later write then starts where this one should have, so positions stay dense).
    bool write(const float* samples, std::size_t count);
    // `count` samples from sample `offset`; none when they cannot all be read.
    std::optional<std::vector<float>> read(std::int64_t offset, std::int64_t count) const;
    // Deletes the file; errors are ignored.
    void remove();

    // Deletes the spools in `folder` that no running instance holds. Called at launch.
    static void removeStaleSpools(const std::filesystem::path& folder);

    // The stored form of a sample: 32,767 at or above full scale, silence for NaN, otherwise
    // round(max(x, -1) × 32,767) with halves away from zero.
    static std::int16_t encode(float sample);
    static float decode(std::int16_t stored) { return static_cast<float>(stored) / 32767.0f; }

private:
    LiveSpool(std::filesystem::path path, int fd);

    std::filesystem::path path_;
    int fd_ = -1;
    std::int64_t bytesWritten_ = 0;
    std::vector<unsigned char> encoded_;
};

} // namespace vellumo
