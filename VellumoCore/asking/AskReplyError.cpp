/*
 * Gives each kind of unusable reply a fixed message for what(), while the kind itself is kept for
 * callers to test and compare.
 */
#include "asking/AskReplyError.h"

namespace vellumo {

namespace {

const char* describe(AskReplyError::Kind kind)
{
    switch (kind) {
    case AskReplyError::Kind::unknownFilters: return "the plan names no person, meeting or series that exists";
    case AskReplyError::Kind::badDateRange: return "the plan's from/to dates are not a valid range";
    case AskReplyError::Kind::emptySentence: return "the answer is empty";
    case AskReplyError::Kind::sentenceTooLong: return "the answer's first sentence is longer than the limit";
    case AskReplyError::Kind::unknownIntent: return "the plan has no known intent";
    case AskReplyError::Kind::conflictingDates: return "the plan gives both a period and from/to dates";
    }
    // Reached only for a value without a case above, so a new Kind needs its own text there.
    return "unusable reply";
}

} // namespace

AskReplyError::AskReplyError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

} // namespace vellumo
