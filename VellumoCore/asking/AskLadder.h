#pragma once

#include "ask/AskContext.h"
#include "ask/AskPlan.h"
#include "asking/AskProvenance.h"

#include <string>
#include <vector>

namespace vellumo {

// One rung of the widening ladder: a looser plan to fetch, or one meeting to read whole.
struct AskLadderStep {
    enum class Kind { fetch, wholeMeeting };

    Kind kind = Kind::fetch;
    AskPlan plan;          // fetch
    std::string meetingID; // wholeMeeting
    AskWidening widening = AskWidening::none;

    bool operator==(const AskLadderStep&) const = default;

    static AskLadderStep fetch(AskPlan plan, AskWidening widening) { return {Kind::fetch, std::move(plan), {}, widening}; }
    static AskLadderStep wholeMeeting(std::string meetingID)
    {
        return {Kind::wholeMeeting, {}, std::move(meetingID), AskWidening::wholeMeeting};
    }
};

// What Ask tries, in order, after a plan found nothing, and what it says when nothing helps.
struct AskLadder {
    // Drop the phrase; read the one named meeting; search lines by meaning in the
    // period; the period's digests. Repeated fetch plans are dropped.
    static std::vector<AskLadderStep> rungs(const AskPlan& plan);
    // The localised answer when nothing matched.
    static std::string emptyAnswerText(const AskPlan& plan, const AskContext& context);
    // "" or a text beginning with one space: the people, meetings and days searched.
    static std::string emptyAnswerScope(const AskPlan& plan, const AskContext& context);
};

} // namespace vellumo
