/*
 * Works out which models the user's settings call for and how each one's download row looks.
 * ModelRowsFollower takes a pane's model list, asks the caller for the facts of each model and
 * adds the disk state it remembers; modelDownloadRowLook then turns one set of facts into texts
 * and button flags. The follower does not measure files itself: read hands out the keys to
 * measure, and the caller brings each result back through measured, so that a later read can show
 * it.
 */
#include "settings/ModelDownloadRows.h"

#include "Strings.h"
#include "downloads/DownloadPace.h"
#include "downloads/ModelDownloadSizes.h"
#include "models/LanguageSource.h"
#include "models/ModelSize.h"
#include "settings/Settings.h"
#include "settings/SettingsPresentation.h"

#include <algorithm>

namespace vellumo {

namespace {

std::string_view iconOf(const ModelKey& key)
{
    switch (key.which()) {
    case ModelKey::Case::speech: return "audioLines";
    case ModelKey::Case::diarizer: return "users";
    case ModelKey::Case::liveDraft: return "pencilLine";
    case ModelKey::Case::language: return "alignLeft";
    case ModelKey::Case::embedding: return "search";
    }
    // Reached only by a value outside the listed cases; leaving default out lets the compiler warn
    // when a new case has no icon.
    return "box";
}

} // namespace

std::vector<ModelKey> paneModels(ModelsPane pane, const SettingsStore& store, std::uint64_t physicalMemory)
{
    std::vector<ModelKey> keys;
    if (pane == ModelsPane::transcription) {
        // Transcription off empties the whole pane, even when the speaker or draft switches are
        // still on.
        if (!Settings::transcriptionEnabled(store)) return keys;
        keys.push_back(ModelKey::speech(Settings::transcriptionEngine(store)));
        if (Settings::diarizeSpeakers(store)) keys.push_back(ModelKey::diarizer());
        // The draft runs beside the live transcript, which only a whisper engine gives.
        if (Settings::liveTranscriptOn(store) && Settings::liveDraftEnabled(store) && engineSupportsLive(store))
            keys.push_back(ModelKey::liveDraft());
        return keys;
    }
    if (Settings::automaticSummary(store)) {
        const auto source = Settings::summaryLanguageSource(store, physicalMemory);
        // localKind is null when the source has no local model, and then the summary adds no row
        // although summaries are on.
        if (const auto* kind = source.localKind()) keys.push_back(ModelKey::language(*kind));
    }
    if (Settings::semanticIndexEnabled(store)) keys.push_back(ModelKey::embedding());
    return keys;
}

std::vector<ModelKey> chosenModels(const SettingsStore& store, std::uint64_t physicalMemory)
{
    auto keys = paneModels(ModelsPane::transcription, store, physicalMemory);
    for (const auto& key : paneModels(ModelsPane::summary, store, physicalMemory)) keys.push_back(key);
    const auto ask = Settings::askLanguageSource(store, physicalMemory);
    if (const auto* kind = ask.localKind()) {
        const auto key = ModelKey::language(*kind);
        // Summary and Ask may use the same local model; it is then listed once, at its place in
        // the summary pane.
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    return keys;
}

ModelDownloadRowLook modelDownloadRowLook(const ModelDownloadFacts& facts, const std::string& locale)
{
    ModelDownloadRowLook look;
    look.id = facts.key.id();
    look.title = facts.key.title();
    look.icon = std::string(iconOf(facts.key));
    const std::int64_t estimate = estimatedDownloadBytes(facts.key);
    const std::string size = ModelSize::label(estimate, locale);

    // A listed download hides both the disk state and any earlier failure: the function returns
    // before either is looked at.
    if (facts.listed) {
        const double fraction = std::clamp(facts.fraction, 0.0, 1.0);
        look.file = ui::ModelFileState::downloading(fraction, size);
        if (facts.paused) {
            look.isPaused = true;
            // Bytes received are derived from the estimated size, not counted: a fraction of 0.25
            // of an estimated 2,000,000,000 gives 500,000,000.
            look.pausedText = downloadPausedText(static_cast<std::int64_t>(fraction * static_cast<double>(estimate)), locale);
        } else {
            look.canPause = true;
            look.paceText = downloadPaceText(facts.bytesPerSecond, facts.secondsLeft, locale);
        }
        return look;
    }
    // No disk state means not measured yet, which must not be shown as not downloaded.
    if (!facts.onDisk) {
        look.file = ui::ModelFileState::checking();
    } else if (const auto* incomplete = std::get_if<ModelState::Incomplete>(&facts.onDisk->value)) {
        look.file = ui::ModelFileState::incomplete(ModelSize::label(incomplete->bytesOnDisk, locale),
                                                   incomplete->detail.empty() ? std::nullopt : std::optional(incomplete->detail));
    } else if (const auto* ready = std::get_if<ModelState::Ready>(&facts.onDisk->value)) {
        look.file = ui::ModelFileState::ready(ModelSize::label(ready->bytesOnDisk, locale));
    } else {
        look.file = ui::ModelFileState::notDownloaded(size, std::nullopt);
    }
    // A model that is ready now has nothing left to report of an older failure.
    if (facts.failure && look.file.kind != ui::ModelFileState::Kind::ready) {
        // An empty failure string still means the download failed, only without a known reason; no
        // failure at all is nullopt.
        look.error = facts.failure->empty()
                         ? Strings::localized("modelDownload.failedWithoutReason",
                                              "Shown under a model whose download ended without finishing, when no reason is known.")
                         : Strings::format("modelDownload.failed",
                                           "Shown under a model whose download ended without finishing; the argument is the reason.",
                                           {*facts.failure});
    }
    return look;
}

ModelRowsFollower::Reading ModelRowsFollower::read(ModelsPane pane, const SettingsStore& store, std::uint64_t physicalMemory,
                                                   const Facts& facts)
{
    Reading reading;
    auto& shown = shown_[pane];
    // Replaces the pane's whole list, so a model whose switch was turned off is no longer found by
    // shown.
    shown = paneModels(pane, store, physicalMemory);
    for (const auto& key : shown) {
        auto now = facts(key);
        const std::string id = key.id();
        if (now.listed) {
            listed_.insert(id);
        } else if (listed_.erase(id) > 0) {
            // It just ended, well or not: what is on disk now decides the row.
            onDisk_.erase(id);
        }
        // A remembered measurement overrides whatever disk state the facts callback supplied.
        if (auto found = onDisk_.find(id); found != onDisk_.end()) now.onDisk = found->second;
        // The insert comes last so that only a key really handed out is marked. While the mark
        // stands, later readings leave the key out of toMeasure, so the caller must answer each
        // one with measured; otherwise it is not requested again.
        if (!now.listed && !now.onDisk && measuring_.insert(id).second) reading.toMeasure.push_back(key);
        reading.rows.push_back(std::move(now));
    }
    return reading;
}

void ModelRowsFollower::measured(const ModelKey& key, ModelState state)
{
    // Removing the mark lets the model be requested again once its remembered state is dropped
    // after a later download.
    measuring_.erase(key.id());
    onDisk_.insert_or_assign(key.id(), std::move(state));
}

std::optional<ModelKey> ModelRowsFollower::shown(const std::string& id) const
{
    // Searches the lists of the latest reading of each pane; a pane not read yet contributes
    // nothing. The key is returned by value, so it outlives the next read.
    for (const auto& [pane, keys] : shown_)
        for (const auto& key : keys)
            if (key.id() == id) return key;
    return std::nullopt;
}

} // namespace vellumo
