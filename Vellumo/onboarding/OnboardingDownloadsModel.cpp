/*
 * Runs the model downloads of the introduction's last screen and gives each row the state to draw.
 * The hub, registry_, does the transfers; this model keeps which rows are wanted, a watch for each
 * download it started, the last errors and what is known of the disk. Starting a row puts a watch
 * in tasks_; when the hub no longer downloads its key, checkWatches has the files measured off the
 * main thread and finishRow records the outcome. Those results come back through postToMain, and
 * ids and tokens discard the ones overtaken by a newer start.
 */
#include "onboarding/OnboardingDownloadsModel.h"

#include "Strings.h"
#include "analytics/Analytics.h"
#include "downloads/ModelDownloadSizes.h"
#include "language/ModelDownloads.h"
#include "models/LanguageModelKind.h"
#include "models/ModelSize.h"
#include "models/SystemMemory.h"
#include "settings/Settings.h"

#include <algorithm>

namespace vellumo {

OnboardingDownloadsModel::RegistryDownloadFailure::RegistryDownloadFailure()
    : std::runtime_error(Strings::localized("onboarding.download.failed",
                                            "Shown against a model row whose download ended without finishing."))
{
}

OnboardingDownloadsModel::OnboardingDownloadsModel(ModelDownloads& registry, std::function<bool()> isBusy,
                                                   Dependencies dependencies)
    : registry_(registry),
      isBusy_(std::move(isBusy)),
      dependencies_(std::move(dependencies)),
      alive_(std::make_shared<OnboardingDownloadsModel*>(this))
{
    // The clock is the one dependency filled in here; defaults, physicalMemory and locale fall
    // back where they are used, and postToMain has no fallback, so it must be supplied.
    if (!dependencies_.clock) dependencies_.clock = &Clock::system();
    // The hub tells of every change on the main thread: that is when a watched download may have ended.
    registry_.observe([alive = std::weak_ptr<OnboardingDownloadsModel*>(alive_)] {
        if (auto held = alive.lock()) (*held)->checkWatches();
    });
}

OnboardingDownloadsModel::~OnboardingDownloadsModel()
{
    // Measurements still under way find the model gone.
    alive_.reset();
}

std::string_view OnboardingDownloadsModel::rawValue(Row row)
{
    switch (row) {
    case Row::speech: return "speech";
    case Row::speakers: return "speakers";
    case Row::summaries: return "summaries";
    case Row::search: return "search";
    }
    return "";
}

std::string OnboardingDownloadsModel::title(Row row)
{
    switch (row) {
    case Row::speech:
        return Strings::localized("onboarding.model.speech",
                                  "Name of the speech recognition download on the introduction's last screen.");
    case Row::speakers:
        return Strings::localized("settings.identifySpeakers.title", "Label of the switch that tells voices apart.");
    case Row::summaries:
        return Strings::localized("settings.summaries.title", "Label of the switch that writes meeting summaries.");
    case Row::search:
        return Strings::localized("onboarding.feature.ask.name",
                                  "Name of the fourth feature listed on the second introduction screen.");
    }
    return {};
}

std::string_view OnboardingDownloadsModel::icon(Row row)
{
    switch (row) {
    case Row::speech: return "audioLines";
    case Row::speakers: return "users";
    case Row::summaries: return "alignLeft";
    case Row::search: return "search";
    }
    return "";
}

// The key is worked out anew on each call: speech follows the engine set at that moment and
// summaries the machine's memory, so the speech key can differ before and after a change of
// setting. A running download is therefore followed by the key in its Watch.
ModelKey OnboardingDownloadsModel::modelKey(Row row) const
{
    switch (row) {
    case Row::speech:
        return ModelKey::speech(Settings::transcriptionEngine(dependencies_.defaults ? *dependencies_.defaults
                                                                                     : Settings::defaults()));
    case Row::speakers: return ModelKey::diarizer();
    case Row::summaries:
        return ModelKey::language(LanguageModelKinds::recommended(
            dependencies_.physicalMemory ? dependencies_.physicalMemory() : SystemMemory::physicalMemory()));
    case Row::search: return ModelKey::embedding();
    }
    return ModelKey::embedding();
}

std::int64_t OnboardingDownloadsModel::estimatedBytes(Row row) const { return estimatedDownloadBytes(modelKey(row)); }

std::string OnboardingDownloadsModel::sizeText(std::int64_t bytes) const
{
    return ModelSize::label(bytes, dependencies_.locale.empty() ? Strings::formattingLocale() : dependencies_.locale);
}

bool OnboardingDownloadsModel::inRows(Row row) const
{
    return std::find(rows().begin(), rows().end(), row) != rows().end();
}

bool OnboardingDownloadsModel::isReadyOnDisk(Row row) const
{
    auto found = diskState().find(row);
    return found != diskState().end() && found->second.isReady();
}

bool OnboardingDownloadsModel::isBlocked(Row row) const
{
    return inRows(row) && isBusy_() && !registry_.isDownloading(modelKey(row)) && !isReadyOnDisk(row);
}

// A live download wins over what was last known of the disk, which may date from before it began.
OnboardingDownloadsModel::FileState OnboardingDownloadsModel::fileState(Row row, const std::string& size) const
{
    const ModelKey key = modelKey(row);
    for (const auto& download : registry_.downloads()) {
        if (download.key != key) continue;
        if (download.fraction) return {FileState::Downloading{*download.fraction, size}};
        return {FileState::Checking{}};
    }
    if (registry_.isDownloading(key)) return {FileState::Checking{}};
    if (auto found = diskState().find(row); found != diskState().end()) {
        if (const auto* incomplete = std::get_if<ModelState::Incomplete>(&found->second.value))
            return {FileState::Incomplete{sizeText(incomplete->bytesOnDisk), incomplete->detail}};
        if (const auto* ready = std::get_if<ModelState::Ready>(&found->second.value))
            return {FileState::Ready{sizeText(ready->bytesOnDisk)}};
    }
    return {FileState::NotDownloaded{size}};
}

OnboardingDownloadsModel::RowState OnboardingDownloadsModel::rowState(Row row) const
{
    RowState state;
    state.title = title(row);
    state.icon = std::string(icon(row));
    state.size = sizeText(estimatedBytes(row));
    state.isSizeMeasured = true;
    state.state = fileState(row, state.size);
    // Blocked comes first, so an older error stays hidden until the pipeline is free, though it is
    // still kept.
    if (isBlocked(row)) {
        state.blockedReason = Strings::localized("onboarding.download.blocked",
                                                 "Why a model download button is disabled: the pipeline it competes with is busy.");
    } else if (auto found = errors().find(row); found != errors().end()) {
        state.error = found->second;
    }
    const ModelKey key = modelKey(row);
    // Paused is asked first, so a paused row gets the fraction it reached, 0 if unknown, and no
    // speed or time left.
    if (registry_.isPaused(key)) {
        for (const auto& download : registry_.downloads())
            if (download.key == key) state.paused = download.fraction.value_or(0);
    } else if (registry_.isDownloading(key)) {
        const auto pace = registry_.pace(key);
        state.bytesPerSecond = pace.bytesPerSecond;
        state.secondsLeft = pace.secondsLeft;
    }
    return state;
}

// Sets the wanted rows, lets go of the others, then starts what is needed. Speech and search are
// in whatever the switches say: with speakers off and summaries on, the wanted rows are speech,
// summaries and search.
void OnboardingDownloadsModel::startDownloads(bool speakers, bool summaries)
{
    std::vector<Row> wanted;
    for (Row row : allRows) {
        if (row == Row::speech || row == Row::search || (row == Row::speakers && speakers) ||
            (row == Row::summaries && summaries))
            wanted.push_back(row);
    }
    // Set before the loop below, which asks inRows to tell the dropped rows from the kept ones.
    rows.set(wanted);
    for (Row row : allRows) {
        if (inRows(row)) continue;
        // A dropped row's watch ends without an outcome; the hub cancels the download unless
        // someone else waits for it. What is known of its disk stays.
        const bool wasWatched = tasks_.erase(row) > 0;
        if (wasWatched) registry_.release(modelKey(row));
        setError(row, std::nullopt);
        cancelFollowUp(row);
    }
    // Nothing starts while the pipeline is busy, nor later by itself: each row's button starts it.
    if (isBusy_()) return;
    // Coming to the screen again is the user's retry: a row whose last download failed starts
    // again (the computer may be online now). A paused row is still the hub's.
    for (Row row : rows()) {
        if (registry_.isDownloading(modelKey(row)) || isReadyOnDisk(row)) continue;
        startRow(row);
    }
}

void OnboardingDownloadsModel::download(Row row)
{
    // Resuming is tested before the busy check: a paused row goes on even while the pipeline is
    // busy, unlike a fresh start.
    if (inRows(row) && registry_.isPaused(modelKey(row))) {
        registry_.resume(modelKey(row));
        return;
    }
    if (!inRows(row) || isBusy_() || registry_.isDownloading(modelKey(row)) || isReadyOnDisk(row)) return;
    startRow(row);
}

void OnboardingDownloadsModel::pause(Row row)
{
    // Only a row this screen started; the watch stays and records the outcome once resumed.
    auto watch = tasks_.find(row);
    if (watch == tasks_.end()) return;
    // Uses the key kept at the start, as modelKey could name another speech engine by now.
    registry_.pause(watch->second.key);
}

void OnboardingDownloadsModel::startRow(Row row)
{
    // A measurement still due from an earlier failure would otherwise write an outdated disk state
    // over this attempt.
    cancelFollowUp(row);
    const auto start = dependencies_.clock->now();
    const ModelKey key = modelKey(row);
    registry_.hold(key);
    // Replaces an older watch of the row; the new id makes a measurement begun for the old one
    // give up.
    tasks_.insert_or_assign(row, Watch{++lastWatch_, key, start, false});
    setError(row, std::nullopt);
    Analytics::capture(start, [] { return AnalyticsEvent::OnboardingModelsDownloadStarted{}; });
    // If the hub stopped at once, its notice may have come before the watch existed, so the
    // outcome is looked for here too.
    checkWatches();
}

void OnboardingDownloadsModel::cancelFollowUp(Row row) { followUpTokens_.erase(row); }

void OnboardingDownloadsModel::checkWatches()
{
    for (auto& [row, watch] : tasks_) {
        if (watch.measuring || registry_.isDownloading(watch.key)) continue;
        // The hub may tell of many changes before the measurement returns; the mark keeps them
        // from starting another for the same watch.
        watch.measuring = true;
        measure(watch.key, [row = row, id = watch.id, key = watch.key](OnboardingDownloadsModel& model, ModelState state) {
            auto found = model.tasks_.find(row);
            // Dropped or started again meanwhile: this watch records nothing.
            if (found == model.tasks_.end() || found->second.id != id) return;
            const auto start = found->second.start;
            // What is on disk decides, ahead of any failure the hub remembers. The start time was
            // copied because finishRow erases the watch.
            if (state.isReady()) {
                model.finishRow(row, start, nullptr);
            } else if (const auto reason = model.registry_.failure(key); reason && !reason->empty()) {
                // Why, in the hub's words ("this computer is offline"), never the transfer's own text.
                const std::runtime_error failure(Strings::format(
                    "onboarding.download.failedBecause",
                    "Shown against a model row whose download ended without finishing; the argument is why.", {*reason}));
                model.finishRow(row, start, &failure);
            } else {
                RegistryDownloadFailure failure;
                model.finishRow(row, start, &failure);
            }
        });
    }
}

// Ends the watch and records the outcome; a null error means success. A failure keeps its text for
// the row and has the disk measured once more.
void OnboardingDownloadsModel::finishRow(Row row, SystemTime start, const std::exception* error)
{
    tasks_.erase(row);
    const auto now = dependencies_.clock->now();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
    Analytics::capture(now, [&] {
        return AnalyticsEvent::OnboardingModelsDownloadFinished{
            error ? AnalyticsEvent::Outcome::failed : AnalyticsEvent::Outcome::ok, seconds};
    });
    if (!error) {
        setError(row, std::nullopt);
        // Shown with its estimated size, not a measured one.
        setDiskState(row, ModelState::ready(estimatedBytes(row)));
        return;
    }
    setError(row, std::string(error->what()));
    Analytics::capture(now, [&] {
        const ModelKey key = modelKey(row);
        AnalyticsToken model = AnalyticsToken::literal("diarizer");
        if (row == Row::speech) model = AnalyticsToken::fromText(toString(*key.engineKind()));
        if (row == Row::summaries) model = AnalyticsToken::fromText(toString(*key.languageKind()));
        if (row == Row::search) model = AnalyticsToken::fromText(toString(*key.embeddingKind()));
        auto [domain, code] = AnalyticsFailure::describe(*error);
        return AnalyticsEvent::ModelsDownloadFailed{model, domain, code};
    });
    // Measure what the failed download left, unless a newer start or failure replaces this one.
    const std::uint64_t token = ++lastFollowUpToken_;
    // Example: a first failure stores 1, a second stores 2; when the measurement for 1 returns it
    // finds 2 and is dropped. A new start erases the token, which drops it as well.
    followUpTokens_[row] = token;
    measure(modelKey(row), [row, token](OnboardingDownloadsModel& model, ModelState state) {
        auto found = model.followUpTokens_.find(row);
        if (found == model.followUpTokens_.end() || found->second != token) return;
        model.setDiskState(row, std::move(state));
        model.followUpTokens_.erase(found);
    });
}

// Waits for the hub's answer off the main thread and hands it to then through postToMain, provided
// the model still exists.
void OnboardingDownloadsModel::measure(const ModelKey& key,
                                       std::function<void(OnboardingDownloadsModel&, ModelState)> then)
{
    // A std::future can be moved but not copied; the shared pointer lets the lambda holding it be
    // copied.
    auto pending = std::make_shared<std::future<ModelState>>(registry_.state(key));
    measurements_.start([pending, then = std::move(then), post = dependencies_.postToMain,
                         alive = std::weak_ptr<OnboardingDownloadsModel*>(alive_)](std::stop_token) {
        ModelState state;
        try {
            state = pending->get();
        } catch (...) {
            // A measurement that throws counts as nothing on disk, so a watched download ends as
            // failed and is not left waiting.
            state = ModelState::absent();
        }
        post([alive, then, state = std::move(state)] {
            // The model is looked up here and not on the worker, so it can't vanish between the
            // check and the call as long as it is destroyed on the main thread too.
            if (auto held = alive.lock()) then(**held, state);
        });
    });
}

// No text clears the row's error. The map is copied, changed and set whole, as in setDiskState.
void OnboardingDownloadsModel::setError(Row row, std::optional<std::string> text)
{
    auto next = errors();
    if (text) {
        next[row] = std::move(*text);
    } else {
        next.erase(row);
    }
    errors.set(std::move(next));
}

void OnboardingDownloadsModel::setDiskState(Row row, ModelState state)
{
    auto next = diskState();
    next.insert_or_assign(row, std::move(state));
    diskState.set(std::move(next));
}

} // namespace vellumo
