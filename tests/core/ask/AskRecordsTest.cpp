/*
 * Checks the values that asking passes around: plans with their filters, the store queries built
 * from them, and results that report their own size, kind and keys. The data runs from a filter
 * through a plan to a query, and on the way back from a meeting record through a brief to a
 * result. Everything is built in memory, and no state is shared between tests. Filters and results
 * are filled by position, so a field added in the middle of one of those types shifts the values
 * here.
 */
#include "ask/AskPlan.h"
#include "ask/AskResult.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vellumo;

namespace {

// Days count from 1: day(1) is the base second itself and each later day adds 86400, so day(3) is
// 1740992400.
SystemTime day(int n)
{
    return SystemTime{std::chrono::seconds{1740819600 + std::int64_t{n - 1} * 86400}};
}

AskPlan plan(AskIntent intent, AskFilter filter = {})
{
    return AskPlan{intent, std::move(filter)};
}

// A participant with a name also gets an ID made from it, such as "id-Ann"; without a name both
// stay empty, which stands for a label nobody is bound to.
Participant bound(std::string label, std::optional<std::string> name)
{
    Participant p;
    p.label = std::move(label);
    // Must run before the next line, which moves the name away.
    p.speakerID = name ? std::optional<std::string>("id-" + *name) : std::nullopt;
    p.speakerName = std::move(name);
    return p;
}

} // namespace

TEST(AskPlanRecords, OnlyDatesMeetingsAndSeriesNarrowAFilter)
{
    const DateRange march{day(1), day(31)};
    struct Case {
        AskFilter filter;
        bool narrowed;
    };
    // Each row after the first sets one field, in the order text, speakers, meetings, series
    // titles, dates. A phrase or a speaker leaves the filter un-narrowed.
    const Case cases[] = {
        {{}, false},
        {{{"budget"}, {}, {}, {}, std::nullopt}, false},
        {{{}, {"ann"}, {}, {}, std::nullopt}, false},
        {{{}, {}, {}, {}, march}, true},
        {{{}, {}, {"m1"}, {}, std::nullopt}, true},
        {{{}, {}, {}, {"Weekly sync"}, std::nullopt}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filter.isNarrowed(), c.narrowed) << ::testing::PrintToString(c.filter.text);

    // The same two meetings in another order make a different plan, since equality compares the
    // lists in sequence.
    AskFilter a{{}, {}, {"m1", "m2"}, {}, std::nullopt};
    AskFilter b{{}, {}, {"m2", "m1"}, {}, std::nullopt};
    EXPECT_NE(plan(AskIntent::meetings, a), plan(AskIntent::meetings, b));
    EXPECT_NE(plan(AskIntent::meetings, a), plan(AskIntent::digest, a));
}

TEST(AskPlanRecords, PlanBecomesQueriesOfTheRecordLimit)
{
    const DateRange range{day(2), day(3)};
    AskPlan p = plan(AskIntent::utterances, {{"budget", "costs"}, {"ann"}, {"m1"}, {"Weekly"}, range});

    MeetingQuery meetings = p.meetingQuery();
    EXPECT_EQ(meetings.text, p.filter.text);
    EXPECT_EQ(meetings.speakerIDs, p.filter.speakerIDs);
    EXPECT_EQ(meetings.meetingIDs, p.filter.meetingIDs);
    // The series title "Weekly" is not turned into a group ID.
    EXPECT_TRUE(meetings.groupIDs.empty());
    EXPECT_EQ(meetings.dateRange, range);
    EXPECT_FALSE(meetings.hasSummary.has_value());
    EXPECT_EQ(meetings.limit, 50);
    EXPECT_EQ(meetings.offset, 0);

    TranscriptQuery lines = p.transcriptQuery(Order::bestMatch);
    EXPECT_EQ(lines.text, p.filter.text);
    EXPECT_EQ(lines.speakerIDs, p.filter.speakerIDs);
    EXPECT_EQ(lines.meetingIDs, p.filter.meetingIDs);
    EXPECT_EQ(lines.dateRange, range);
    EXPECT_EQ(lines.variant, Variant::original);
    EXPECT_EQ(lines.order, Order::bestMatch);
    EXPECT_EQ(lines.limit, 50);

    // The text form of every intent must read back as the same intent; the line after the loop
    // shows that reading is case-sensitive.
    for (AskIntent intent : allAskIntents)
        EXPECT_EQ(askIntentFromText(askIntentText(intent)), intent);
    EXPECT_EQ(askIntentFromText("Meetings"), std::nullopt);
}

TEST(AskResultRecords, BriefTakesSummaryTitleAndNamesOfBoundLabelsWithRepeats)
{
    MeetingRecord record;
    record.id = "m1";
    record.folder = "2025.03.01-0900";
    record.startedAt = day(1);
    record.durationSeconds = 1800;
    record.groupName = "Sales";
    // Four labels give three names: system_0 has none and is skipped, while the two labels bound
    // to Ann both count.
    record.participants = {bound("mic_0", "Me"), bound("system_0", std::nullopt), bound("system_1", "Ann"), bound("system_2", "Ann")};

    MeetingBrief brief = MeetingBrief::from(record);
    EXPECT_EQ(brief, (MeetingBrief{"m1", "2025.03.01-0900", std::nullopt, "Sales", record.startedAt, 1800, {"Me", "Ann", "Ann"}, false}));

    // The title is tried in steps: the record's own first, then the summary's, then none. An
    // untitled summary still sets hasSummary.
    record.summary = SummaryRecord{};
    EXPECT_EQ(MeetingBrief::from(record).title, std::nullopt); // a summary without a title
    EXPECT_TRUE(MeetingBrief::from(record).hasSummary);
    record.summary->title = "From the summary";
    EXPECT_EQ(MeetingBrief::from(record).title, "From the summary");
    record.title = "Own title";
    EXPECT_EQ(MeetingBrief::from(record).title, "Own title");
}

TEST(AskResultRecords, CountsTotalsKindsAndKeysPerCase)
{
    MeetingBrief brief{"m1", "f", std::nullopt, std::nullopt, {}, 60, {}, false};
    Utterance line;
    line.meetingID = "m1";
    line.startMs = 500;
    // Differs from the first line only in its text, so both get the same key: an utterance is
    // identified by meeting and start time.
    Utterance sameStart = line;
    sameStart.text = "another line";

    struct Case {
        const char* name;
        AskResult result;
        bool empty;
        std::int64_t records;
        std::int64_t total;
        AskIntent kind;
        std::vector<AskRecordKey> keys;
    };
    // The record count is what the result holds and the total is what matched, as in 10 of 42
    // meetings. Statistics count as one record even when they are empty, and have no keys. A
    // transcript reports the digest kind but gives utterance keys for its lines.
    const Case cases[] = {
        {"meetings", AskResult::Meetings{std::vector<MeetingBrief>(10, brief), 42}, false, 10, 42, AskIntent::meetings,
         std::vector<AskRecordKey>(10, AskRecordKey::forMeeting("m1"))},
        {"empty meetings", AskResult::Meetings{{}, 0}, true, 0, 0, AskIntent::meetings, {}},
        {"digest", AskResult::Digest{{{brief, std::nullopt}}, 3}, false, 1, 3, AskIntent::digest, {AskRecordKey::forDigest("m1")}},
        {"utterances", AskResult::Utterances{{line, sameStart}, 7}, false, 2, 7, AskIntent::utterances,
         {AskRecordKey::forUtterance("m1", 500), AskRecordKey::forUtterance("m1", 500)}},
        {"actions", AskResult::Actions{{{0, "Send", std::nullopt, brief}}, 9}, false, 1, 9, AskIntent::actions,
         {AskRecordKey::forAction(0)}},
        {"stats of nothing", AskResult::Stats{AskStats{}}, true, 1, 1, AskIntent::stats, {}},
        {"stats", AskResult::Stats{AskStats{2, 120, std::nullopt, {}}}, false, 1, 1, AskIntent::stats, {}},
        {"empty transcript", AskResult::Transcript{brief, std::nullopt, {}, 0}, true, 0, 0, AskIntent::digest, {}},
        {"transcript", AskResult::Transcript{brief, std::nullopt, {line}, 1}, false, 1, 1, AskIntent::digest,
         {AskRecordKey::forUtterance("m1", 500)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.isEmpty(), c.empty);
        EXPECT_EQ(c.result.recordCount(), c.records);
        EXPECT_EQ(c.result.total(), c.total);
        EXPECT_EQ(c.result.kind(), c.kind);
        EXPECT_EQ(c.result.recordKeys(), c.keys);
    }
    // The kind is part of the key, so a meeting shown as a digest is not the same record as that
    // meeting in a list.
    EXPECT_NE(AskRecordKey::forMeeting("m1"), AskRecordKey::forDigest("m1"));
    AskRecordKeyHash hash;
    // Equal keys must hash alike, or an unordered container would miss them.
    EXPECT_EQ(hash(AskRecordKey::forUtterance("m1", 5)), hash(AskRecordKey::forUtterance("m1", 5)));
}

