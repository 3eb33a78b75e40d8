#pragma once

#include "people/PeopleAction.h"

#include <cstdint>
#include <string>
#include <optional>

namespace vellumo::ui {

namespace OnboardingCopy {
std::string accessibilityLabel();
std::string navNext();
std::string navContinue();
std::string navDone();
std::string analyticsDescription();
std::string aiModelToolDescription();
std::string modelSpeech();
std::string featureAskName();
std::string downloadBlocked();
} // namespace OnboardingCopy

namespace PeopleCopy {
std::string title();
std::string actionTryAgain();
std::string modeLabel();
std::string modeUnnamed();
std::string modeIgnored();
std::string searchLabel();
std::string countMeetings(std::int64_t count);
std::string candidateMeta(const std::string& meetingCount, const std::string& speechLength);
std::string detailNamePlaceholder();
std::string detailSave();
std::string sectionListen();
std::string sectionManage();
std::string groupYou();
std::string groupNamed();
std::string detailHeardInSection();
std::string actionMergeInto();
std::string actionMoveTo();
std::string actionDelete();
std::string provisionalNameDescription();
std::string yourVoice();
std::string mergeSearch();
std::string moveSearch();
std::string moveCreate(const std::string& typedName);
std::string stateNoMatchAction();
// A voice search that matched nothing: the title names the search text.
std::string stateNoMatchTitle(const std::string& query);
std::string stateNoMatchMessage();
} // namespace PeopleCopy

namespace VoiceSampleCopy {
std::string anotherHelp();
std::string another();
std::string position();
std::string positionValue(std::int64_t percent);
std::string quote(const std::string& utterance);
} // namespace VoiceSampleCopy

namespace PermissionCopy {
std::string stateAllowed();
std::string stateDenied();
std::string stateNotAllowed();
std::string stateNotRequested();
std::string stateWaiting();
std::string actionOpenSystemSettings();
std::string actionRequestAccess();
std::string microphoneTitle();
std::string microphoneDescription();
std::string microphoneDenied();
std::string systemAudioTitle();
std::string systemAudioSettingsTitle();
std::string systemAudioDescription();
std::string systemAudioDenied();
std::string systemAudioInformationalValue();
std::string systemAudioInformationalDetail();
std::string notificationsDenied();
} // namespace PermissionCopy

namespace RecordingCopy {
std::string eyebrow();
std::string stop();
std::string resume();
std::string elapsed(const std::string& elapsed);
std::string heroDescription();
std::string sidebarShow();
std::string startedManually();
std::string startedAutomatically(const std::string& appName);
std::string step(std::int64_t step, std::int64_t stepCount);
} // namespace RecordingCopy

// What a voice action was, for its short failure text: the one action type of the People views.
using PeopleAction = vellumo::PeopleAction;

namespace OnboardingCopy {
std::string settingsAnalyticsTitle();
std::string settingsAnalyticsDescription();
} // namespace OnboardingCopy

namespace PeopleCopy {
std::string heardInLine(const std::string& meetingCount, bool hasName);
std::string nameFieldLabel(bool hasName);
std::string ignoreToggle(bool isIgnored);
std::string shortFailure(PeopleAction action);
} // namespace PeopleCopy

namespace RecordingCopy {
std::string automaticEyebrow(const std::string& appName);
std::string start();
} // namespace RecordingCopy

namespace VoiceSampleCopy {
std::string playToggle(bool isPlaying);
// No text unless both numbers are known.
std::optional<std::string> count(std::optional<std::int64_t> sample, std::optional<std::int64_t> samples);
std::string footer(const std::string& meeting, const std::optional<std::string>& when);
} // namespace VoiceSampleCopy

} // namespace vellumo::ui
