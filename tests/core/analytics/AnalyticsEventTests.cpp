/*
 * Checks the form in which analytics events leave the program. An AnalyticsEvent holds one of many
 * event structs; body() turns it into a wire name and a property map, while name() and wireName()
 * reach the same name without the properties. Further tests cover the way back from text to names
 * and enumerators, the comparison of events, and how errors are reduced to a domain and a code.
 * Names and raw values are matched as exact text, so changing a spelling changes what is sent.
 */
#include "analytics/AnalyticsEvent.h"
#include "log/PipelineLogRecord.h"

#include <gtest/gtest.h>

#include <set>

using namespace vellumo;
using E = AnalyticsEvent;
using P = AnalyticsProperty;

namespace {

// Wraps a text as a token property, the form in which the table expects enumerators, engines,
// models and meeting references.
P tok(const char* text) { return P::token(AnalyticsToken::literal(text)); }

// Shared by the rows that belong to a meeting; its text must turn up unchanged as their
// meeting_ref.
const MeetingRef kRef{"0a1b2c3d"};

} // namespace

TEST(AnalyticsEvent, BodiesCarryWireNamesAndExactlyTheirProperties)
{
    // Property maps are compared whole, so a property that is missing, extra or of another type
    // fails the row as surely as a wrong value.
    struct Case {
        AnalyticsEvent event;
        const char* name;
        AnalyticsProperties properties;
    };
    // The wire text can't be derived from the enumerator by one rule: autoDetected becomes
    // "auto_detected" and automatic becomes "auto", but speakerEverywhere keeps its capital
    // letter. Numbers go out as integers and flags as booleans, so AppLaunched{true, 12} gives
    // is_first_launch true and days_since_install 12.
    const Case cases[] = {
        {E::AppLaunched{true, 12}, "app.launched", {{"is_first_launch", P::boolean(true)}, {"days_since_install", P::integer(12)}}},
        {E::OnboardingStarted{}, "onboarding.started", {}},
        {E::OnboardingPermissionResult{E::Permission::screen, E::PermissionResult::openedSettings},
         "onboarding.permission_result", {{"permission", tok("screen")}, {"result", tok("opened_settings")}}},
        {E::OnboardingModelsDownloadStarted{}, "onboarding.models_download_started", {}},
        {E::OnboardingModelsDownloadFinished{E::Outcome::cancelled, 95}, "onboarding.models_download_finished",
         {{"outcome", tok("cancelled")}, {"seconds", P::integer(95)}}},
        {E::OnboardingCompleted{300, false}, "onboarding.completed", {{"seconds_taken", P::integer(300)}, {"skipped", P::boolean(false)}}},
        {E::RecordingStarted{E::RecordingOrigin::autoDetected, kRef}, "recording.started",
         {{"origin", tok("auto_detected")}, {"meeting_ref", tok("0a1b2c3d")}}},
        {E::RecordingStopped{E::StopReason::cap, 600, kRef}, "recording.stopped",
         {{"reason", tok("cap")}, {"seconds", P::integer(600)}, {"meeting_ref", tok("0a1b2c3d")}}},
        {E::TranscriptionFinished{E::Outcome::ok, AnalyticsToken::literal("whisper-cpp"), 42, 3600, true, kRef},
         "transcription.finished",
         {{"outcome", tok("ok")}, {"engine", tok("whisper-cpp")}, {"seconds", P::integer(42)},
          {"audio_seconds", P::integer(3600)}, {"language_hinted", P::boolean(true)}, {"meeting_ref", tok("0a1b2c3d")}}},
        {E::ActivationFirstTranscript{5}, "activation.first_transcript", {{"hours_since_install", P::integer(5)}}},
        {E::SummaryFinished{E::Outcome::failed, AnalyticsToken::literal("gemma"), 7, kRef}, "summary.finished",
         {{"outcome", tok("failed")}, {"model", tok("gemma")}, {"seconds", P::integer(7)}, {"meeting_ref", tok("0a1b2c3d")}}},
        {E::AnalyticsDisabled{}, "analytics.disabled", {}},
        {E::AskQuestionAsked{2, 9}, "ask.question_asked", {{"turn_index", P::integer(2)}, {"sessions_total", P::integer(9)}}},
        {E::AskAnswerLanded{E::AskOutcome::nothingMatched, 3}, "ask.answer_landed", {{"outcome", tok("nothing_matched")}, {"seconds", P::integer(3)}}},
        {E::SummaryRequested{E::SummaryOrigin::manualRetry}, "summary.requested", {{"origin", tok("manual_retry")}}},
        {E::SummaryRequested{E::SummaryOrigin::automatic}, "summary.requested", {{"origin", tok("auto")}}},
        {E::TranscriptReviewed{14}, "transcript.reviewed", {{"edits", P::integer(14)}}},
        {E::SummaryEdited{E::SummaryEditSection::questions, E::SummaryEditKind::restore}, "summary.edited",
         {{"section", tok("questions")}, {"kind", tok("restore")}}},
        {E::DraftGenerated{E::DraftKindToken::minutes, AnalyticsToken::literal("qwen")}, "draft.generated", {{"kind", tok("minutes")}, {"model", tok("qwen")}}},
        {E::DraftFailed{E::DraftKindToken::email}, "draft.failed", {{"kind", tok("email")}}},
        {E::DraftCopied{E::DraftKindToken::email, E::DraftDestination::teams}, "draft.copied", {{"kind", tok("email")}, {"destination", tok("teams")}}},
        {E::DraftEdited{E::DraftKindToken::minutes}, "draft.edited", {{"kind", tok("minutes")}}},
        {E::EditModeEntered{E::EditPane::timeline}, "edit_mode.entered", {{"pane", tok("timeline")}}},
        {E::TranscriptEdited{E::TranscriptEditKind::speakerEverywhere}, "transcript.edited", {{"kind", tok("speakerEverywhere")}}},
        {E::PeopleVoiceBound{E::VoiceBinding::move}, "people.voice_bound", {{"via", tok("move")}}},
        {E::MeetingFiled{4}, "meeting.filed", {{"group_count", P::integer(4)}}},
        {E::MeetingDeleted{}, "meeting.deleted", {}},
        {E::ExportPerformed{E::ExportFormat::vtt}, "export.performed", {{"format", tok("vtt")}}},
        {E::McpToggled{true}, "mcp.toggled", {{"enabled", P::boolean(true)}}},
        {E::SettingsChanged{E::SettingKey::backgroundWorkRequiresPower}, "settings.changed", {{"key", tok("background_work_requires_power")}}},
        {E::PaneViewed{E::Pane::groups}, "pane.viewed", {{"pane", tok("groups")}}},
        {E::ErrorOccurred{PipelineStage::transcription, AnalyticsToken::literal("transcribe_failed"),
                          AnalyticsToken::literal("generic"), 5, false},
         "error.occurred",
         {{"stage", tok("transcription")}, {"reason", tok("transcribe_failed")}, {"ns_domain", tok("generic")},
          {"ns_code", P::integer(5)}, {"is_fatal", P::boolean(false)}}},
        {E::PermissionDeniedAtUse{E::Permission::microphone}, "permission.denied_at_use", {{"permission", tok("microphone")}}},
        {E::ModelsDownloadFailed{AnalyticsToken::literal("whisper"), AnalyticsToken::literal("curl"), 28},
         "models.download_failed", {{"model", tok("whisper")}, {"ns_domain", tok("curl")}, {"ns_code", P::integer(28)}}},
    };
    // A set, because SummaryRequested fills two rows: it counts distinct names rather than rows.
    // An event added to allNames() without a row here makes the final count differ.
    std::set<std::string> namesSeen;
    for (const auto& c : cases) {
        auto body = AnalyticsEvent::body(c.event);
        EXPECT_EQ(body.name, c.name);
        EXPECT_EQ(body.properties, c.properties) << c.name;
        // The name is reached a second time through the event's enumerator, so the two routes
        // cannot drift apart.
        EXPECT_EQ(AnalyticsEvent::wireName(c.event.name()), c.name);
        namesSeen.insert(body.name);
    }
    EXPECT_EQ(namesSeen.size(), AnalyticsEvent::allNames().size()) << "every event is in the table above";
}

TEST(AnalyticsEvent, NamesRoundTripAndRejectOtherTexts)
{
    // Covers the whole list, so two events that shared a wire name would fail here: the text could
    // lead back to just one of them.
    for (auto name : AnalyticsEvent::allNames())
        EXPECT_EQ(AnalyticsEvent::nameFromWire(AnalyticsEvent::wireName(name)), name);
    EXPECT_EQ(AnalyticsEvent::nameFromWire("recording.started"), E::Name::recordingStarted);
    // The separator is part of the name: an underscore in place of the dot finds nothing, and
    // neither does empty text.
    EXPECT_FALSE(AnalyticsEvent::nameFromWire("recording_started"));
    EXPECT_FALSE(AnalyticsEvent::nameFromWire(""));
    // Pins both ends of the list, so an event put before the first or after the last has to be
    // reflected here.
    EXPECT_EQ(AnalyticsEvent::allNames().front(), E::Name::appLaunched);
    EXPECT_EQ(AnalyticsEvent::allNames().back(), E::Name::modelsDownloadFailed);
}

TEST(AnalyticsEvent, EnumerationsRoundTripTheirRawValues)
{
    // The text stands for the raw value, not for the enumerator's name: "auto" leads to automatic.
    EXPECT_EQ(analyticsEnumFromRawValue<E::StopReason>("detection_off"), E::StopReason::detectionOff);
    EXPECT_EQ(analyticsEnumFromRawValue<E::SummaryOrigin>("auto"), E::SummaryOrigin::automatic);
    EXPECT_EQ(analyticsEnumFromRawValue<E::TranscriptEditKind>("restoreAll"), E::TranscriptEditKind::restoreAll);
    // Matching is strict about style and case: "restore_all" is no substitute for "restoreAll",
    // nor is "Meetings" with a capital accepted as a pane.
    EXPECT_FALSE(analyticsEnumFromRawValue<E::TranscriptEditKind>("restore_all"));
    EXPECT_FALSE(analyticsEnumFromRawValue<E::Pane>("Meetings"));
    // Every raw value is already a token: sanitising leaves it unchanged.
    auto unchanged = [](auto count, auto e0) {
        using Enum = decltype(e0);
        for (int i = 0; i < count; ++i) {
            auto raw = analyticsRawValue(static_cast<Enum>(i));
            // If sanitising altered a raw value, the token sent would no longer match the text
            // that analyticsEnumFromRawValue accepts.
            EXPECT_EQ(AnalyticsToken::sanitized(raw), raw);
        }
    };
    // The counts are written by hand. An enumerator added at the end is left out of the check
    // until its count is raised.
    unchanged(9, E::SettingKey{});
    unchanged(6, E::StopReason{});
    unchanged(5, E::TranscriptEditKind{});
}

TEST(AnalyticsEvent, EqualityComparesCaseAndValues)
{
    EXPECT_EQ(AnalyticsEvent(E::McpToggled{true}), AnalyticsEvent(E::McpToggled{true}));
    EXPECT_NE(AnalyticsEvent(E::McpToggled{true}), AnalyticsEvent(E::McpToggled{false}));
    // Neither of these events has properties, so the kind of event alone must make them unequal.
    EXPECT_NE(AnalyticsEvent(E::MeetingDeleted{}), AnalyticsEvent(E::AnalyticsDisabled{}));
}

TEST(AnalyticsFailure, DescribesErrorsByDomainAndCode)
{
    // std::make_error_code on an errc value uses the generic category, which supplies the domain,
    // and the code is the plain errno number.
    auto [domain, code] = AnalyticsFailure::describe(std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(domain.rawValue, "generic");
    EXPECT_EQ(code, ENOSPC);
    // Here the error arrives as an exception; domain and code are taken from the std::error_code
    // inside it, so EIO keeps its number under the "system" domain.
    auto [sysDomain, sysCode] = AnalyticsFailure::describe(std::system_error(std::error_code(EIO, std::system_category())));
    EXPECT_EQ(sysDomain.rawValue, "system");
    EXPECT_EQ(sysCode, EIO);
    // An exception without an error code is described by its type: the domain is std::out_of_range
    // without the colons, and the code is 1. The message "x" appears in neither.
    auto [otherDomain, otherCode] = AnalyticsFailure::describe(std::out_of_range("x"));
    EXPECT_EQ(otherDomain.rawValue, "stdout_of_range");
    EXPECT_EQ(otherCode, 1);
}
