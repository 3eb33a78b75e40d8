/*
 * Maps each kind of question to its base answer length and to the record count that makes it too
 * broad.
 */
#include "ask/AskLimits.h"

#include "ask/AskPlan.h"

namespace vellumo {

std::int64_t AskLimits::answerCharacters(AskIntent intent)
{
    switch (intent) {
    case AskIntent::digest:
        return 1200;
    case AskIntent::utterances:
        return 600;
    case AskIntent::actions:
        return 300;
    // Both share the base limit of 240 returned below.
    case AskIntent::meetings:
    case AskIntent::stats:
        break;
    }
    return widenedNoteCharacters;
}

std::optional<std::int64_t> AskLimits::tooBroadThreshold(AskIntent intent)
{
    switch (intent) {
    case AskIntent::meetings:
        return 40;
    case AskIntent::digest:
        return 8;
    case AskIntent::actions:
        return 60;
    // No threshold, so their size alone never causes replanning.
    case AskIntent::utterances:
    case AskIntent::stats:
        break;
    }
    return std::nullopt;
}

} // namespace vellumo
