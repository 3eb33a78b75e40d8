#pragma once

#include <cstdint>
#include <string>

namespace vellumo::ui {

namespace LiveCopy {
std::string rowTitle();
std::string statusStarting();
std::string statusLive();
std::string statusBehind(std::int64_t count);
std::string statusPaused();
std::string statusFinishing();
std::string statusUnavailable();
std::string statusWaitingForModel();
std::string statusModelFailed();
std::string actionRetryModel();
std::string speakerYou();
std::string speakerPending();
std::string listening();
std::string emptyBody();
std::string emptyBodyDrafting();
std::string empty();
std::string draftHint();
std::string emptyDrafting();
std::string showTranscript();
std::string backToLive();
std::string switchTitle();
std::string switchHint();
std::string switchShort();
std::string switchNeedsWhisper();
std::string switchTranscriptionOff();
} // namespace LiveCopy

} // namespace vellumo::ui
