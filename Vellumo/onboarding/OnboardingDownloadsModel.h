#pragma once

#include "foundation/BackgroundWork.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/Observed.h"
#include "models/ModelKey.h"
#include "models/ModelState.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vellumo {

class ModelDownloads;
class SettingsStore;

// The model downloads of the introduction's last screen: up to four rows, each one model.
// The download hub does the downloading; this model holds a row's key, watches the hub
// until it is done with it, and keeps each row's outcome (an error text, the last known
// state on disk) for the row to show. Main thread only; lives as long as the process.
class OnboardingDownloadsModel {
public:
    enum class Row { speech, speakers, summaries, search };
    static constexpr std::array<Row, 4> allRows{Row::speech, Row::speakers, Row::summaries, Row::search};

    // What a row's file control shows.
    struct FileState {
        struct NotDownloaded {
            std::string size;
            bool operator==(const NotDownloaded&) const = default;
        };
        struct Downloading {
            double fraction = 0;
            std::string size;
            bool operator==(const Downloading&) const = default;
        };
        struct Incomplete {
            std::string downloaded;
            std::string missing;
            bool operator==(const Incomplete&) const = default;
        };
        struct Ready {
            std::string size;
            bool operator==(const Ready&) const = default;
        };
        struct Checking {
            bool operator==(const Checking&) const = default;
        };
        std::variant<NotDownloaded, Downloading, Incomplete, Ready, Checking> value;
        bool operator==(const FileState&) const = default;
    };

    struct RowState {
        std::string title;
        std::string icon;
        std::string size;
        bool isSizeMeasured = true;
        FileState state;
        std::optional<std::string> error;
        std::optional<std::string> blockedReason;
        // Paused by the user: what arrived stays on disk for the resume. The fraction reached.
        std::optional<double> paused;
        // While it runs: its rate in bytes a second (against the estimated size) and time left.
        std::optional<double> bytesPerSecond;
        std::optional<std::int64_t> secondsLeft;
        bool operator==(const RowState&) const = default;
    };

    // A download ended and the model is still not ready on disk.
    struct RegistryDownloadFailure : std::runtime_error {
        RegistryDownloadFailure();
    };

    struct Dependencies {
        // The store the speech-engine setting is read from.
        SettingsStore* defaults = nullptr;
        // Bytes of memory, for the recommended language model.
        std::function<std::uint64_t()> physicalMemory;
        std::function<void(std::function<void()>)> postToMain;
        const Clock* clock = nullptr;
        // BCP-47 tag for size texts; the interface's formatting locale when empty.
        std::string locale;
    };

    OnboardingDownloadsModel(ModelDownloads& registry, std::function<bool()> isBusy, Dependencies dependencies);
    ~OnboardingDownloadsModel();
    OnboardingDownloadsModel(const OnboardingDownloadsModel&) = delete;
    OnboardingDownloadsModel& operator=(const OnboardingDownloadsModel&) = delete;

    Observed<std::vector<Row>> rows;
    Observed<std::map<Row, ModelState>> diskState;
    Observed<std::map<Row, std::string>> errors;

    // Fixes the rows from the two opt-ins and starts the missing downloads, unless busy; called
    // each time the screen is entered, so a row that failed before is tried again.
    void startDownloads(bool speakers, bool summaries);
    // A row's download button: starts it, retries it after a failure, or resumes it.
    void download(Row row);
    // A row's pause button: the hub stops the transfer and keeps what arrived; the row's
    // watch waits through the pause, and `download` resumes it from there.
    void pause(Row row);
    RowState rowState(Row row) const;

    ModelKey modelKey(Row row) const;
    std::int64_t estimatedBytes(Row row) const;
    static std::string_view rawValue(Row row);
    static std::string title(Row row);
    static std::string_view icon(Row row);
    // Whether a download of the row is being watched (tests).
    bool isWatching(Row row) const { return tasks_.count(row) > 0; }
    bool hasFollowUp(Row row) const { return followUpTokens_.count(row) > 0; }

private:
    struct Watch {
        std::uint64_t id;
        ModelKey key;
        SystemTime start;
        bool measuring;
    };

    bool isBlocked(Row row) const;
    bool inRows(Row row) const;
    bool isReadyOnDisk(Row row) const;
    FileState fileState(Row row, const std::string& size) const;
    std::string sizeText(std::int64_t bytes) const;
    void startRow(Row row);
    void cancelFollowUp(Row row);
    void checkWatches();
    void finishRow(Row row, SystemTime start, const std::exception* error);
    // Reads the key's state off the main thread and hands it to `then` there, while the model lives.
    void measure(const ModelKey& key, std::function<void(OnboardingDownloadsModel&, ModelState)> then);
    void setError(Row row, std::optional<std::string> text);
    void setDiskState(Row row, ModelState state);

    ModelDownloads& registry_;
    std::function<bool()> isBusy_;
    Dependencies dependencies_;
    std::map<Row, Watch> tasks_;
    std::map<Row, std::uint64_t> followUpTokens_;
    std::uint64_t lastFollowUpToken_ = 0;
    std::uint64_t lastWatch_ = 0;
    std::shared_ptr<OnboardingDownloadsModel*> alive_;
    BackgroundWork measurements_;
};

} // namespace vellumo
