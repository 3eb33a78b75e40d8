/*
 * Converts intents to and from text and turns a plan's filter into the query types used for the
 * archive. Both query builders copy the same four filter fields and start at offset 0 with the
 * fixed record limit, so a new filter field has to be added to each.
 */
#include "ask/AskPlan.h"

namespace vellumo {

std::string_view askIntentText(AskIntent intent)
{
    switch (intent) {
    case AskIntent::meetings:
        return "meetings";
    case AskIntent::digest:
        return "digest";
    case AskIntent::utterances:
        return "utterances";
    case AskIntent::actions:
        return "actions";
    case AskIntent::stats:
        return "stats";
    }
    // Reached only by a value outside the enumerators.
    return "meetings";
}

std::optional<AskIntent> askIntentFromText(std::string_view text)
{
    // Searching through askIntentText keeps both directions in step, but an intent missing from
    // allAskIntents would never be found.
    for (AskIntent intent : allAskIntents)
        if (askIntentText(intent) == text)
            return intent;
    return std::nullopt;
}

bool AskFilter::isNarrowed() const
{
    return dateRange.has_value() || !meetingIDs.empty() || !seriesNames.empty();
}

MeetingQuery AskPlan::meetingQuery() const
{
    MeetingQuery query;
    query.text = filter.text;
    query.speakerIDs = filter.speakerIDs;
    query.meetingIDs = filter.meetingIDs;
    query.dateRange = filter.dateRange;
    query.limit = recordLimit;
    query.offset = 0;
    return query;
}

TranscriptQuery AskPlan::transcriptQuery(Order order) const
{
    TranscriptQuery query;
    query.text = filter.text;
    query.speakerIDs = filter.speakerIDs;
    query.meetingIDs = filter.meetingIDs;
    query.dateRange = filter.dateRange;
    query.variant = Variant::original;
    query.order = order;
    query.limit = recordLimit;
    query.offset = 0;
    return query;
}

} // namespace vellumo
