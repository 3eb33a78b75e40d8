/*
 * Turns stored meeting records into the short form an answer shows, and answers the same questions
 * of a result whichever kind of material it holds. The result's methods visit its variant, and
 * overloaded helpers pick the record list, key and intent for the case held. Statistics have no
 * record list or stored total, so visitors that need one branch at compile time before reaching
 * for it. The keys identify shown records in later turns, and the hash lets them sit in unordered
 * sets.
 */
#include "ask/AskResult.h"

#include <functional>
#include <type_traits>

namespace vellumo {

namespace {

// Per case: the records held (statistics hold none of their own), and their keys.
const std::vector<MeetingBrief>& records(const AskResult::Meetings& c) { return c.briefs; }
const std::vector<MeetingDigest>& records(const AskResult::Digest& c) { return c.digests; }
const std::vector<Utterance>& records(const AskResult::Utterances& c) { return c.lines; }
const std::vector<ActionRow>& records(const AskResult::Actions& c) { return c.rows; }
const std::vector<Utterance>& records(const AskResult::Transcript& c) { return c.lines; }

AskRecordKey keyOf(const MeetingBrief& brief) { return AskRecordKey::forMeeting(brief.id); }
AskRecordKey keyOf(const MeetingDigest& digest) { return AskRecordKey::forDigest(digest.meeting.id); }
AskRecordKey keyOf(const Utterance& line) { return AskRecordKey::forUtterance(line.meetingID, line.startMs); }
AskRecordKey keyOf(const ActionRow& row) { return AskRecordKey::forAction(row.id); }

// A transcript is read as a digest of one meeting.
AskIntent kindOf(const AskResult::Meetings&) { return AskIntent::meetings; }
AskIntent kindOf(const AskResult::Digest&) { return AskIntent::digest; }
AskIntent kindOf(const AskResult::Utterances&) { return AskIntent::utterances; }
AskIntent kindOf(const AskResult::Actions&) { return AskIntent::actions; }
AskIntent kindOf(const AskResult::Stats&) { return AskIntent::stats; }
AskIntent kindOf(const AskResult::Transcript&) { return AskIntent::digest; }

// The visitors pass the type of a const reference, so it is decayed first; compared as it stands
// it would not match, and the statistics branch would never be taken.
template <typename C>
constexpr bool isStats = std::is_same_v<std::decay_t<C>, AskResult::Stats>;

} // namespace

MeetingBrief MeetingBrief::from(const MeetingRecord& record)
{
    MeetingBrief brief;
    brief.id = record.id;
    brief.folder = record.folder;
    // Presence decides, not content: the meeting's own title wins even when it is an empty string,
    // and with neither title the field stays unset.
    brief.title = record.title ? record.title : (record.summary ? record.summary->title : std::nullopt);
    brief.group = record.groupName;
    brief.startedAt = record.startedAt;
    brief.durationSeconds = record.durationSeconds;
    for (const Participant& participant : record.participants)
        if (participant.speakerName)
            brief.participants.push_back(*participant.speakerName);
    brief.hasSummary = record.summary.has_value();
    return brief;
}

std::size_t AskRecordKeyHash::operator()(const AskRecordKey& key) const
{
    // The kind seeds the hash, so a meeting and a digest with the same id start from different
    // values. The three fields that equality compares all take part.
    std::size_t seed = std::hash<int>{}(static_cast<int>(key.kind));
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(key.meeting));
    mix(std::hash<std::int64_t>{}(key.number));
    return seed;
}

bool AskResult::isEmpty() const
{
    return std::visit(
        [](const auto& c) {
            if constexpr (isStats<decltype(c)>)
                return c.stats.meetings == 0;
            else
                return records(c).empty();
        },
        value);
}

std::int64_t AskResult::recordCount() const
{
    return std::visit(
        [](const auto& c) -> std::int64_t {
            // Statistics of no meeting still count as one record here although isEmpty reports
            // true, so comparing the count with zero is no substitute for that test.
            if constexpr (isStats<decltype(c)>)
                return 1;
            else
                return static_cast<std::int64_t>(records(c).size());
        },
        value);
}

std::int64_t AskResult::total() const
{
    return std::visit(
        [](const auto& c) -> std::int64_t {
            if constexpr (isStats<decltype(c)>)
                return 1;
            else
                return c.total;
        },
        value);
}

AskIntent AskResult::kind() const
{
    return std::visit([](const auto& c) { return kindOf(c); }, value);
}

std::vector<AskRecordKey> AskResult::recordKeys() const
{
    return std::visit(
        [](const auto& c) {
            std::vector<AskRecordKey> keys;
            if constexpr (!isStats<decltype(c)>)
                for (const auto& record : records(c))
                    keys.push_back(keyOf(record));
            return keys;
        },
        value);
}

} // namespace vellumo
