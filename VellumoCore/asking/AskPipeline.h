#pragma once

#include "ask/AskContext.h"
#include "ask/AskPlan.h"
#include "ask/AskResult.h"
#include "ask/AskRetrieval.h"
#include "asking/AskConversation.h"
#include "asking/AskParameters.h"
#include "asking/AskStage.h"
#include "asking/AskTurn.h"
#include "language/LanguageEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vellumo {

// How a run ended: an answered turn, a localised failure message, or stopped by its caller.
struct AskOutcome {
    enum class Kind { answered, failed, cancelled };

    Kind kind = Kind::cancelled;
    std::optional<AskTurn> turn; // answered
    std::string message;         // failed

    bool operator==(const AskOutcome&) const = default;

    static AskOutcome answered(AskTurn turn) { return {Kind::answered, std::move(turn), {}}; }
    static AskOutcome failed(std::string message) { return {Kind::failed, std::nullopt, std::move(message)}; }
    static AskOutcome cancelled() { return {Kind::cancelled, std::nullopt, {}}; }
};

// Answers one question: plan, fetch, plan again when the plan found nothing or too
// much, widen when nothing matched, fit the records and write the answer. One model
// call or archive read at a time; callbacks are called synchronously in order.
struct AskPipeline {
    // One fetch of the run: its records, or the outcome the run then returns.
    struct FetchAttempt {
        std::optional<AskResult> success;
        std::optional<AskOutcome> failure;
    };

    struct Callbacks {
        // One line per failure met.
        std::function<void(const std::string&)> log;
        // The answer written so far; its presence chooses the streaming answer.
        std::function<void(const std::string&)> onPartialAnswer;
        std::function<void(const AskStage&)> onStage;
    };

    // Never throws. A stop request ends the run at once with a cancelled outcome:
    // no further model call, archive read or attempt.
    static AskOutcome run(const std::string& question, const AskConversation& conversation, const AskContext& context,
                          std::shared_ptr<LanguageEngine> engine, const AskRetrieval& retrieval,
                          const AskParameters& parameters, std::optional<AskPlan> plan, const Callbacks& callbacks,
                          std::stop_token stop = {});
};

} // namespace vellumo
