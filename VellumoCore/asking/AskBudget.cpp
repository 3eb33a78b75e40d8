/*
 * Turns a model's token allowance into a character budget and cuts record lists down to it. Each
 * costOf overload estimates the characters one record takes, and fittedRecords adds these up to
 * find how many leading records to keep. The fitted method applies that to whichever kind of list
 * the result holds.
 */
#include "asking/AskBudget.h"

#include "ask/AskLimits.h"
#include "asking/AskAnswerTask.h"

#include <algorithm>

namespace vellumo {

namespace {

// A missing title counts as 8 characters. A 12-character title with participants of 5 and 6
// characters costs 12 + 5 + 6 + 40 = 63.
std::int64_t costOf(const MeetingBrief& brief)
{
    std::int64_t cost = brief.title ? askCharacterCount(*brief.title) : 8;
    for (const std::string& name : brief.participants)
        cost += askCharacterCount(name);
    return cost + 40;
}

// Without a summary there is no text to measure, so a flat 80 stands in for it.
std::int64_t costOf(const MeetingDigest& digest)
{
    if (!digest.summary)
        return 80;
    const SummaryRecord& summary = *digest.summary;
    std::int64_t cost = askCharacterCount(summary.text);
    for (const std::string& topic : summary.topics)
        cost += askCharacterCount(topic);
    for (const std::string& question : summary.questions)
        cost += askCharacterCount(question);
    for (const ActionItem& action : summary.actions)
        cost += askCharacterCount(action.text);
    return cost + 120;
}

std::int64_t costOf(const Utterance& line)
{
    return askCharacterCount(line.text) + 48;
}

std::int64_t costOf(const ActionRow& row)
{
    return askCharacterCount(row.text) + (row.owner ? askCharacterCount(*row.owner) : 0) + 40;
}

// Keeps a prefix, so the order is preserved and a later, smaller record is not pulled forward.
// With costs 50, 60 and 40 and a budget of 120, the sums run 50, 110, 150, and two records stay.
template <typename Record>
std::vector<Record> fittedRecords(const std::vector<Record>& records, std::int64_t budget)
{
    std::int64_t sum = 0;
    std::size_t kept = 0;
    for (const Record& record : records) {
        sum += costOf(record);
        if (sum > budget)
            break;
        ++kept;
    }
    // The exception for the first record means the returned list can cost more than the budget,
    // even when the budget is 0.
    if (kept == 0 && !records.empty())
        kept = 1;
    return std::vector<Record>(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kept));
}

} // namespace

// For 8192 context and 1024 reserved tokens, 6168 remain, giving 18504 characters. The ceiling
// takes over above 40000 remaining tokens.
std::int64_t AskBudget::characterBudget(std::int64_t contextTokens, std::int64_t reservedTokens)
{
    const std::int64_t tokens = std::max<std::int64_t>(contextTokens - reservedTokens - freeTokens, 0);
    return std::min(tokens * charactersPerToken, ceiling);
}

std::int64_t AskBudget::historyBudget(std::int64_t characterBudget)
{
    return static_cast<std::int64_t>(static_cast<double>(characterBudget) * AskLimits::historyShare);
}

// The total is copied unchanged, so it can exceed the number of records left in the list.
AskResult AskBudget::fitted(const AskResult& result, std::int64_t budget)
{
    if (auto c = result.as<AskResult::Meetings>())
        return AskResult::Meetings{fittedRecords(c->briefs, budget), c->total};
    if (auto c = result.as<AskResult::Digest>())
        return AskResult::Digest{fittedRecords(c->digests, budget), c->total};
    if (auto c = result.as<AskResult::Utterances>())
        return AskResult::Utterances{fittedRecords(c->lines, budget), c->total};
    if (auto c = result.as<AskResult::Actions>())
        return AskResult::Actions{fittedRecords(c->rows, budget), c->total};
    return result;
}

// Counts only the digests present in the result it is given, so calling it before or after fitted
// can give different numbers.
std::int64_t AskBudget::unsummarisedCount(const AskResult& result)
{
    if (auto c = result.as<AskResult::Digest>())
        return std::count_if(c->digests.begin(), c->digests.end(), [](const MeetingDigest& d) { return !d.summary; });
    if (auto c = result.as<AskResult::Transcript>())
        return c->summary ? 0 : 1;
    return 0;
}

} // namespace vellumo
