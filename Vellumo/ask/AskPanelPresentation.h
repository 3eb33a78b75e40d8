#pragma once

#include "asking/AskSession.h"
#include "asking/AskSessionQueue.h"
#include "asking/AskTurn.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// What the collapsed Ask pill reports about background answering.
struct AskPillDisplayState {
    enum class Kind { answering, answered, idle };

    Kind kind = Kind::idle;
    std::string question;          // answering
    std::int64_t elapsedSeconds = 0; // answering, never negative
    bool isSlow = false;           // answering
    std::int64_t count = 0;        // answered, at least 1

    bool operator==(const AskPillDisplayState&) const = default;

    static AskPillDisplayState answeringNow(std::string question, std::int64_t elapsedSeconds, bool isSlow)
    {
        return {Kind::answering, std::move(question), elapsedSeconds, isSlow, 0};
    }
    static AskPillDisplayState answeredCount(std::int64_t count) { return {Kind::answered, {}, 0, false, count}; }
    static AskPillDisplayState idle() { return {}; }

    // The first session that answers now or that the in-flight item belongs to decides;
    // without an answering one, the unseen answers are counted. A typical answering time
    // makes a question slow once it runs max(typical x 2.5, 30) seconds.
    static AskPillDisplayState make(const std::vector<AskSession>& sessions, const std::optional<AskQueueItem>& inFlight,
                                    SystemTime now, std::optional<double> typicalSeconds = std::nullopt, bool forcedSlow = false);
};

// Which face the Ask panel opens on.
struct AskPanelFace {
    enum class Kind { composing, session, allQuestions };

    Kind kind = Kind::allQuestions;
    std::string sessionID; // composing, session

    bool operator==(const AskPanelFace&) const = default;

    static AskPanelFace composingSession(std::string id) { return {Kind::composing, std::move(id)}; }
    static AskPanelFace ofSession(std::string id) { return {Kind::session, std::move(id)}; }
    static AskPanelFace allQuestions() { return {}; }

    // The newest session with an unseen answer outranks the face shown so far, which stays
    // while it is still valid; otherwise the list of all questions.
    static AskPanelFace decide(const std::vector<AskSession>& sessions, const std::optional<AskPanelFace>& current);
};

// What one row of the Ask session list says about its session.
struct AskSessionRowState {
    enum class Kind { queued, answering, answered, failed, composing };

    Kind kind = Kind::composing;
    std::int64_t position = 0;       // queued
    std::int64_t elapsedSeconds = 0; // answering
    std::int64_t turns = 0;          // answered
    std::int64_t ageSeconds = 0;     // answered

    bool operator==(const AskSessionRowState&) const = default;

    static AskSessionRowState queued(std::int64_t position) { return {Kind::queued, position, 0, 0, 0}; }
    static AskSessionRowState answering(std::int64_t elapsedSeconds) { return {Kind::answering, 0, elapsedSeconds, 0, 0}; }
    static AskSessionRowState answered(std::int64_t turns, std::int64_t ageSeconds) { return {Kind::answered, 0, 0, turns, ageSeconds}; }
    static AskSessionRowState failed() { return {Kind::failed, 0, 0, 0, 0}; }
    static AskSessionRowState composing() { return {}; }

    std::string label() const;
    bool isFinished() const { return kind == Kind::answered || kind == Kind::failed; }
};

// How long ago, in the panel's words.
namespace AskRelativeTime {
std::string startedAgo(SystemTime start, SystemTime now);
std::string ago(std::int64_t seconds);
} // namespace AskRelativeTime

// One block of a conversation: an answered turn, or the open question thinking or failed.
struct AskTurnPresentation {
    enum class Kind { landed, thinking, failed };

    Kind kind = Kind::landed;
    std::optional<AskTurn> turn; // landed
    std::string question;        // thinking, failed
    std::string message;         // failed

    bool operator==(const AskTurnPresentation&) const = default;

    static std::vector<AskTurnPresentation> turns(const AskSession& session);
};

// The Ask panel's measures, in points.
namespace AskPanelLayout {
inline constexpr double widestPanel = 720;
inline constexpr double maxHeight = 498;
inline constexpr double topOverlap = 28;
inline constexpr double contentPadding = 24;
inline constexpr double rowSpacing = 4;
inline constexpr double contentHeight = 470;
double panelWidth(double availableWidth);
} // namespace AskPanelLayout

} // namespace vellumo
