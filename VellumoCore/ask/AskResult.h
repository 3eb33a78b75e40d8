#pragma once

#include "ask/AskPlan.h"
#include "queries/QueryRecords.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellumo {

// One meeting as an Ask answer shows it.
struct MeetingBrief {
    std::string id;
    std::string folder;
    std::optional<std::string> title; // the meeting's own, else its summary's
    std::optional<std::string> group; // the group's display name
    SystemTime startedAt{};
    std::int64_t durationSeconds = 0;
    std::vector<std::string> participants; // names of bound labels, in label order, repeats kept
    bool hasSummary = false;

    bool operator==(const MeetingBrief&) const = default;

    static MeetingBrief from(const MeetingRecord& record);
};

// A meeting with its summary: the record of a digest answer.
struct MeetingDigest {
    MeetingBrief meeting;
    std::optional<SummaryRecord> summary;

    bool operator==(const MeetingDigest&) const = default;
};

// One action item of a meeting's summary. `id` is the row's position in the
// list it came in, from 0 across all meetings; it means nothing outside that list.
struct ActionRow {
    std::int64_t id = 0;
    std::string text;
    std::optional<std::string> owner;
    MeetingBrief meeting;

    bool operator==(const ActionRow&) const = default;
};

// Archive figures for a plan's filter.
struct AskStats {
    // A person's tally: meetings taken part in, and those meetings' summed
    // length (whole meetings, not the person's speaking time).
    struct Person {
        std::string id;
        std::string name; // the id when the person has no name
        std::int64_t meetings = 0;
        std::int64_t seconds = 0;

        bool operator==(const Person&) const = default;
    };

    std::int64_t meetings = 0;
    std::int64_t totalSeconds = 0;
    // Start of the earliest to start of the latest matching meeting.
    std::optional<DateRange> range;
    std::vector<Person> people; // kept in the order given

    bool operator==(const AskStats&) const = default;
};

// The identity of one record a result showed, to recognise it in a later turn.
struct AskRecordKey {
    enum class Kind { meeting, digest, action, utterance };

    Kind kind = Kind::meeting;
    std::string meeting;      // meeting, digest, utterance
    std::int64_t number = 0;  // action: the row id; utterance: the line's startMs

    bool operator==(const AskRecordKey&) const = default;

    static AskRecordKey forMeeting(std::string id) { return {Kind::meeting, std::move(id), 0}; }
    static AskRecordKey forDigest(std::string id) { return {Kind::digest, std::move(id), 0}; }
    static AskRecordKey forAction(std::int64_t id) { return {Kind::action, {}, id}; }
    static AskRecordKey forUtterance(std::string meeting, std::int64_t startMs) { return {Kind::utterance, std::move(meeting), startMs}; }
};

struct AskRecordKeyHash {
    std::size_t operator()(const AskRecordKey& key) const;
};

// The material an answer is written from: the records one plan fetched and
// how many matched in all (which can exceed the records held).
struct AskResult {
    struct Meetings {
        std::vector<MeetingBrief> briefs;
        std::int64_t total = 0;
        bool operator==(const Meetings&) const = default;
    };
    struct Digest {
        std::vector<MeetingDigest> digests;
        std::int64_t total = 0;
        bool operator==(const Digest&) const = default;
    };
    struct Utterances {
        std::vector<Utterance> lines;
        std::int64_t total = 0;
        bool operator==(const Utterances&) const = default;
    };
    struct Actions {
        std::vector<ActionRow> rows;
        std::int64_t total = 0;
        bool operator==(const Actions&) const = default;
    };
    struct Stats {
        AskStats stats;
        bool operator==(const Stats&) const = default;
    };
    // One meeting read whole, its lines in transcript order.
    struct Transcript {
        MeetingBrief meeting;
        std::optional<SummaryRecord> summary;
        std::vector<Utterance> lines;
        std::int64_t total = 0;
        bool operator==(const Transcript&) const = default;
    };

    using Case = std::variant<Meetings, Digest, Utterances, Actions, Stats, Transcript>;
    Case value;

    AskResult() : value(Meetings{}) {}
    AskResult(Case value) : value(std::move(value)) {}
    AskResult(Meetings c) : value(std::move(c)) {}
    AskResult(Digest c) : value(std::move(c)) {}
    AskResult(Utterances c) : value(std::move(c)) {}
    AskResult(Actions c) : value(std::move(c)) {}
    AskResult(Stats c) : value(std::move(c)) {}
    AskResult(Transcript c) : value(std::move(c)) {}

    bool operator==(const AskResult&) const = default;

    template <typename C>
    const C* as() const { return std::get_if<C>(&value); }

    // No record: an empty list, or statistics of no meeting.
    bool isEmpty() const;
    // Records held; statistics count as one.
    std::int64_t recordCount() const;
    // Records matched in all; statistics count as one.
    std::int64_t total() const;
    // The intent the result answers; a transcript counts as a digest.
    AskIntent kind() const;
    // One key per record in record order; statistics and a transcript's brief have none.
    std::vector<AskRecordKey> recordKeys() const;
};

} // namespace vellumo
