#pragma once

#include "asking/AskConversation.h"
#include "asking/AskSessionQueue.h"
#include "asking/AskTurn.h"
#include "foundation/Iso8601.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The state of a session's latest question.
struct AskSessionState {
    enum class Kind { composing, queued, answering, answered, failed };

    Kind kind = Kind::composing;
    std::string question; // queued, answering, failed
    SystemTime at{};      // queued: enqueuedAt; answering: startedAt
    std::string message;  // failed

    bool operator==(const AskSessionState&) const = default;

    static AskSessionState composing() { return {}; }
    static AskSessionState queued(std::string question, SystemTime enqueuedAt) { return {Kind::queued, std::move(question), enqueuedAt, {}}; }
    static AskSessionState answering(std::string question, SystemTime startedAt)
    {
        return {Kind::answering, std::move(question), startedAt, {}};
    }
    static AskSessionState answered() { return {Kind::answered, {}, {}, {}}; }
    static AskSessionState failed(std::string question, std::string message)
    {
        return {Kind::failed, std::move(question), {}, std::move(message)};
    }

    // The question in hand: queued, answering or failed.
    std::optional<std::string> questionInHand() const;
};

// One conversation with Ask.
struct AskSession {
    std::string id; // canonical upper-case UUID; names the history file
    SystemTime createdAt{};
    SystemTime updatedAt{};
    AskConversation conversation;
    AskSessionState state;
    bool hasUnseenAnswer = false;

    bool operator==(const AskSession&) const = default;

    // A fresh composing session.
    static AskSession make(SystemTime now);
    // The first answered question, else the question in hand.
    std::optional<std::string> title() const;
};

// What a finished question does to its session.
struct AskSessionCompletion {
    std::optional<AskTurn> turn; // answered
    std::string message;         // failed

    bool operator==(const AskSessionCompletion&) const = default;

    static AskSessionCompletion answered(AskTurn turn) { return {std::move(turn), {}}; }
    static AskSessionCompletion failed(std::string message) { return {std::nullopt, std::move(message)}; }
};

// The pure changes of a session. "Now" is always passed in.
struct AskSessionTransitions {
    struct Admission {
        AskSession session; // queued
        AskQueueItem item;
        bool operator==(const Admission&) const = default;
    };

    // Trimmed of white space and line breaks; nothing when nothing is left.
    static std::optional<std::string> normalizedQuestion(const std::string& question);
    // Refused for an empty question, and while the session is queued or answering.
    static std::optional<Admission> admit(const std::string& question, const AskSession& session, SystemTime now);
    static AskSession begin(const AskQueueItem& item, const AskSession& session, SystemTime now);
    // Completes the item's session in the list; a session no longer listed is left alone.
    static void complete(const AskQueueItem& item, const AskSessionCompletion& completion, std::vector<AskSession>& sessions,
                         SystemTime now);
};

struct AskSessionRuntime {
    static bool canDelete(const AskSessionState& state) { return state.kind != AskSessionState::Kind::answering; }
    template <typename T>
    static bool matches(const std::optional<T>& held, const T& value)
    {
        return held.has_value() && *held == value;
    }
};

void to_json(nlohmann::json& json, const AskSessionState& state);
void from_json(const nlohmann::json& json, AskSessionState& state);
void to_json(nlohmann::json& json, const AskSession& session);
void from_json(const nlohmann::json& json, AskSession& session);

} // namespace vellumo
