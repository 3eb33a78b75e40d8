/*
 * Words each kind of unreadable reply as a sentence: the constructor passes kind and key to
 * describe and hands the result to std::runtime_error, so what() carries it.
 */
#include "language/SummaryReplyError.h"

namespace vellumo {

namespace {

std::string describe(SummaryReplyError::Kind kind, const std::string& key)
{
    switch (kind) {
    case SummaryReplyError::Kind::missingString: return "the reply has no text for \"" + key + "\"";
    case SummaryReplyError::Kind::notAnArray: return "the reply's \"" + key + "\" is not a list";
    case SummaryReplyError::Kind::nonStringElement: return "the reply's \"" + key + "\" holds something that is not text";
    case SummaryReplyError::Kind::noJSONObject: return "the reply holds no JSON object";
    case SummaryReplyError::Kind::actionNotAnObject: return "an action item of the reply is not an object";
    case SummaryReplyError::Kind::nonStringOwner: return "an action item's owner is not text";
    }
    return "the reply could not be read";
}

} // namespace

// The base class is initialized before the members, so describe still sees the whole key; only
// then is it moved into key_.
SummaryReplyError::SummaryReplyError(Kind kind, std::string key)
    : std::runtime_error(describe(kind, key)), kind_(kind), key_(std::move(key))
{
}

} // namespace vellumo
