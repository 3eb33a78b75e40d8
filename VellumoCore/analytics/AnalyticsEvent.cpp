#include "analytics/AnalyticsEvent.h"

#include "log/PipelineLogRecord.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vellumo {

namespace {

constexpr std::string_view kWireNames[] = {
    "app.launched", "onboarding.started", "onboarding.permission_result", "onboarding.models_download_started",
    "onboarding.models_download_finished", "onboarding.completed", "recording.started", "recording.stopped",
    "transcription.finished", "activation.first_transcript", "summary.finished", "analytics.disabled",
    "ask.question_asked", "ask.answer_landed", "summary.requested", "transcript.reviewed", "summary.edited",
    "draft.generated", "draft.failed", "draft.copied", "draft.edited", "edit_mode.entered", "transcript.edited",
    "people.voice_bound", "meeting.filed", "meeting.deleted", "export.performed", "mcp.toggled", "settings.changed",
    "pane.viewed", "error.occurred", "permission.denied_at_use", "models.download_failed",
};
static_assert(std::size(kWireNames) == std::variant_size_v<AnalyticsEvent::Case>);

constexpr auto kAllNames = [] {
    std::array<AnalyticsEvent::Name, std::size(kWireNames)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = static_cast<AnalyticsEvent::Name>(i);
    return names;
}();

using P = AnalyticsProperty;

P token(const AnalyticsToken& t) { return P::token(t); }
template <typename E>
P enumToken(E value) { return P::token(analyticsTokenFromRawValue(value)); }
P refToken(const MeetingRef& ref) { return P::token(AnalyticsToken::fromText(ref.value)); }
P stageToken(PipelineStage stage) { return P::token(AnalyticsToken::fromText(toString(stage))); }
P integer(std::int64_t v) { return P::integer(v); }
P flag(bool v) { return P::boolean(v); }

using E = AnalyticsEvent;

AnalyticsProperties propertiesOf(const E::AppLaunched& e) { return {{"is_first_launch", flag(e.isFirstLaunch)}, {"days_since_install", integer(e.daysSinceInstall)}}; }
AnalyticsProperties propertiesOf(const E::OnboardingStarted&) { return {}; }
AnalyticsProperties propertiesOf(const E::OnboardingPermissionResult& e) { return {{"permission", enumToken(e.permission)}, {"result", enumToken(e.result)}}; }
AnalyticsProperties propertiesOf(const E::OnboardingModelsDownloadStarted&) { return {}; }
AnalyticsProperties propertiesOf(const E::OnboardingModelsDownloadFinished& e) { return {{"outcome", enumToken(e.outcome)}, {"seconds", integer(e.seconds)}}; }
AnalyticsProperties propertiesOf(const E::OnboardingCompleted& e) { return {{"seconds_taken", integer(e.secondsTaken)}, {"skipped", flag(e.skipped)}}; }
AnalyticsProperties propertiesOf(const E::RecordingStarted& e) { return {{"origin", enumToken(e.origin)}, {"meeting_ref", refToken(e.meetingRef)}}; }
AnalyticsProperties propertiesOf(const E::RecordingStopped& e)
{
    return {{"reason", enumToken(e.reason)}, {"seconds", integer(e.seconds)}, {"meeting_ref", refToken(e.meetingRef)}};
}
AnalyticsProperties propertiesOf(const E::TranscriptionFinished& e)
{
    return {{"outcome", enumToken(e.outcome)},       {"engine", token(e.engine)},
            {"seconds", integer(e.seconds)},         {"audio_seconds", integer(e.audioSeconds)},
            {"language_hinted", flag(e.languageHinted)}, {"meeting_ref", refToken(e.meetingRef)}};
}
AnalyticsProperties propertiesOf(const E::ActivationFirstTranscript& e) { return {{"hours_since_install", integer(e.hoursSinceInstall)}}; }
AnalyticsProperties propertiesOf(const E::SummaryFinished& e)
{
    return {{"outcome", enumToken(e.outcome)}, {"model", token(e.model)}, {"seconds", integer(e.seconds)}, {"meeting_ref", refToken(e.meetingRef)}};
}
AnalyticsProperties propertiesOf(const E::AnalyticsDisabled&) { return {}; }
AnalyticsProperties propertiesOf(const E::AskQuestionAsked& e) { return {{"turn_index", integer(e.turnIndex)}, {"sessions_total", integer(e.sessionsTotal)}}; }
AnalyticsProperties propertiesOf(const E::AskAnswerLanded& e) { return {{"outcome", enumToken(e.outcome)}, {"seconds", integer(e.seconds)}}; }
AnalyticsProperties propertiesOf(const E::SummaryRequested& e) { return {{"origin", enumToken(e.origin)}}; }
AnalyticsProperties propertiesOf(const E::TranscriptReviewed& e) { return {{"edits", integer(e.edits)}}; }
AnalyticsProperties propertiesOf(const E::SummaryEdited& e) { return {{"section", enumToken(e.section)}, {"kind", enumToken(e.kind)}}; }
AnalyticsProperties propertiesOf(const E::DraftGenerated& e) { return {{"kind", enumToken(e.kind)}, {"model", token(e.model)}}; }
AnalyticsProperties propertiesOf(const E::DraftFailed& e) { return {{"kind", enumToken(e.kind)}}; }
AnalyticsProperties propertiesOf(const E::DraftCopied& e) { return {{"kind", enumToken(e.kind)}, {"destination", enumToken(e.destination)}}; }
AnalyticsProperties propertiesOf(const E::DraftEdited& e) { return {{"kind", enumToken(e.kind)}}; }
AnalyticsProperties propertiesOf(const E::EditModeEntered& e) { return {{"pane", enumToken(e.pane)}}; }
AnalyticsProperties propertiesOf(const E::TranscriptEdited& e) { return {{"kind", enumToken(e.kind)}}; }
AnalyticsProperties propertiesOf(const E::PeopleVoiceBound& e) { return {{"via", enumToken(e.via)}}; }
AnalyticsProperties propertiesOf(const E::MeetingFiled& e) { return {{"group_count", integer(e.groupCount)}}; }
AnalyticsProperties propertiesOf(const E::MeetingDeleted&) { return {}; }
AnalyticsProperties propertiesOf(const E::ExportPerformed& e) { return {{"format", enumToken(e.format)}}; }
AnalyticsProperties propertiesOf(const E::McpToggled& e) { return {{"enabled", flag(e.enabled)}}; }
AnalyticsProperties propertiesOf(const E::SettingsChanged& e) { return {{"key", enumToken(e.key)}}; }
AnalyticsProperties propertiesOf(const E::PaneViewed& e) { return {{"pane", enumToken(e.pane)}}; }
AnalyticsProperties propertiesOf(const E::ErrorOccurred& e)
{
    return {{"stage", stageToken(e.stage)},   {"reason", token(e.reason)}, {"ns_domain", token(e.nsDomain)},
            {"ns_code", integer(e.nsCode)}, {"is_fatal", flag(e.isFatal)}};
}
AnalyticsProperties propertiesOf(const E::PermissionDeniedAtUse& e) { return {{"permission", enumToken(e.permission)}}; }
AnalyticsProperties propertiesOf(const E::ModelsDownloadFailed& e)
{
    return {{"model", token(e.model)}, {"ns_domain", token(e.nsDomain)}, {"ns_code", integer(e.nsCode)}};
}

std::string demangled(const char* mangled)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

} // namespace

std::string_view AnalyticsEvent::wireName(Name name) { return kWireNames[static_cast<std::size_t>(name)]; }

std::optional<AnalyticsEvent::Name> AnalyticsEvent::nameFromWire(std::string_view text)
{
    for (std::size_t i = 0; i < std::size(kWireNames); ++i)
        if (kWireNames[i] == text) return static_cast<Name>(i);
    return std::nullopt;
}

std::span<const AnalyticsEvent::Name> AnalyticsEvent::allNames() { return kAllNames; }

AnalyticsEventBody AnalyticsEvent::body(const AnalyticsEvent& event)
{
    return AnalyticsEventBody{std::string(wireName(event.name())),
                              std::visit([](const auto& c) { return propertiesOf(c); }, event.value)};
}

std::pair<AnalyticsToken, std::int64_t> AnalyticsFailure::describe(const std::error_code& error)
{
    return {AnalyticsToken::fromText(error.category().name()), error.value()};
}

std::pair<AnalyticsToken, std::int64_t> AnalyticsFailure::describe(const std::exception& error)
{
    if (auto* system = dynamic_cast<const std::system_error*>(&error)) return describe(system->code());
    return {AnalyticsToken::fromText(demangled(typeid(error).name())), 1};
}

} // namespace vellumo
