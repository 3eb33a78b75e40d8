/*
 * Answers one question: it obtains a plan, fetches records for it, may plan once more, loosens the
 * search when nothing is found, and has the model write an answer from the records. AskRun holds
 * the state of that sequence, and its run() drives the steps in order. plan_, result_ and
 * widening_ have to describe the same search whenever a turn is built, so steps that replace one
 * of them settle the others too. The stop token is checked around the slow steps and leads to a
 * cancelled outcome instead of a failure.
 */
#include "asking/AskPipeline.h"

#include "ask/AskLimits.h"
#include "asking/AskBudget.h"
#include "asking/AskChip.h"
#include "asking/AskLadder.h"
#include "asking/AskStatsText.h"
#include "asking/AskUUID.h"
#include "language/LanguageTaskRunner.h"

#include "Strings.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vellumo {

namespace {

// An exception_ptr cannot be inspected directly, so it is thrown again to reach its message. It
// must not be null.
std::string describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Tells a cancelled model call from a failed one by its exception type, again by rethrowing.
bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LanguageCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The state of one run; nothing outlives the call.
class AskRun {
public:
    // The question, context, retrieval, parameters and callbacks are held by reference, so they
    // must outlive this object. Both histories are copies, which lets answerHistory_ be trimmed
    // without touching the conversation.
    AskRun(const std::string& question, const AskConversation& conversation, const AskContext& context,
           std::shared_ptr<LanguageEngine> engine, const AskRetrieval& retrieval, const AskParameters& parameters,
           const AskPipeline::Callbacks& callbacks, std::stop_token stop)
        : question_(question)
        , context_(context)
        , retrieval_(retrieval)
        , parameters_(parameters)
        , callbacks_(callbacks)
        , stop_(std::move(stop))
        , runner_(engine, parameters.maxAttempts, parameters.generation())
        , engine_(std::move(engine))
        , planHistory_(conversation.planHistory())
        , answerHistory_(conversation.answerHistory())
        , self_(context.selfSpeaker())
    {
    }

    // Drives the whole run. A plan given by the caller is used as it stands: the model is not
    // asked for one, and the second planning round is skipped.
    AskOutcome run(std::optional<AskPlan> givenPlan)
    {
        const bool fromModel = !givenPlan;
        const AskPlanTask planTask{parameters_.planSystemPrompt, parameters_.textAlternates, parameters_.seriesMeetingCap};
        AskPlanTask::Input planInput{question_, planHistory_, context_, std::nullopt};

        if (givenPlan) {
            plan_ = std::move(*givenPlan);
        } else {
            report(AskStage(AskStage::Plain::planning));
            std::exception_ptr error;
            auto planned = plan(planTask, planInput, error);
            // Tested before the missing plan, because a stop can also make plan() come back empty
            // and must not be shown as a planning failure.
            if (stop_.stop_requested())
                return AskOutcome::cancelled();
            if (!planned) {
                log("ask plan failed: ", error);
                return AskOutcome::failed(Strings::localized("ask.failure.plan", "Ask could not form a search and suggests rephrasing."));
            }
            plan_ = std::move(*planned);
        }
        reportPlanned();

        AskPipeline::FetchAttempt first = fetch(plan_);
        if (first.failure)
            return *first.failure;
        result_ = std::move(*first.success);
        reportFound();

        // At most one further round, and only for a plan the model made. The feedback tells the
        // model why the first plan did not serve.
        if (fromModel && parameters_.replan) {
            if (auto reason = replanReason()) {
                report(AskStage(AskStage::Plain::planning));
                planInput.feedback = reason->feedback();
                std::exception_ptr error;
                auto second = plan(planTask, planInput, error);
                if (stop_.stop_requested())
                    return AskOutcome::cancelled();
                // A failed second planning call does not end the run; the first plan and its
                // result stay in force. The same plan again is not fetched twice.
                if (!second) {
                    log("ask plan failed: ", error);
                } else if (*second != plan_) {
                    // The old plan is kept so that it can be put back if the new fetch fails.
                    // result_ still belongs to it until then.
                    AskPlan first = std::exchange(plan_, std::move(*second));
                    reportPlanned();
                    AskPipeline::FetchAttempt again = fetch(plan_);
                    if (again.failure && again.failure->kind == AskOutcome::Kind::cancelled)
                        return *again.failure;
                    if (again.failure) {
                        // The first plan's records still answer the question; its fetch succeeded.
                        plan_ = std::move(first);
                    } else {
                        // Replaces the first result even when the new one is empty; the ladder
                        // then starts from the second plan.
                        result_ = std::move(*again.success);
                        reportFound();
                        replanned_ = true;
                    }
                }
            }
        }
        // Set before any turn is built, since fixedTurn() and matchedOnTopic() both read it.
        widening_ = replanned_ ? AskWidening::replanned : AskWidening::none;

        // Such figures are put into words by AskStatsText, so no answer is requested from the
        // model.
        if (result_.as<AskResult::Stats>() && AskStatsText::isPeriodOnly(plan_, self_))
            return fixedTurn(AskStatsText::answerText(result_.as<AskResult::Stats>()->stats, plan_, self_, context_.calendar));

        // These steps depend on their order: the total budget sets the share for history, the
        // history is trimmed to it, and the records get what is left. With a budget of 10000
        // characters and a trimmed history of 2000, recordBudget_ is 8000. walkLadder() and
        // answer() both rely on that value.
        budget_ = AskBudget::characterBudget(engine_->contextTokens(), parameters_.maxResponseTokens);
        answerHistory_ = AskAnswerTask::trimHistory(std::move(answerHistory_), AskBudget::historyBudget(budget_));
        recordBudget_ = budget_ - AskAnswerTask::historyLength(answerHistory_);
        // Kept because a rung replaces plan_, while answer() may still need the phrase that was
        // dropped.
        planBeforeLadder_ = plan_;

        if (parameters_.fallbackLadder && result_.isEmpty()) {
            if (auto outcome = walkLadder())
                return *outcome;
        }
        // Also the end for a ladder that found nothing, in which case plan_ is still the plan from
        // before it and the text names what was asked for.
        if (result_.isEmpty())
            return fixedTurn(AskLadder::emptyAnswerText(plan_, context_));
        return answer();
    }

private:
    void report(const AskStage& stage) const
    {
        if (callbacks_.onStage)
            callbacks_.onStage(stage);
    }

    void log(const std::string& prefix, std::exception_ptr error) const
    {
        if (callbacks_.log)
            callbacks_.log(prefix + describe(error));
    }

    void partial(const std::string& text) const
    {
        if (callbacks_.onPartialAnswer)
            callbacks_.onPartialAnswer(text);
    }

    // Turns a throwing model call into an empty optional plus the exception, so that run() can
    // treat a first and a second failure differently. error is set only when nothing is returned.
    std::optional<AskPlan> plan(const AskPlanTask& task, const AskPlanTask::Input& input, std::exception_ptr& error) const
    {
        try {
            return runner_.run(task, input, stop_);
        } catch (...) {
            error = std::current_exception();
            return std::nullopt;
        }
    }

    void reportPlanned() const
    {
        report(AskStage::planned(AskChip::chips(plan_, context_, AskWidening::none), plan_.intent));
        report(AskStage(AskStage::Plain::searching));
    }

    void reportFound() const
    {
        if (!result_.isEmpty())
            report(AskStage::found(result_.total(), plan_.intent));
    }

    // Exactly one of the two members is set in the returned attempt: the result on success, or the
    // outcome to end with.
    AskPipeline::FetchAttempt fetch(const AskPlan& plan) const
    {
        // After a stop no new retrieval is started.
        if (stop_.stop_requested())
            return {std::nullopt, AskOutcome::cancelled()};
        try {
            AskResult result = retrieval_.semanticFetch(plan, question_, parameters_.hybridRetrieval).get();
            // A result that arrives after the stop is thrown away.
            if (stop_.stop_requested())
                return {std::nullopt, AskOutcome::cancelled()};
            return {std::move(result), std::nullopt};
        } catch (...) {
            // An exception during a stop counts as the stop, so it is neither logged nor shown as
            // a search failure.
            if (stop_.stop_requested())
                return {std::nullopt, AskOutcome::cancelled()};
            log("ask retrieval failed: ", std::current_exception());
            return {std::nullopt, AskOutcome::failed(Strings::localized("ask.failure.search",
                                                                        "Ask could not search and suggests rebuilding the index."))};
        }
    }

    // Gives the reason for a second planning round, or nothing when the first result will do.
    std::optional<AskReplanReason> replanReason() const
    {
        if (result_.isEmpty())
            return AskReplanReason::foundNothing();
        auto cap = AskLimits::tooBroadThreshold(plan_.intent);
        // Too broad needs three things: a plan that is not narrowed, a threshold for its intent,
        // and more records than the threshold. A count equal to the threshold passes.
        if (!plan_.filter.isNarrowed() && cap && result_.recordCount() > *cap)
            return AskReplanReason::tooBroad(result_.total());
        return std::nullopt;
    }

    // Cancelled when stopped; otherwise nothing, with the result, plan and widening
    // of the first rung that found records in force.
    std::optional<AskOutcome> walkLadder()
    {
        // The rungs are worked out once from the plan that failed; plan_ changes only just before
        // the loop is left.
        for (const AskLadderStep& step : AskLadder::rungs(plan_)) {
            if (stop_.stop_requested())
                return AskOutcome::cancelled();
            if (auto rung = AskStage::rungForWidening(step.widening))
                report(AskStage::widened(*rung));
            std::optional<AskResult> found;
            AskPlan stepPlan = step.plan;
            try {
                if (step.kind == AskLadderStep::Kind::fetch) {
                    found = retrieval_.semanticFetch(step.plan, question_, parameters_.hybridRetrieval).get();
                } else if (retrieval_.transcript) {
                    // Without a transcript callback this kind of rung finds nothing and the loop
                    // moves on.
                    AskResult transcript = retrieval_.transcript(step.meetingID).get();
                    // A meeting too long to read whole is not cut down here; found stays empty and
                    // the next rung is tried.
                    if (fitsWhole(transcript))
                        found = std::move(transcript);
                    // A whole-meeting step carries no plan of its own, so one is built from the
                    // current intent and that single meeting.
                    stepPlan = AskPlan{plan_.intent, {}};
                    stepPlan.filter.meetingIDs = {step.meetingID};
                }
            } catch (...) {
                if (stop_.stop_requested())
                    return AskOutcome::cancelled();
                // One failing rung does not end the run, as a later one may still find records.
                log("ask ladder rung failed: ", std::current_exception());
                continue;
            }
            if (stop_.stop_requested())
                return AskOutcome::cancelled();
            // The first rung with records wins. Result, plan and widening are replaced together so
            // that chips and provenance match what was read.
            if (found && !found->isEmpty()) {
                result_ = std::move(*found);
                plan_ = std::move(stepPlan);
                widening_ = step.widening;
                reportFound();
                return std::nullopt;
            }
        }
        // Also empty when no rung helped; the caller tells the two cases apart by
        // result_.isEmpty().
        return std::nullopt;
    }

    bool fitsWhole(const AskResult& result) const
    {
        auto transcript = result.as<AskResult::Transcript>();
        if (!transcript || transcript->lines.empty())
            return false;
        // The smaller limit decides: if the history leaves less room than the fixed cap, that
        // remaining room counts. A transcript of exactly that length still fits.
        const std::int64_t room = std::min(AskLimits::wholeMeetingCharacters, recordBudget_);
        return AskAnswerTask::transcriptLength(transcript->meeting, transcript->summary, transcript->lines, self_) <= room;
    }

    bool matchedOnTopic() const
    {
        // After a ladder rung the records no longer stand for a match on the phrase. A replanned
        // search does count, since its own plan was run in full.
        return (widening_ == AskWidening::none || widening_ == AskWidening::replanned) && !plan_.filter.text.empty();
    }

    AskTurn turn(std::vector<AskChip> chips, AskProvenance provenance, std::string answer, bool generated) const
    {
        // Stores result_, the complete fetched result, even when the model was shown a shortened
        // one.
        return AskTurn{AskUUID::make(), question_, plan_, std::move(chips), result_, provenance, std::move(answer), generated};
    }

    // Builds a turn whose text comes from fixed wording, marked as not generated. It serves
    // statistics and empty results only.
    AskOutcome fixedTurn(std::string answer) const
    {
        const bool stats = result_.as<AskResult::Stats>() != nullptr;
        // A statistics result counts as one record, since it is a single set of figures; otherwise
        // the result is empty and nothing was read.
        const std::int64_t count = stats ? 1 : 0;
        const std::int64_t total = stats ? 1 : result_.total();
        AskProvenance provenance = AskProvenance::make(count, count, total, std::nullopt, 0, replanned_, matchedOnTopic(), widening_);
        return AskOutcome::answered(turn(AskChip::chips(plan_, context_, widening_), provenance, std::move(answer), false));
    }

    AskOutcome answer()
    {
        // A shortened copy for the prompt; result_ stays whole for the counts and the stored turn.
        const AskResult fitted = AskBudget::fitted(result_, recordBudget_);
        // Reported only when records were left out, for example 40 read of 120 fetched.
        if (fitted.recordCount() < result_.recordCount())
            report(AskStage::reading(fitted.recordCount(), result_.recordCount()));
        // The three counts are records read, records fetched and records matched. With 500
        // matches, 120 fetched and 40 fitting the budget they are 40, 120 and 500.
        const AskProvenance provenance = AskProvenance::make(
            std::min(result_.recordCount(), fitted.recordCount()), std::min(result_.total(), result_.recordCount()),
            result_.total(), std::nullopt, AskBudget::unsummarisedCount(result_), replanned_, matchedOnTopic(), widening_);
        const AskAnswerTask::Input input{question_, fitted, self_, plan_.filter.speakerIDs, provenance, answerHistory_};
        const AskAnswerTask task{parameters_.answerSystemPrompt};
        report(AskStage(AskStage::Plain::answering));

        std::optional<std::string> text;
        std::exception_ptr error;
        // With a partial-answer callback the text is streamed by stream(); without one the task
        // runner makes the call and does its own attempts.
        if (callbacks_.onPartialAnswer) {
            if (auto outcome = stream(task, input, text, error))
                return *outcome;
        } else {
            try {
                text = runner_.run(task, input, stop_);
            } catch (...) {
                error = std::current_exception();
            }
            // The runner may signal a stop by throwing, so both the token and the exception type
            // are checked before a failure is assumed.
            if (stop_.stop_requested() || (error && isCancellation(error)))
                return AskOutcome::cancelled();
        }
        if (!text) {
            log("ask answer failed: ", error);
            return AskOutcome::failed(Strings::format("ask.failure.answer", "Ask found this many records but could not summarise them.",
                                                      {result_.total()}));
        }
        // For droppedText the chips come from the plan before the ladder, which still holds the
        // phrase that was dropped. The turn itself keeps the plan that was run.
        const AskPlan& chipPlan = widening_ == AskWidening::droppedText ? planBeforeLadder_ : plan_;
        return AskOutcome::answered(turn(AskChip::chips(chipPlan, context_, widening_), provenance, std::move(*text), true));
    }

    // The answer read as the model writes it. Sets `text` on success, else `error`
    // to the first attempt's failure; gives an outcome only when stopped.
    std::optional<AskOutcome> stream(const AskAnswerTask& task, const AskAnswerTask::Input& input, std::optional<std::string>& text,
                                     std::exception_ptr& error)
    {
        // Built once, so each attempt sends the same prompt.
        const Prompt prompt = task.prompt(input);
        const std::int64_t limit = AskAnswerTask::characterLimit(input.result, input.provenance.widened);
        // At least one attempt must run, or the caller would get neither text nor error;
        // AskParameters::clamped() keeps the number at 1 or more.
        for (std::int64_t attempt = 0; attempt < runner_.maxAttempts; ++attempt) {
            if (attempt > 0) {
                report(AskStage(AskStage::Plain::retrying));
                // The empty text clears what the failed attempt had already shown.
                partial(std::string());
            }
            std::string written;
            try {
                std::unique_ptr<TextStream> pieces = engine_->stream(prompt, runner_.generation);
                while (auto piece = pieces->next()) {
                    if (stop_.stop_requested())
                        return AskOutcome::cancelled();
                    written += *piece;
                    // Each partial carries the whole text so far, not just the new piece. With a
                    // limit of 600 and 590 characters written, a piece of 20 makes 610: the shown
                    // text is cut at a sentence and reading stops.
                    if (askCharacterCount(written) <= limit) {
                        partial(written);
                    } else {
                        // Without a sentence to cut at, the shown text becomes empty. written
                        // keeps its full length and is handed to parse() as it is.
                        partial(truncatedAtSentence(written, limit).value_or(std::string()));
                        break;
                    }
                }
            } catch (...) {
                if (stop_.stop_requested())
                    return AskOutcome::cancelled();
                // Later failures do not replace the first one, which is the one that gets logged.
                if (!error)
                    error = std::current_exception();
                continue;
            }
            // A stop is the caller's, never a failed attempt: no retry, no failure text.
            if (stop_.stop_requested())
                return AskOutcome::cancelled();
            try {
                // parse() can reject a text that was streamed to its end; that uses up an attempt
                // just like a broken stream.
                text = task.parse(written, input);
                return std::nullopt;
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        return std::nullopt;
    }

    const std::string& question_;
    const AskContext& context_;
    const AskRetrieval& retrieval_;
    const AskParameters& parameters_;
    const AskPipeline::Callbacks& callbacks_;
    std::stop_token stop_;
    // Has to stay above engine_: members are initialised in the order of declaration, and runner_
    // takes its copy of the pointer before the constructor moves it into engine_.
    LanguageTaskRunner runner_;
    std::shared_ptr<LanguageEngine> engine_;
    std::vector<AskTurnSummary> planHistory_;
    std::vector<AskAnswerHistory> answerHistory_;
    std::optional<AskContext::Speaker> self_;

    AskPlan plan_;
    AskPlan planBeforeLadder_;
    AskResult result_;
    bool replanned_ = false;
    AskWidening widening_ = AskWidening::none;
    std::int64_t budget_ = 0;
    // What remains of budget_ after the trimmed history; zero until run() has worked it out.
    std::int64_t recordBudget_ = 0;
};

} // namespace

// Runs on the calling thread until an outcome exists. Exceptions that escape the run are logged
// and turned into a failed outcome, so callers need to handle only AskOutcome.
AskOutcome AskPipeline::run(const std::string& question, const AskConversation& conversation, const AskContext& context,
                            std::shared_ptr<LanguageEngine> engine, const AskRetrieval& retrieval, const AskParameters& parameters,
                            std::optional<AskPlan> plan, const Callbacks& callbacks, std::stop_token stop)
{
    // The AskRun is constructed inside the try, so a failure while copying the histories is
    // covered as well.
    try {
        AskRun run(question, conversation, context, std::move(engine), retrieval, parameters, callbacks, std::move(stop));
        return run.run(std::move(plan));
    } catch (const std::exception& e) {
        // Only a callback or a formatter can get here; the run still ends in a message.
        if (callbacks.log)
            callbacks.log(std::string("ask run failed: ") + e.what());
        return AskOutcome::failed(Strings::localized("ask.failure.search", "Ask could not search and suggests rebuilding the index."));
    } catch (...) {
        // Catches what does not derive from std::exception, where there is no message to add to
        // the log.
        if (callbacks.log)
            callbacks.log("ask run failed: unknown error");
        return AskOutcome::failed(Strings::localized("ask.failure.search", "Ask could not search and suggests rebuilding the index."));
    }
}

} // namespace vellumo
