#pragma once

#include "forms/FormsPresentation.h"
#include "models/ModelKey.h"
#include "models/ModelState.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class SettingsStore;

// The settings panes that list the models their switches need.
enum class ModelsPane { transcription, summary };

// The models a pane's current choices need, in the pane's order. Transcription: the speech
// model of the chosen engine while transcription is on, the speaker model while speakers are
// told apart, the live-draft model while the live transcript and its draft can run. Summary:
// the local summary model while summaries are written automatically by this computer, the
// search model while meetings are indexed.
std::vector<ModelKey> paneModels(ModelsPane pane, const SettingsStore& store, std::uint64_t physicalMemory);

// Every model the user's choices need: both panes' and the local Ask model. A download cut
// off by quitting goes on at the next launch only for these.
std::vector<ModelKey> chosenModels(const SettingsStore& store, std::uint64_t physicalMemory);

// What is known of one model's download when its row is drawn.
struct ModelDownloadFacts {
    ModelKey key = ModelKey::diarizer();
    // Listed by the download hub: running, or paused.
    bool listed = false;
    bool paused = false;
    double fraction = 0;
    // The bytes received a second, counted by the download itself; the time left at its pace.
    std::optional<double> bytesPerSecond;
    std::optional<std::int64_t> secondsLeft;
    // The error the last download ended with.
    std::optional<std::string> failure;
    // The files on disk; none while they are being measured.
    std::optional<ModelState> onDisk;
};

// One model row of a pane: the file control's state, the line under it and which of
// Pause and Resume it offers. A failed row offers its download (or finish) button again.
struct ModelDownloadRowLook {
    std::string id;
    std::string title;
    std::string icon;
    ui::ModelFileState file;
    std::string error;     // empty: none
    std::string paceText;  // speed and time left while it runs
    std::string pausedText;
    bool canPause = false;
    bool isPaused = false;
    bool operator==(const ModelDownloadRowLook&) const = default;
};
ModelDownloadRowLook modelDownloadRowLook(const ModelDownloadFacts& facts, const std::string& locale);

// What the panes know of their models between readings: what was last measured of each
// model's files, which are being measured, and which the download hub listed at the last look.
// A model the hub lists is shown as the hub tells it; one it stopped listing (finished, failed
// or cancelled) is measured again, since what is on disk now decides its row.
class ModelRowsFollower {
public:
    using Facts = std::function<ModelDownloadFacts(const ModelKey&)>;
    struct Reading {
        std::vector<ModelDownloadFacts> rows; // by pane, in the pane's order
        std::vector<ModelKey> toMeasure;      // their files are not known and not being measured
    };
    // The rows of `pane` now; models whose files must be measured are marked as being measured.
    Reading read(ModelsPane pane, const SettingsStore& store, std::uint64_t physicalMemory, const Facts& facts);
    // A measurement came back.
    void measured(const ModelKey& key, ModelState state);
    // Whether a pane showed the model at the last reading of it.
    std::optional<ModelKey> shown(const std::string& id) const;

private:
    std::map<std::string, ModelState> onDisk_;
    std::set<std::string> measuring_;
    std::set<std::string> listed_;
    std::map<ModelsPane, std::vector<ModelKey>> shown_;
};

} // namespace vellumo
