#pragma once

#include "models/HelperModel.h"
#include "models/LanguageModelKind.h"
#include "models/LanguageSource.h"
#include "settings/SettingsStore.h"
#include "models/ParakeetDecodePath.h"
#include "models/TranscriptionEngineKind.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The one place that names the settings keys, registers their defaults, reads each
// with a typed fallback, writes each, and announces the three changes running services
// react to at once. Every reader and writer takes the store explicitly; the application
// passes Settings::defaults(). No reader or writer fails.
namespace vellumo::Settings {

namespace Key {
inline constexpr const char* automaticMeetingDetection = "automaticMeetingDetection";
inline constexpr const char* transcriptionEnabled = "transcriptionEnabled";
inline constexpr const char* transcriptionEngine = "transcriptionEngine";
inline constexpr const char* liveDraftEnabled = "liveDraftEnabled";
inline constexpr const char* liveTranscriptOn = "liveTranscriptOn";
inline constexpr const char* llmCorrectionEnabled = "llmCorrectionEnabled";
inline constexpr const char* llmCorrectionRequiresPower = "llmCorrectionRequiresPower";
inline constexpr const char* automaticSummary = "automaticSummary";
inline constexpr const char* shareDraftsAfterSummary = "shareDraftsAfterSummary";
inline constexpr const char* semanticIndexEnabled = "semanticIndexEnabled";
inline constexpr const char* languageModel = "languageModel";
inline constexpr const char* summaryLanguageModel = "summaryLanguageModel";
inline constexpr const char* askLanguageModel = "askLanguageModel";
inline constexpr const char* summaryHelperModel = "summaryHelperModel";
inline constexpr const char* askHelperModel = "askHelperModel";
inline constexpr const char* helperPort = "helperPort";
inline constexpr const char* helperDisconnected = "helperDisconnected";
inline constexpr const char* diarizeSpeakers = "diarizeSpeakers";
inline constexpr const char* mcpServerEnabled = "mcpServerEnabled";
inline constexpr const char* analyticsEnabled = "analyticsEnabled";
inline constexpr const char* microphoneDeviceUID = "microphoneDeviceUID";
inline constexpr const char* debugLanguageDetectionEnabled = "debugLanguageDetectionEnabled";
inline constexpr const char* debugParakeetDecodePath = "debugParakeetDecodePath";
inline constexpr const char* debugDiarizerClusteringThreshold = "debugDiarizerClusteringThreshold";
inline constexpr const char* debugSpeakerMatchThreshold = "debugSpeakerMatchThreshold";
inline constexpr const char* debugSpeakerMatchMargin = "debugSpeakerMatchMargin";
} // namespace Key

// Posted on NotificationCenter::shared() with the written store as the object.
namespace Notifications {
inline constexpr const char* automaticMeetingDetectionChanged = "VellumoAutomaticMeetingDetectionSettingChanged";
inline constexpr const char* liveTranscriptChanged = "VellumoLiveTranscriptSettingChanged";
inline constexpr const char* mcpServerChanged = "VellumoMCPServerSettingChanged";
} // namespace Notifications

struct Range {
    double lower, upper; // both included
    double clamp(double value) const { return value < lower ? lower : (value > upper ? upper : value); }
};

inline constexpr double defaultDiarizerClusteringThreshold = 0.8;
inline constexpr Range diarizerClusteringThresholdRange{0.5, 0.95};
inline constexpr float defaultSpeakerMatchThreshold = 0.88f;
inline constexpr Range speakerMatchThresholdRange{0.5, 0.99};
inline constexpr float defaultSpeakerMatchMargin = 0.05f;
// A lead above half the cosine range would refuse every match.
inline constexpr Range speakerMatchMarginRange{0.0, 0.5};

// The store every component shares: "settings.json" in the configuration folder,
// opened on first use, unless replaceDefaults gave another.
SettingsStore& defaults();
// Makes every later defaults() return store. The previous store stays alive, since
// callers may still hold it.
void replaceDefaults(std::shared_ptr<SettingsStore> store);

// Registers the 14 launch defaults in the store's registration domain.
void registerDefaults(SettingsStore& store);

// The key's boolean (the numbers 0 and 1 count), else fallback.
bool boolean(std::string_view key, const SettingsStore& store, bool fallback);

bool automaticMeetingDetection(const SettingsStore& store);
bool transcriptionEnabled(const SettingsStore& store);
bool liveDraftEnabled(const SettingsStore& store);
bool liveTranscriptOn(const SettingsStore& store);
bool llmCorrectionEnabled(const SettingsStore& store);
bool llmCorrectionRequiresPower(const SettingsStore& store);
bool automaticSummary(const SettingsStore& store);
bool shareDraftsAfterSummary(const SettingsStore& store);
bool semanticIndexEnabled(const SettingsStore& store);
bool helperDisconnected(const SettingsStore& store);
bool diarizeSpeakers(const SettingsStore& store);
bool mcpServerEnabled(const SettingsStore& store);

// whisper-cpp-f16 when absent or unrecognised.
TranscriptionEngineKind transcriptionEngine(const SettingsStore& store);
// The stored engine text when it names no engine.
std::optional<std::string> unknownTranscriptionEngine(const SettingsStore& store);
// None when absent or empty (the system default input).
std::optional<std::string> microphoneDeviceUID(const SettingsStore& store);

// Model choices honour the memory each model needs (physicalMemory in bytes, from
// SystemMemory::physicalMemory): a refused or unknown id gives the recommended kind.
LanguageModelKind languageModel(const SettingsStore& store, std::uint64_t physicalMemory);
LanguageModelKind summaryLanguageModel(const SettingsStore& store, std::uint64_t physicalMemory);
LanguageModelKind askLanguageModel(const SettingsStore& store, std::uint64_t physicalMemory);
LanguageSource summaryLanguageSource(const SettingsStore& store, std::uint64_t physicalMemory);
LanguageSource askLanguageSource(const SettingsStore& store, std::uint64_t physicalMemory);
// The stored id when the memory check refuses it, to explain why another model runs.
std::optional<std::string> rejectedLanguageModelID(const SettingsStore& store, std::uint64_t physicalMemory);
std::optional<std::string> rejectedSummaryModelID(const SettingsStore& store, std::uint64_t physicalMemory);

// Clamped to their ranges; absent, non-numeric or non-finite values give the defaults.
float debugSpeakerMatchThreshold(const SettingsStore& store);
float debugSpeakerMatchMargin(const SettingsStore& store);
// The names voice matching uses for the same readers.
inline float speakerMatchThreshold(const SettingsStore& store) { return debugSpeakerMatchThreshold(store); }
inline float speakerMatchMargin(const SettingsStore& store) { return debugSpeakerMatchMargin(store); }

// These three post their change notification after storing, on every call.
void setAutomaticMeetingDetection(bool enabled, SettingsStore& store);
void setLiveTranscriptOn(bool on, SettingsStore& store);
void setMcpServerEnabled(bool enabled, SettingsStore& store);

void setTranscriptionEnabled(bool enabled, SettingsStore& store);
void setLiveDraftEnabled(bool enabled, SettingsStore& store);
void setLlmCorrectionEnabled(bool enabled, SettingsStore& store);
void setLlmCorrectionRequiresPower(bool enabled, SettingsStore& store);
void setAutomaticSummary(bool enabled, SettingsStore& store);
void setShareDraftsAfterSummary(bool enabled, SettingsStore& store);
void setSemanticIndexEnabled(bool enabled, SettingsStore& store);
void setHelperDisconnected(bool disconnected, SettingsStore& store);
void setDiarizeSpeakers(bool enabled, SettingsStore& store);
void setDebugLanguageDetectionEnabled(bool enabled, SettingsStore& store);

void setTranscriptionEngine(TranscriptionEngineKind kind, SettingsStore& store);
void setLanguageModel(LanguageModelKind kind, SettingsStore& store);
void setSummaryLanguageModel(LanguageModelKind kind, SettingsStore& store);
void setAskLanguageModel(LanguageModelKind kind, SettingsStore& store);
// "provider/model"; none removes the key.
void setSummaryHelperModel(const std::optional<HelperModel>& model, SettingsStore& store);
void setAskHelperModel(const std::optional<HelperModel>& model, SettingsStore& store);
// Absent or empty removes the key.
void setMicrophoneDeviceUID(const std::optional<std::string>& uid, SettingsStore& store);
void setDebugParakeetDecodePath(ParakeetDecodePath path, SettingsStore& store);
// Limited to 0…1 (a value that is not a number stores 0).
void setDebugDiarizerClusteringThreshold(double threshold, SettingsStore& store);

} // namespace vellumo::Settings
