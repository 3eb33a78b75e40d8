#include "ask/AskPanelPresentation.h"

#include "ask/AskCopy.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vellumo {

namespace {

std::int64_t wholeSecondsBetween(SystemTime from, SystemTime to)
{
    // Truncated toward zero.
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

bool isAnswering(const AskSession& session) { return session.state.kind == AskSessionState::Kind::answering; }

} // namespace

AskPillDisplayState AskPillDisplayState::make(const std::vector<AskSession>& sessions, const std::optional<AskQueueItem>& inFlight,
                                              SystemTime now, std::optional<double> typicalSeconds, bool forcedSlow)
{
    const auto found = std::find_if(sessions.begin(), sessions.end(), [&](const AskSession& session) {
        return isAnswering(session) || (inFlight && session.id == inFlight->sessionID);
    });
    if (found != sessions.end() && isAnswering(*found)) {
        const std::int64_t elapsed = std::max<std::int64_t>(0, wholeSecondsBetween(found->state.at, now));
        bool slow = forcedSlow;
        if (!forcedSlow && typicalSeconds) {
            // A negative or undefined typical time leaves the 30-second floor.
            const double typical = std::isnan(*typicalSeconds) ? 0.0 : *typicalSeconds;
            slow = std::max(typical * 2.5, 30.0) <= static_cast<double>(elapsed);
        }
        return answeringNow(found->state.question, elapsed, slow);
    }
    const auto unseen = std::count_if(sessions.begin(), sessions.end(), [](const AskSession& s) { return s.hasUnseenAnswer; });
    return unseen > 0 ? answeredCount(unseen) : idle();
}

AskPanelFace AskPanelFace::decide(const std::vector<AskSession>& sessions, const std::optional<AskPanelFace>& current)
{
    const AskSession* newest = nullptr;
    for (const auto& session : sessions)
        if (session.hasUnseenAnswer && (!newest || session.updatedAt > newest->updatedAt)) newest = &session;
    if (newest) return ofSession(newest->id);
    if (!current) return allQuestions();
    const auto listed = std::find_if(sessions.begin(), sessions.end(), [&](const AskSession& s) { return s.id == current->sessionID; });
    switch (current->kind) {
    case Kind::composing:
        if (listed != sessions.end() && listed->state.kind == AskSessionState::Kind::composing) return *current;
        break;
    case Kind::session:
        if (listed != sessions.end()) return *current;
        break;
    case Kind::allQuestions: return *current;
    }
    return allQuestions();
}

std::string AskSessionRowState::label() const
{
    switch (kind) {
    case Kind::queued: return ui::AskCopy::sessionQueued(position);
    case Kind::answering: return ui::AskCopy::sessionAnswering(elapsedSeconds);
    case Kind::answered: return ui::AskCopy::sessionSummary(turns, ageSeconds);
    case Kind::failed: return ui::AskCopy::sessionFailed();
    case Kind::composing: return ui::AskCopy::sessionNewQuestion();
    }
    return {};
}

namespace AskRelativeTime {

std::string startedAgo(SystemTime start, SystemTime now)
{
    const std::int64_t seconds = wholeSecondsBetween(start, now);
    if (seconds <= 59) return ui::AskCopy::sessionStartedNow();
    return ui::AskCopy::sessionStartedAgo(ui::AskCopy::agoInOneUnit(seconds));
}

std::string ago(std::int64_t seconds) { return seconds < 60 ? ui::AskCopy::now() : ui::AskCopy::agoInOneUnit(seconds); }

} // namespace AskRelativeTime

std::vector<AskTurnPresentation> AskTurnPresentation::turns(const AskSession& session)
{
    std::vector<AskTurnPresentation> out;
    for (const auto& turn : session.conversation.turns)
        out.push_back({Kind::landed, turn, {}, {}});
    switch (session.state.kind) {
    case AskSessionState::Kind::queued:
    case AskSessionState::Kind::answering: out.push_back({Kind::thinking, std::nullopt, session.state.question, {}}); break;
    case AskSessionState::Kind::failed:
        out.push_back({Kind::failed, std::nullopt, session.state.question, session.state.message});
        break;
    case AskSessionState::Kind::composing:
    case AskSessionState::Kind::answered: break;
    }
    return out;
}

double AskPanelLayout::panelWidth(double availableWidth) { return std::min(availableWidth, widestPanel); }

} // namespace vellumo
