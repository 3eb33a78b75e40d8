/*
 * Models product events as a closed variant of small structs and links each text-backed
 * enumeration to its wire strings through a table. An event is built from one of the case structs;
 * its name comes from the variant's index, and `body` gives the name and properties to send. The
 * links are positional: `Name` must follow the order of `Case`, and each string table the order of
 * its enumeration. An insertion or reordering on one side therefore has to be repeated on the
 * other.
 */
#pragma once

#include "analytics/AnalyticsProperty.h"
#include "analytics/MeetingRef.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace vellumo {

// A scoped enumeration declared without a base has int as its underlying type, so this declaration
// is enough for ErrorOccurred to hold a stage by value without including the header that lists the
// stages.
enum class PipelineStage;

// The raw values of the text-backed enumerations below, in declaration order.
template <typename E>
struct AnalyticsEnumNames;

// Looks the text up by position, so enumerators must start at 0 and have no gaps. StopReason::cap
// is 3 and gives "cap", the fourth string of its table. The index is not checked, so the value
// must be a declared enumerator. The view refers to a string literal and stays valid for the whole
// run.
template <typename E>
std::string_view analyticsRawValue(E value)
{
    return AnalyticsEnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The inverse of analyticsRawValue: a linear search whose match position becomes the enumerator.
// Comparison is exact and case-sensitive, so "opened_settings" is found at index 2 and gives
// openedSettings, while "openedSettings" gives no value.
template <typename E>
std::optional<E> analyticsEnumFromRawValue(std::string_view text)
{
    const auto& names = AnalyticsEnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// The sanitised raw value of an enumeration value as a token.
template <typename E>
AnalyticsToken analyticsTokenFromRawValue(E value)
{
    // Sanitising keeps letters, digits and underscores but cuts at 32 characters. The longest
    // string in the tables below, "background_work_requires_power", has 30 and passes whole; a
    // longer one would lose its end and no longer convert back.
    return AnalyticsToken::fromText(analyticsRawValue(value));
}

// The wire form of an event: its name and exact properties.
struct AnalyticsEventBody {
    std::string name;
    // A map keyed by property name, so a key occurs once and comparing two bodies does not depend
    // on the order in which properties were added.
    AnalyticsProperties properties;
    bool operator==(const AnalyticsEventBody&) const = default;
};

// Every product event the system can report. Events carry no free text.
struct AnalyticsEvent {
    enum class Permission { microphone, screen, notifications };
    // The wire text need not match the enumerator's spelling: openedSettings is sent as
    // "opened_settings". Renaming an enumerator leaves the wire unchanged; editing its table entry
    // changes it.
    enum class PermissionResult { granted, denied, openedSettings };
    enum class Outcome { ok, failed, cancelled };
    enum class RecordingOrigin { manual, autoDetected };
    enum class StopReason { manual, meetingEnded, sleep, cap, shutdown, detectionOff };
    enum class AskOutcome { answered, failed, nothingMatched };
    // `automatic` goes out as "auto", so the wire text cannot be derived from the enumerator name.
    enum class SummaryOrigin { automatic, manualRetry };
    enum class SummaryEditSection { prose, decisions, topics, actions, questions, all };
    enum class SummaryEditKind { text, owner, remove, add, restore };
    enum class DraftKindToken { email, minutes };
    enum class DraftDestination { mail, plain, slack, teams, markdown };
    enum class EditPane { summary, timeline };
    // The multi-word strings for these cases are camel case on the wire ("speakerEverywhere",
    // "restoreLine"), unlike the underscored ones of the other enumerations.
    enum class TranscriptEditKind { text, speaker, speakerEverywhere, restoreLine, restoreAll };
    enum class VoiceBinding { triage, merge, move };
    enum class ExportFormat { markdown, text, srt, vtt, audio };
    // Identifies which setting changed; SettingsChanged carries this key alone and not the new
    // value.
    enum class SettingKey {
        automaticDetection, transcriptionEnabled, speakerIdentification, review, automaticSummary,
        semanticIndex, backgroundWorkRequiresPower, microphone, shareDrafts
    };
    enum class Pane { meetings, people, groups, settings };

    // The wire names, one per case, in the order of the cases below.
    enum class Name {
        // Each position is the index of the matching alternative in `Case`: appLaunched is 0,
        // recordingStopped 7 and modelsDownloadFailed 32. A new event needs an entry at the same
        // position in both lists.
        appLaunched, onboardingStarted, onboardingPermissionResult, onboardingModelsDownloadStarted,
        onboardingModelsDownloadFinished, onboardingCompleted, recordingStarted, recordingStopped,
        transcriptionFinished, activationFirstTranscript, summaryFinished, analyticsDisabled,
        askQuestionAsked, askAnswerLanded, summaryRequested, transcriptReviewed, summaryEdited,
        draftGenerated, draftFailed, draftCopied, draftEdited, editModeEntered, transcriptEdited,
        peopleVoiceBound, meetingFiled, meetingDeleted, exportPerformed, mcpToggled, settingsChanged,
        paneViewed, errorOccurred, permissionDeniedAtUse, modelsDownloadFailed
    };
    static std::string_view wireName(Name name);
    // The result is optional because the text may name no known event, so callers must handle the
    // empty case.
    static std::optional<Name> nameFromWire(std::string_view text);
    // A span owns nothing, so the array behind it has to outlive every caller that keeps the
    // result.
    static std::span<const Name> allNames();

    struct AppLaunched { bool isFirstLaunch; std::int64_t daysSinceInstall; bool operator==(const AppLaunched&) const = default; };
    // A case without properties still needs its own type, because the type selects the variant
    // alternative and with it the event's name. Two values of such a type compare equal.
    struct OnboardingStarted { bool operator==(const OnboardingStarted&) const = default; };
    struct OnboardingPermissionResult { Permission permission; PermissionResult result; bool operator==(const OnboardingPermissionResult&) const = default; };
    struct OnboardingModelsDownloadStarted { bool operator==(const OnboardingModelsDownloadStarted&) const = default; };
    struct OnboardingModelsDownloadFinished { Outcome outcome; std::int64_t seconds; bool operator==(const OnboardingModelsDownloadFinished&) const = default; };
    struct OnboardingCompleted { std::int64_t secondsTaken; bool skipped; bool operator==(const OnboardingCompleted&) const = default; };
    struct RecordingStarted { RecordingOrigin origin; MeetingRef meetingRef; bool operator==(const RecordingStarted&) const = default; };
    struct RecordingStopped { StopReason reason; std::int64_t seconds; MeetingRef meetingRef; bool operator==(const RecordingStopped&) const = default; };
    struct TranscriptionFinished {
        // Engine and similar texts are held as AnalyticsToken rather than std::string, so
        // arbitrary text has to pass through `fromText` or be marked explicitly with `literal`
        // before it can enter an event.
        Outcome outcome; AnalyticsToken engine; std::int64_t seconds; std::int64_t audioSeconds; bool languageHinted; MeetingRef meetingRef;
        bool operator==(const TranscriptionFinished&) const = default;
    };
    struct ActivationFirstTranscript { std::int64_t hoursSinceInstall; bool operator==(const ActivationFirstTranscript&) const = default; };
    struct SummaryFinished { Outcome outcome; AnalyticsToken model; std::int64_t seconds; MeetingRef meetingRef; bool operator==(const SummaryFinished&) const = default; };
    struct AnalyticsDisabled { bool operator==(const AnalyticsDisabled&) const = default; };
    struct AskQuestionAsked { std::int64_t turnIndex; std::int64_t sessionsTotal; bool operator==(const AskQuestionAsked&) const = default; };
    struct AskAnswerLanded { AskOutcome outcome; std::int64_t seconds; bool operator==(const AskAnswerLanded&) const = default; };
    struct SummaryRequested { SummaryOrigin origin; bool operator==(const SummaryRequested&) const = default; };
    struct TranscriptReviewed { std::int64_t edits; bool operator==(const TranscriptReviewed&) const = default; };
    struct SummaryEdited { SummaryEditSection section; SummaryEditKind kind; bool operator==(const SummaryEdited&) const = default; };
    struct DraftGenerated { DraftKindToken kind; AnalyticsToken model; bool operator==(const DraftGenerated&) const = default; };
    struct DraftFailed { DraftKindToken kind; bool operator==(const DraftFailed&) const = default; };
    struct DraftCopied { DraftKindToken kind; DraftDestination destination; bool operator==(const DraftCopied&) const = default; };
    struct DraftEdited { DraftKindToken kind; bool operator==(const DraftEdited&) const = default; };
    struct EditModeEntered { EditPane pane; bool operator==(const EditModeEntered&) const = default; };
    struct TranscriptEdited { TranscriptEditKind kind; bool operator==(const TranscriptEdited&) const = default; };
    struct PeopleVoiceBound { VoiceBinding via; bool operator==(const PeopleVoiceBound&) const = default; };
    struct MeetingFiled { std::int64_t groupCount; bool operator==(const MeetingFiled&) const = default; };
    struct MeetingDeleted { bool operator==(const MeetingDeleted&) const = default; };
    struct ExportPerformed { ExportFormat format; bool operator==(const ExportPerformed&) const = default; };
    struct McpToggled { bool enabled; bool operator==(const McpToggled&) const = default; };
    struct SettingsChanged { SettingKey key; bool operator==(const SettingsChanged&) const = default; };
    struct PaneViewed { Pane pane; bool operator==(const PaneViewed&) const = default; };
    struct ErrorOccurred {
        // nsDomain and nsCode take the two halves of the pair that AnalyticsFailure::describe
        // returns; ModelsDownloadFailed has the same two fields.
        PipelineStage stage; AnalyticsToken reason; AnalyticsToken nsDomain; std::int64_t nsCode; bool isFatal;
        bool operator==(const ErrorOccurred&) const = default;
    };
    struct PermissionDeniedAtUse { Permission permission; bool operator==(const PermissionDeniedAtUse&) const = default; };
    struct ModelsDownloadFailed { AnalyticsToken model; AnalyticsToken nsDomain; std::int64_t nsCode; bool operator==(const ModelsDownloadFailed&) const = default; };

    // Alternatives in the order of `Name`.
    using Case = std::variant<
        AppLaunched, OnboardingStarted, OnboardingPermissionResult, OnboardingModelsDownloadStarted,
        OnboardingModelsDownloadFinished, OnboardingCompleted, RecordingStarted, RecordingStopped,
        TranscriptionFinished, ActivationFirstTranscript, SummaryFinished, AnalyticsDisabled,
        AskQuestionAsked, AskAnswerLanded, SummaryRequested, TranscriptReviewed, SummaryEdited,
        DraftGenerated, DraftFailed, DraftCopied, DraftEdited, EditModeEntered, TranscriptEdited,
        PeopleVoiceBound, MeetingFiled, MeetingDeleted, ExportPerformed, McpToggled, SettingsChanged,
        PaneViewed, ErrorOccurred, PermissionDeniedAtUse, ModelsDownloadFailed>;

    // The event's whole state: the active alternative gives both its name and its properties, so
    // the two cannot disagree as long as the orders match.
    Case value;

    // Implicit on purpose of use: a case struct can be passed wherever an event is expected. The
    // constraint excludes AnalyticsEvent itself; without it, copying a non-const event would
    // prefer this template to the copy constructor and try to build the variant from an event. A
    // type that fits no alternative still passes overload resolution and fails in the initialiser.
    template <typename C, typename = std::enable_if_t<!std::is_same_v<std::decay_t<C>, AnalyticsEvent>>>
    AnalyticsEvent(C&& c) : value(std::forward<C>(c)) {}

    // Costs only a cast, because the index and the enumerator share their numbering: a
    // RecordingStopped value has index 7, which is Name::recordingStopped.
    Name name() const { return static_cast<Name>(value.index()); }
    // Variant comparison looks at the alternative first and then at its fields, so DraftFailed and
    // DraftEdited with the same kind are still different events.
    bool operator==(const AnalyticsEvent&) const = default;

    // The wire form: the name and exactly the event's properties.
    static AnalyticsEventBody body(const AnalyticsEvent& event);
};

// The domain and code of an error for the "ns_domain" and "ns_code" properties.
struct AnalyticsFailure {
    // The domain is already a token, so both halves of the pair can go into an event without
    // further conversion.
    static std::pair<AnalyticsToken, std::int64_t> describe(const std::error_code& error);
    // A system error gives its code; any other exception its type name and code 1.
    static std::pair<AnalyticsToken, std::int64_t> describe(const std::exception& error);
};

// Specialises the name table for one enumeration. It is used after AnalyticsEvent because the
// nested enumerations must be declared first, and at namespace scope because the specialisations
// belong to a namespace template. The array takes its length from the strings given, so their
// number is not compared with the number of enumerators. Static constexpr members are implicitly
// inline, so several source files can include the header.
#define VELLUMO_ANALYTICS_ENUM_NAMES(Type, ...)                                             \
    template <>                                                                             \
    struct AnalyticsEnumNames<Type> {                                                       \
        static constexpr std::string_view list[] = {__VA_ARGS__};                          \
        static constexpr std::span<const std::string_view> names{list};                   \
    };

// Each line lists the strings in enumerator order. Here `screen` is 1 and reads "screen"; swapping
// two strings would compile and silently exchange their meanings on the wire.
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::Permission, "microphone", "screen", "notifications")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::PermissionResult, "granted", "denied", "opened_settings")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::Outcome, "ok", "failed", "cancelled")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::RecordingOrigin, "manual", "auto_detected")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::StopReason, "manual", "meeting_ended", "sleep", "cap", "shutdown", "detection_off")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::AskOutcome, "answered", "failed", "nothing_matched")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::SummaryOrigin, "auto", "manual_retry")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::SummaryEditSection, "prose", "decisions", "topics", "actions", "questions", "all")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::SummaryEditKind, "text", "owner", "remove", "add", "restore")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::DraftKindToken, "email", "minutes")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::DraftDestination, "mail", "plain", "slack", "teams", "markdown")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::EditPane, "summary", "timeline")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::TranscriptEditKind, "text", "speaker", "speakerEverywhere", "restoreLine", "restoreAll")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::VoiceBinding, "triage", "merge", "move")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::ExportFormat, "markdown", "text", "srt", "vtt", "audio")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::SettingKey, "automatic_detection", "transcription_enabled",
                             "speaker_identification", "review", "automatic_summary", "semantic_index",
                             "background_work_requires_power", "microphone", "share_drafts")
VELLUMO_ANALYTICS_ENUM_NAMES(AnalyticsEvent::Pane, "meetings", "people", "groups", "settings")

#undef VELLUMO_ANALYTICS_ENUM_NAMES

} // namespace vellumo
