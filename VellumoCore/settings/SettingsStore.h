#pragma once

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/NotificationCenter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellumo {

using SettingsData = std::vector<std::uint8_t>;
// A stored value: boolean, integer, number, text, data or date.
using SettingsValue = std::variant<bool, long long, double, std::string, SettingsData, SystemTime>;

// The per-user key-value store behind the settings. Registered defaults live only in
// memory (registered again at each launch) and show wherever the user has set nothing;
// user values persist in one JSON file, rewritten atomically after every change.
// Every operation is safe from any thread, and no reader fails: what cannot be read
// counts as absent.
//
// A settings file that is not valid JSON is moved aside ("settings.json.corrupt-<time>")
// and the store starts from the defaults; a file that cannot be read at all is left
// untouched and this run's changes stay in memory. Both are logged.
class SettingsStore {
public:
    // Reads the user values from file (created on the first change).
    explicit SettingsStore(std::filesystem::path file, const Clock& clock = Clock::system());
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // False when the file could not be read and is kept as it is.
    bool persists() const;

    // What the load found wrong with the file, so that the user can be told once and the log
    // has it even when the store was made before the log's targets: where the damaged file
    // was kept (none when it could not be moved aside, or could not be read at all and stays
    // where it is), and the line that was logged.
    struct Damage {
        std::optional<std::filesystem::path> keptAs;
        std::string logLine;
        bool operator==(const Damage&) const = default;
    };
    std::optional<Damage> damage() const;

    // Adds to the registration domain (a key registered again takes the new value).
    void registerDefaults(const std::vector<std::pair<std::string, SettingsValue>>& defaults);

    // The user's value, else the registered one.
    std::optional<SettingsValue> value(std::string_view key) const;
    std::optional<SettingsValue> userValue(std::string_view key) const;
    std::optional<SettingsValue> registeredValue(std::string_view key) const;

    // Typed views of value(); nullopt when absent or of another type.
    std::optional<bool> boolean(std::string_view key) const;     // a boolean, or the number 0 or 1
    std::optional<double> number(std::string_view key) const;    // an integer or a number
    std::optional<long long> integer(std::string_view key) const; // an integer, or an integral number
    std::optional<std::string> string(std::string_view key) const;
    std::optional<SettingsData> data(std::string_view key) const;
    std::optional<SystemTime> date(std::string_view key) const;

    // Store or remove a user value, persist, then tell the key's observers.
    void set(std::string_view key, SettingsValue value);
    void remove(std::string_view key);

    // Calls handler(key) synchronously on the writer's thread after every set or
    // remove of key, once the value is stored.
    [[nodiscard]] ObservationToken observe(std::string key, std::function<void(const std::string& key)> handler);

private:
    void load();
    void persist(const std::map<std::string, SettingsValue, std::less<>>& values);

    std::filesystem::path file_;
    const Clock& clock_;
    mutable std::shared_mutex stateMutex_;
    std::map<std::string, SettingsValue, std::less<>> user_;
    std::map<std::string, SettingsValue, std::less<>> registered_;
    // Values in the file this store cannot decode (another version's, or hand-edited),
    // as compact JSON text: written back untouched until their key is set or removed.
    std::map<std::string, std::string, std::less<>> undecoded_;
    bool persists_ = true;
    std::optional<Damage> damage_;
    std::mutex writeMutex_; // orders file writes so the newest state lands last
    NotificationCenter changes_;
};

} // namespace vellumo
