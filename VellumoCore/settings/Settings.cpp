/*
 * Turns the loosely typed contents of a SettingsStore into typed settings with fallbacks, and
 * writes them back as booleans, numbers or text. Readers check what they find on every call, so a
 * bad stored value is replaced in the answer but left in the store. Model choices fall back in a
 * chain from ask to summary to the general model, with a helper model taking precedence where a
 * language source is wanted. The shared store lives in a mutex-guarded holder that also keeps
 * replaced stores alive.
 */
#include "settings/Settings.h"

#include "foundation/AppPaths.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace vellumo::Settings {

namespace {

// The mutex guards which store is current, not the settings inside it. Since defaults() hands out
// plain references, replaced stores move to retired, which is never emptied here, so those
// references stay valid.
struct DefaultsHolder {
    std::mutex mutex;
    std::shared_ptr<SettingsStore> current;
    std::vector<std::shared_ptr<SettingsStore>> retired;
};

DefaultsHolder& holder()
{
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe.
    static DefaultsHolder instance;
    return instance;
}

std::optional<LanguageModelKind> acceptedModel(const std::string& id, std::uint64_t physicalMemory)
{
    auto kind = languageModelKindFromString(id);
    // The shift turns bytes into whole GiB, rounding down: 17179869184 bytes give 16, but one byte
    // less gives 15, which fails a requirement of 16.
    if (!kind || (physicalMemory >> 30) < requiredMemoryGiB(*kind)) return std::nullopt;
    return kind;
}

// The memory check of a stored model id.
LanguageModelKind checkedModel(const std::optional<std::string>& id, std::uint64_t physicalMemory)
{
    // An absent id, an unknown id and a model too large for the memory all end at the recommended
    // kind.
    if (id)
        if (auto kind = acceptedModel(*id, physicalMemory)) return *kind;
    return LanguageModelKinds::recommended(physicalMemory);
}

std::optional<std::string> nonEmptyText(const SettingsStore& store, const char* key)
{
    auto text = store.string(key);
    // Empty text counts as absent, which lets the model readers go on to the next setting in their
    // chain.
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::optional<std::string> rejected(const std::optional<std::string>& id, std::uint64_t physicalMemory)
{
    // An id that names no known model is returned too, not only one that needs too much memory.
    if (id && !acceptedModel(*id, physicalMemory)) return id;
    return std::nullopt;
}

float rangedFloat(const SettingsStore& store, const char* key, float fallback, Range range)
{
    auto stored = store.number(key);
    // NaN must be caught before the clamp, because it fails both of the clamp's comparisons and
    // would pass through unchanged. A finite 1.2 read with the speaker match threshold range comes
    // out as 0.99.
    if (!stored || !std::isfinite(*stored)) return fallback;
    return static_cast<float>(range.clamp(*stored));
}

void post(const char* name, const SettingsStore& store, const char* field, bool value)
{
    NotificationCenter::shared().post(name, &store, {{field, value}});
}

} // namespace

SettingsStore& defaults()
{
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    // Opening under the lock keeps two first callers from each creating a store on the same file.
    if (!h.current) h.current = std::make_shared<SettingsStore>(AppPaths::configRoot() / "settings.json");
    return *h.current;
}

void replaceDefaults(std::shared_ptr<SettingsStore> store)
{
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    // Before the first use there is nothing to retire, and settings.json is not opened if a store
    // is supplied this early. Passing null makes the next defaults() open the file again.
    if (h.current) h.retired.push_back(std::move(h.current));
    h.current = std::move(store);
}

void registerDefaults(SettingsStore& store)
{
    // Registered values rank below stored ones and are not written to the file. The boolean
    // readers and the engine reader repeat the same values as fallbacks, so they answer alike on a
    // store where this was not called; keep the two in step.
    store.registerDefaults({
        {Key::automaticMeetingDetection, false},
        {Key::transcriptionEnabled, true},
        {Key::transcriptionEngine, std::string(toString(TranscriptionEngineKind::whisperF16))},
        {Key::liveDraftEnabled, true},
        {Key::liveTranscriptOn, false},
        {Key::llmCorrectionEnabled, false},
        {Key::llmCorrectionRequiresPower, false},
        {Key::automaticSummary, false},
        {Key::shareDraftsAfterSummary, true},
        {Key::semanticIndexEnabled, true},
        {Key::languageModel, std::string(toString(LanguageModelKind::gemma4_12b))},
        {Key::diarizeSpeakers, false},
        {Key::mcpServerEnabled, false},
        {Key::analyticsEnabled, true},
    });
}

bool boolean(std::string_view key, const SettingsStore& store, bool fallback)
{
    // A stored value that is no boolean, such as text or the number 2, gives the fallback. It also
    // hides any registered default, since the store picks the value before checking its type.
    return store.boolean(key).value_or(fallback);
}

bool automaticMeetingDetection(const SettingsStore& s) { return boolean(Key::automaticMeetingDetection, s, false); }
bool transcriptionEnabled(const SettingsStore& s) { return boolean(Key::transcriptionEnabled, s, true); }
bool liveDraftEnabled(const SettingsStore& s) { return boolean(Key::liveDraftEnabled, s, true); }
bool liveTranscriptOn(const SettingsStore& s) { return boolean(Key::liveTranscriptOn, s, false); }
bool llmCorrectionEnabled(const SettingsStore& s) { return boolean(Key::llmCorrectionEnabled, s, false); }
bool llmCorrectionRequiresPower(const SettingsStore& s) { return boolean(Key::llmCorrectionRequiresPower, s, false); }
bool automaticSummary(const SettingsStore& s) { return boolean(Key::automaticSummary, s, false); }
bool shareDraftsAfterSummary(const SettingsStore& s) { return boolean(Key::shareDraftsAfterSummary, s, true); }
bool semanticIndexEnabled(const SettingsStore& s) { return boolean(Key::semanticIndexEnabled, s, true); }
// This key has no registered default, so the fallback alone decides when nothing is stored.
bool helperDisconnected(const SettingsStore& s) { return boolean(Key::helperDisconnected, s, false); }
bool diarizeSpeakers(const SettingsStore& s) { return boolean(Key::diarizeSpeakers, s, false); }
bool mcpServerEnabled(const SettingsStore& s) { return boolean(Key::mcpServerEnabled, s, false); }

TranscriptionEngineKind transcriptionEngine(const SettingsStore& store)
{
    if (auto text = store.string(Key::transcriptionEngine))
        if (auto kind = transcriptionEngineKindFromString(*text)) return *kind;
    return TranscriptionEngineKind::whisperF16;
}

std::optional<std::string> unknownTranscriptionEngine(const SettingsStore& store)
{
    auto text = store.string(Key::transcriptionEngine);
    if (text && !transcriptionEngineKindFromString(*text)) return text;
    return std::nullopt;
}

std::optional<std::string> microphoneDeviceUID(const SettingsStore& store)
{
    return nonEmptyText(store, Key::microphoneDeviceUID);
}

LanguageModelKind languageModel(const SettingsStore& store, std::uint64_t memory)
{
    // The registered default goes through the same memory check as a stored choice, so a machine
    // too small for it gets the recommended model.
    return checkedModel(store.string(Key::languageModel), memory);
}

LanguageModelKind summaryLanguageModel(const SettingsStore& store, std::uint64_t memory)
{
    // Only an absent or empty id moves on to the general model. An id that is set but refused
    // gives the recommended kind, even if the general model would have been accepted.
    if (auto id = nonEmptyText(store, Key::summaryLanguageModel)) return checkedModel(id, memory);
    return languageModel(store, memory);
}

LanguageModelKind askLanguageModel(const SettingsStore& store, std::uint64_t memory)
{
    // With neither an ask nor a summary id set, this ends at the general model by way of the
    // summary reader.
    if (auto id = nonEmptyText(store, Key::askLanguageModel)) return checkedModel(id, memory);
    return summaryLanguageModel(store, memory);
}

LanguageSource summaryLanguageSource(const SettingsStore& store, std::uint64_t memory)
{
    if (auto text = store.string(Key::summaryHelperModel))
        if (auto model = HelperModel::parse(*text)) return LanguageSource::helper(std::move(*model));
    return LanguageSource::local(summaryLanguageModel(store, memory));
}

LanguageSource askLanguageSource(const SettingsStore& store, std::uint64_t memory)
{
    if (auto text = store.string(Key::askHelperModel))
        if (auto model = HelperModel::parse(*text)) return LanguageSource::helper(std::move(*model));
    return LanguageSource::local(askLanguageModel(store, memory));
}

std::optional<std::string> rejectedLanguageModelID(const SettingsStore& store, std::uint64_t memory)
{
    return rejected(store.string(Key::languageModel), memory);
}

std::optional<std::string> rejectedSummaryModelID(const SettingsStore& store, std::uint64_t memory)
{
    // This follows the choice made in summaryLanguageModel: when a summary id is set, only that id
    // is judged, so a refused general id is not reported here.
    if (auto id = nonEmptyText(store, Key::summaryLanguageModel)) return rejected(id, memory);
    return rejectedLanguageModelID(store, memory);
}

float debugSpeakerMatchThreshold(const SettingsStore& store)
{
    return rangedFloat(store, Key::debugSpeakerMatchThreshold, defaultSpeakerMatchThreshold, speakerMatchThresholdRange);
}

float debugSpeakerMatchMargin(const SettingsStore& store)
{
    return rangedFloat(store, Key::debugSpeakerMatchMargin, defaultSpeakerMatchMargin, speakerMatchMarginRange);
}

void setAutomaticMeetingDetection(bool enabled, SettingsStore& store)
{
    // The value is stored before the notification goes out, so a listener that reads the store
    // finds the new setting.
    store.set(Key::automaticMeetingDetection, enabled);
    post(Notifications::automaticMeetingDetectionChanged, store, "enabled", enabled);
}

void setLiveTranscriptOn(bool on, SettingsStore& store)
{
    store.set(Key::liveTranscriptOn, on);
    post(Notifications::liveTranscriptChanged, store, "on", on);
}

void setMcpServerEnabled(bool enabled, SettingsStore& store)
{
    store.set(Key::mcpServerEnabled, enabled);
    post(Notifications::mcpServerChanged, store, "enabled", enabled);
}

// The setters from here on post no notification of their own; a change can still be followed by
// key through SettingsStore::observe.
void setTranscriptionEnabled(bool v, SettingsStore& s) { s.set(Key::transcriptionEnabled, v); }
void setLiveDraftEnabled(bool v, SettingsStore& s) { s.set(Key::liveDraftEnabled, v); }
void setLlmCorrectionEnabled(bool v, SettingsStore& s) { s.set(Key::llmCorrectionEnabled, v); }
void setLlmCorrectionRequiresPower(bool v, SettingsStore& s) { s.set(Key::llmCorrectionRequiresPower, v); }
void setAutomaticSummary(bool v, SettingsStore& s) { s.set(Key::automaticSummary, v); }
void setShareDraftsAfterSummary(bool v, SettingsStore& s) { s.set(Key::shareDraftsAfterSummary, v); }
void setSemanticIndexEnabled(bool v, SettingsStore& s) { s.set(Key::semanticIndexEnabled, v); }
void setHelperDisconnected(bool v, SettingsStore& s) { s.set(Key::helperDisconnected, v); }
void setDiarizeSpeakers(bool v, SettingsStore& s) { s.set(Key::diarizeSpeakers, v); }
void setDebugLanguageDetectionEnabled(bool v, SettingsStore& s) { s.set(Key::debugLanguageDetectionEnabled, v); }

void setTranscriptionEngine(TranscriptionEngineKind kind, SettingsStore& s)
{
    s.set(Key::transcriptionEngine, std::string(toString(kind)));
}

// Memory is not checked on writing. The id is stored as chosen and judged at each read, so the
// choice survives a spell on a machine that refuses it.
void setLanguageModel(LanguageModelKind kind, SettingsStore& s) { s.set(Key::languageModel, std::string(toString(kind))); }

void setSummaryLanguageModel(LanguageModelKind kind, SettingsStore& s)
{
    s.set(Key::summaryLanguageModel, std::string(toString(kind)));
}

void setAskLanguageModel(LanguageModelKind kind, SettingsStore& s)
{
    s.set(Key::askLanguageModel, std::string(toString(kind)));
}

void setSummaryHelperModel(const std::optional<HelperModel>& model, SettingsStore& s)
{
    if (model)
        s.set(Key::summaryHelperModel, model->text());
    else
        s.remove(Key::summaryHelperModel);
}

void setAskHelperModel(const std::optional<HelperModel>& model, SettingsStore& s)
{
    if (model)
        s.set(Key::askHelperModel, model->text());
    else
        s.remove(Key::askHelperModel);
}

void setMicrophoneDeviceUID(const std::optional<std::string>& uid, SettingsStore& s)
{
    if (uid && !uid->empty())
        s.set(Key::microphoneDeviceUID, *uid);
    else
        s.remove(Key::microphoneDeviceUID);
}

void setDebugParakeetDecodePath(ParakeetDecodePath path, SettingsStore& s)
{
    s.set(Key::debugParakeetDecodePath, std::string(toString(path)));
}

void setDebugDiarizerClusteringThreshold(double threshold, SettingsStore& s)
{
    // The clamp would let NaN through, so it is replaced first. A threshold of 1.7 is stored as
    // 1.0 and -0.2 as 0.0.
    s.set(Key::debugDiarizerClusteringThreshold, std::isnan(threshold) ? 0.0 : Range{0.0, 1.0}.clamp(threshold));
}

} // namespace vellumo::Settings
