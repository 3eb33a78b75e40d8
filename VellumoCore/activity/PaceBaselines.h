#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

class SettingsStore;

// The recent durations of each kind of job on this computer, kept in the
// settings store under "pace.baselines". Keys are a kind word, "|" and the
// model's identifier ("transcription|whisper-cpp").
struct PaceBaselines {
    static constexpr const char* settingsKey = "pace.baselines";
    static constexpr std::size_t maxSamples = 10;

    // Oldest first, at most ten per key.
    std::map<std::string, std::vector<double>> samples;

    static std::string key(std::string_view kind, std::string_view model);

    // Keeps only finite, positive values and the last ten per key.
    void record(double value, const std::string& key);
    // The median of at least three samples.
    std::optional<double> baseline(const std::string& key) const;

    // The stored document {"samples": {key: [numbers]}}; nothing when it is not one.
    static std::optional<PaceBaselines> decode(std::string_view json);
    std::string encode() const;

    // From the data under "pace.baselines"; empty baselines when absent or damaged.
    static PaceBaselines load(const SettingsStore& store);
    // Stores the encoded document as data under "pace.baselines".
    void save(SettingsStore& store) const;

    bool operator==(const PaceBaselines&) const = default;
};

} // namespace vellumo
