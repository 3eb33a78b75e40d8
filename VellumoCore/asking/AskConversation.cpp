/*
 * Derives two shorter histories from a session's turns, one for planning and one for answering,
 * and stores the conversation as JSON. Both histories go through lastTurns, which picks the newest
 * turns and lets the caller's function shape each one.
 */
#include "asking/AskConversation.h"

#include "ask/AskLimits.h"
#include "foundation/Json.h"
#include "queries/RecordJson.h"

namespace vellumo {

namespace {

// With 8 turns and a count of 6, copying starts at index 2 and keeps the oldest-first order. The
// count must not be negative: the unsigned cast would make it huge and every turn would be kept.
template <typename T, typename Make>
std::vector<T> lastTurns(const std::vector<AskTurn>& turns, std::int64_t count, Make make)
{
    std::vector<T> out;
    std::size_t first = turns.size() > static_cast<std::size_t>(count) ? turns.size() - static_cast<std::size_t>(count) : 0;
    for (std::size_t i = first; i < turns.size(); ++i)
        out.push_back(make(turns[i]));
    return out;
}

} // namespace

std::vector<AskTurnSummary> AskConversation::planHistory() const
{
    return lastTurns<AskTurnSummary>(turns, AskLimits::planHistoryTurns,
                                     [](const AskTurn& turn) { return AskTurnSummary{turn.question, turn.plan}; });
}

std::vector<AskAnswerHistory> AskConversation::answerHistory() const
{
    // The values are positional and must follow the field order of AskAnswerHistory. Records are
    // passed on as keys and a count.
    return lastTurns<AskAnswerHistory>(turns, AskLimits::answerHistoryTurns, [](const AskTurn& turn) {
        return AskAnswerHistory{turn.question, turn.answer, turn.result.kind(), turn.result.recordKeys(), turn.result.recordCount()};
    });
}

void to_json(Json& json, const AskConversation& conversation)
{
    Json turns = Json::array();
    for (const AskTurn& turn : conversation.turns)
        turns.push_back(turn);
    json = {{"turns", std::move(turns)}};
}

void from_json(const Json& json, AskConversation& conversation)
{
    const Json& turns = RecordJson::required(json, "turns");
    if (!turns.is_array())
        RecordJson::fail("\"turns\" is not an array");
    // Collected separately so that a turn that fails to convert leaves the target conversation as
    // it was.
    AskConversation out;
    for (const Json& turn : turns)
        out.turns.push_back(turn.get<AskTurn>());
    conversation = std::move(out);
}

} // namespace vellumo
