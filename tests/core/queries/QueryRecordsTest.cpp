/*
 * Checks how query records are built from database rows and how they travel through JSON, and pins
 * the defaults of the query structs. Row tests either make a Row in memory or fill a
 * QueriesTestArchive and read it back, which also exercises the participant and summary lookups
 * behind a meeting. The two directions differ in strictness: odd column values fall back to
 * defaults, while odd JSON throws RecordDecodingError. The JSON tests start from two filled sample
 * records and alter one key at a time.
 */
#include "queries/Queries.h"
#include "queries/QueryRecords.h"
#include "database/Row.h"
#include "database/SQLiteError.h"

#include "QueriesTestArchive.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellumo;
using vellumo::test::QueriesTestArchive;
using vellumo::test::utcSeconds;
using nlohmann::json;

namespace {

// Makes a Row without a database, so a test can leave columns out or give them a kind the schema
// would not produce.
Row rowOf(std::initializer_list<std::pair<std::string, SQLValue>> values)
{
    return Row(values);
}

TEST(QueryRecords, VariantTextsAndAllCases)
{
    EXPECT_EQ(variantText(Variant::original), "original");
    EXPECT_EQ(variantText(Variant::corrected), "corrected");
    EXPECT_EQ(variantFromText("corrected"), Variant::corrected);
    // The match is exact: a capital letter, a trailing space or an empty text gives no variant,
    // with no trimming or case folding.
    for (const char* other : {"", "Original", "edited", "original "})
        EXPECT_EQ(variantFromText(other), std::nullopt) << other;
    EXPECT_EQ(allVariants[0], Variant::original);
    EXPECT_EQ(allVariants[1], Variant::corrected);
}

TEST(QueryRecords, QueriesMadeWithoutArgumentsAskForTheFirstFiftyWithNoRestriction)
{
    TranscriptQuery lines;
    EXPECT_TRUE(lines.text.empty() && lines.speakerIDs.empty() && lines.meetingIDs.empty());
    EXPECT_FALSE(lines.dateRange);
    EXPECT_EQ(lines.variant, Variant::original);
    EXPECT_EQ(lines.order, Order::newestFirst);
    EXPECT_EQ(lines.limit, 50);
    EXPECT_EQ(lines.offset, 0);

    MeetingQuery meetings;
    EXPECT_TRUE(meetings.text.empty() && meetings.speakerIDs.empty() && meetings.meetingIDs.empty() &&
                meetings.groupIDs.empty());
    EXPECT_FALSE(meetings.dateRange);
    EXPECT_FALSE(meetings.hasSummary);
    EXPECT_EQ(meetings.limit, 50);
    EXPECT_EQ(meetings.offset, 0);
}

// Each column carries a different value, so a field read from the wrong column shows up as a
// mismatch.
TEST(QueryRecords, UtteranceReadsEveryColumnByName)
{
    Row row = rowOf({{"meeting_id", "m1"}, {"folder", "2025-03-12 14.00"}, {"title", "Weekly"},
                     {"started_at", std::int64_t{1741788000}}, {"label", "S2"}, {"speaker_id", "spkr-1"},
                     {"speaker_name", "Ana"}, {"start_ms", std::int64_t{1500}}, {"end_ms", std::int64_t{4200}},
                     {"text", "the budget"}, {"snippet", "the «budget»"}});
    Utterance u = Utterance::initFromRow(row);
    EXPECT_EQ(u.meetingID, "m1");
    EXPECT_EQ(u.meetingFolder, "2025-03-12 14.00");
    EXPECT_EQ(u.meetingTitle, "Weekly");
    EXPECT_EQ(wholeSeconds(u.startedAt), 1741788000);
    EXPECT_EQ(u.label, "S2");
    EXPECT_EQ(u.speakerID, "spkr-1");
    EXPECT_EQ(u.speakerName, "Ana");
    EXPECT_EQ(u.startMs, 1500);
    EXPECT_EQ(u.endMs, 4200);
    EXPECT_EQ(u.text, "the budget");
    EXPECT_EQ(u.snippet, "the «budget»");
}

// Values of the wrong kind, NULLs and missing columns take the defaults; reading never fails.
TEST(QueryRecords, UnexpectedColumnValuesTakeTheDefaults)
{
    // Each column given here has the wrong kind, and others such as folder and snippet are absent.
    // A real is not accepted for an integer column either: 1741788000.0 leaves the start at 0, and
    // 2.5 is not cut to 2.
    Row odd = rowOf({{"meeting_id", std::int64_t{7}}, {"title", std::int64_t{42}}, {"started_at", 1741788000.0},
                     {"label", SQLValue::null()}, {"start_ms", "1500"}, {"end_ms", 2.5},
                     {"text", SQLValue::Blob{1, 2}}});
    Utterance u = Utterance::initFromRow(odd);
    EXPECT_EQ(u, Utterance{}); // every field at its default
    EXPECT_EQ(wholeSeconds(u.startedAt), 0);

    // Integers do widen to reals, so a score stored as 1 reads as 1.0 and 12 seconds as 12.0. The
    // absent track becomes "system".
    Participant p = Participant::initFromRow(rowOf({{"label", "me"}, {"match_score", std::int64_t{1}},
                                                    {"speech_seconds", std::int64_t{12}}}));
    EXPECT_EQ(p.track, "system");
    EXPECT_EQ(p.matchScore, 1.0);
    EXPECT_EQ(p.speechSeconds, 12.0);
    EXPECT_FALSE(p.speakerID || p.speakerName || p.method);

    // Numeric text is not parsed. The score, being optional, reads as absent, while the seconds
    // fall back to 0.0.
    Participant textScore = Participant::initFromRow(rowOf({{"match_score", "0.9"}, {"speech_seconds", "3"}}));
    EXPECT_FALSE(textScore.matchScore);
    EXPECT_EQ(textScore.speechSeconds, 0.0);
}

TEST(QueryRecords, MeetingRowWithoutStatusReadsAsPending)
{
    QueriesTestArchive archive;
    // The archive holds no rows for "m1", so the lookups on the connection find nothing and the
    // record still comes back, with no participants and no summary.
    MeetingRecord m = MeetingRecord::initFromRow(rowOf({{"id", "m1"}, {"folder", "f"}}), archive.connection());
    EXPECT_EQ(m.status, "pending");
    EXPECT_EQ(m.durationSeconds, 0);
    EXPECT_FALSE(m.title || m.groupID || m.groupName || m.summary);
    EXPECT_TRUE(m.participants.empty());
}

TEST(QueryRecords, MeetingRecordsDifferingInOneMatchScoreAreNotEqual)
{
    MeetingRecord a;
    a.id = "m1";
    a.participants = {Participant{"S1", "system", "spkr-1", "Ana", "voice", 0.91, 30}};
    MeetingRecord b = a;
    EXPECT_EQ(a, b);
    // Equality includes the score itself, so 0.91 against 0.92 differs, and so does a score
    // against none.
    b.participants[0].matchScore = 0.92;
    EXPECT_NE(a, b);
    b.participants[0].matchScore = std::nullopt;
    EXPECT_NE(a, b);
}

TEST(QueryRecords, DatesAreWholeSecondsTruncatedTowardZero)
{
    using namespace std::chrono;
    EXPECT_EQ(wholeSeconds(SystemTime{} + milliseconds{10900}), 10);
    // Tells truncation from rounding down: -10.9 seconds must give -10, where a floor would give
    // -11.
    EXPECT_EQ(wholeSeconds(SystemTime{} - milliseconds{10900}), -10);
    EXPECT_EQ(wholeSeconds(dateFromSeconds(1741788000)), 1741788000);
    // A stray value far beyond the clock's range is pinned, not overflowed.
    EXPECT_GT(wholeSeconds(dateFromSeconds(std::numeric_limits<std::int64_t>::max())), 9'000'000'000);
}

// The meeting record reads its participants and summary on the connection.
TEST(QueryRecords, MeetingRecordLoadsParticipantsByLabelAndItsSummary)
{
    QueriesTestArchive archive;
    archive.meeting("m1", utcSeconds(2025, 3, 12, 14), "Weekly");
    archive.speaker("spkr-1", "Ana");
    // S2 goes in before S1, so the expected order S1, S2, me can only come from sorting by label.
    // Capitals sort before lower case, which puts "me" last.
    archive.participation("m1", "S2", "system", "spkr-1", "voice", 0.87, 40.5);
    archive.participation("m1", "S1", "system");
    archive.participation("m1", "me", "mic", std::nullopt, std::nullopt, std::nullopt, 12);
    archive.transcript("m1", "original", 3);
    archive.summary("m1", "We agreed the budget.", "original", 3, "Budget review", utcSeconds(2025, 3, 12, 15));
    // Ordinals are inserted backwards here and for the topics below, so the lists checked at the
    // end prove ordering by ordinal and not by insertion.
    archive.action("m1", 1, "Send the figures");
    archive.action("m1", 0, "Book the room", "Ana");
    archive.listItem("summary_topics", "m1", 1, "Hiring");
    archive.listItem("summary_topics", "m1", 0, "Budget");
    archive.listItem("summary_questions", "m1", 0, "Who signs?");
    archive.listItem("summary_decisions", "m1", 0, "Freeze travel");

    auto rows = archive.connection().query("SELECT * FROM meetings");
    ASSERT_EQ(rows.size(), 1u);
    MeetingRecord m = MeetingRecord::initFromRow(rows[0], archive.connection());

    // An assertion and not an expectation, because the lines below index into the vector and would
    // read past its end if it were shorter.
    ASSERT_EQ(m.participants.size(), 3u);
    EXPECT_EQ(m.participants[0], (Participant{"S1", "system", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0}));
    // The name "Ana" is not in the participation row; it comes from the speakers row that "spkr-1"
    // points to.
    EXPECT_EQ(m.participants[1], (Participant{"S2", "system", "spkr-1", "Ana", "voice", 0.87, 40.5}));
    EXPECT_EQ(m.participants[2].label, "me");
    EXPECT_EQ(m.participants[2].track, "mic");

    ASSERT_TRUE(m.summary);
    const SummaryRecord& s = *m.summary;
    EXPECT_EQ(s.title, "Budget review");
    EXPECT_EQ(s.text, "We agreed the budget.");
    EXPECT_EQ(s.model, "model");
    EXPECT_EQ(s.source, Variant::original);
    EXPECT_EQ(wholeSeconds(s.createdAt), utcSeconds(2025, 3, 12, 15));
    EXPECT_EQ(s.sourceSegments, 3);
    // The original transcript states 3 segments and the summary was written from 3, so it counts
    // as current.
    EXPECT_FALSE(s.isStale);
    EXPECT_EQ(s.topics, (std::vector<std::string>{"Budget", "Hiring"}));
    EXPECT_EQ(s.questions, (std::vector<std::string>{"Who signs?"}));
    EXPECT_EQ(s.decisions, (std::vector<std::string>{"Freeze travel"}));
    EXPECT_EQ(s.actions, (std::vector<ActionItem>{{"Book the room", "Ana"}, {"Send the figures", std::nullopt}}));
}

TEST(QueryRecords, MeetingRecordFailsWhenItsSummaryCannotBeRead)
{
    QueriesTestArchive archive;
    archive.meeting("m1", 100);
    archive.summary("m1", "text");
    // The summary row stays intact and only one of its list tables is gone. The error must leave
    // initFromRow, so a failed read cannot pass for a meeting that has no summary.
    archive.connection().execute("DROP TABLE summary_topics");
    auto rows = archive.connection().query("SELECT * FROM meetings");
    EXPECT_THROW(MeetingRecord::initFromRow(rows[0], archive.connection()), SQLiteError);
}

// Staleness compares the source transcript's current segment count with the
// count the summary was written from.
TEST(QueryRecords, SummaryStalenessAndSource)
{
    struct Case {
        const char* name;
        const char* source;
        // No value means that no transcript row is inserted for that variant, which differs from a
        // row with a count of 0.
        std::optional<std::int64_t> originalCount, correctedCount;
        std::int64_t sourceSegments;
        Variant expectedSource;
        bool expectedStale;
    };
    // A stale result needs either a differing count or no transcript to compare with. In the third
    // case the corrected count 4 decides and the original's 9 is ignored. The unknown source
    // "edited" is reported as original, yet stays stale although the original count of 4 equals
    // the stored 4. In the last case a missing transcript does not pass for a count of 0.
    const Case cases[] = {
        {"original, counts equal", "original", 4, std::nullopt, 4, Variant::original, false},
        {"original, transcript grew", "original", 5, std::nullopt, 4, Variant::original, true},
        {"corrected, counts equal", "corrected", 9, 4, 4, Variant::corrected, false},
        {"corrected, its transcript gone", "corrected", 4, std::nullopt, 4, Variant::corrected, true},
        {"unknown source reads as original", "edited", 4, std::nullopt, 4, Variant::original, true},
        {"no transcript at all", "original", std::nullopt, std::nullopt, 0, Variant::original, true},
    };
    for (const Case& c : cases) {
        // A new archive for each case, so "m1" can be inserted again and no transcript carries
        // over from the case before.
        QueriesTestArchive archive;
        archive.meeting("m1", 100);
        if (c.originalCount)
            archive.transcript("m1", "original", *c.originalCount);
        if (c.correctedCount)
            archive.transcript("m1", "corrected", *c.correctedCount);
        archive.summary("m1", "text", c.source, c.sourceSegments);
        auto s = Queries::summary("m1", archive.connection());
        // Stops the whole test and not just this case, since the checks below dereference the
        // summary.
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->source, c.expectedSource) << c.name;
        EXPECT_EQ(s->isStale, c.expectedStale) << c.name;
    }
}

TEST(QueryRecords, NoSummaryRowGivesNone)
{
    QueriesTestArchive archive;
    archive.meeting("m1", 100);
    // Action items alone do not make a summary; without a row in summaries the result is empty,
    // just as for an unknown meeting.
    archive.action("m1", 0, "orphan item");
    EXPECT_FALSE(Queries::summary("m1", archive.connection()));
    EXPECT_FALSE(Queries::summary("nope", archive.connection()));
}

TEST(QueryRecords, SummaryTextsReadOnlyTheThreeListTables)
{
    QueriesTestArchive archive;
    archive.meeting("m1", 100);
    archive.listItem("summary_decisions", "m1", 0, "Ship it");
    EXPECT_EQ(Queries::summaryTexts("summary_decisions", "m1", archive.connection()), std::vector<std::string>{"Ship it"});
    EXPECT_TRUE(Queries::summaryTexts("summary_topics", "m1", archive.connection()).empty());
    // Any other name never reaches the SQL text.
    EXPECT_TRUE(Queries::summaryTexts("meetings", "m1", archive.connection()).empty());
    // The unknown name yields an empty list and no error, and the count below confirms that the
    // meetings table still holds its row.
    EXPECT_TRUE(Queries::summaryTexts("summary_decisions; DROP TABLE meetings", "m1", archive.connection()).empty());
    EXPECT_EQ(archive.connection().query("SELECT id FROM meetings").size(), 1u);
}

// JSON ----------------------------------------------------------------------

Utterance fullUtterance()
{
    // Fills every field, the optional ones included, so a key lost on the way through JSON breaks
    // the round-trip comparison.
    Utterance u;
    u.meetingID = "m1";
    u.meetingFolder = "2025-03-12 14.00";
    u.meetingTitle = "Weekly";
    u.startedAt = dateFromSeconds(utcSeconds(2025, 3, 12, 14));
    u.label = "S1";
    u.speakerID = "spkr-1";
    u.speakerName = "Ana";
    u.startMs = 1500;
    u.endMs = 4200;
    u.text = "the budget";
    u.snippet = "the «budget»";
    return u;
}

// Covers the shapes a summary can take: an empty list (decisions), filled lists, one action with
// an owner and one without. The source is the corrected variant, so falling back to original would
// be noticed.
SummaryRecord fullSummary()
{
    SummaryRecord s;
    s.title = "Budget review";
    s.text = "We agreed.";
    s.topics = {"Budget", "Hiring"};
    s.questions = {"Who signs?"};
    s.decisions = {};
    s.model = "qwen";
    s.source = Variant::corrected;
    s.createdAt = dateFromSeconds(utcSeconds(2025, 3, 12, 15));
    s.sourceSegments = 12;
    s.isStale = true;
    s.actions = {{"Book the room", "Ana"}, {"Send the figures", std::nullopt}};
    return s;
}

TEST(QueryRecordsJson, UtteranceUsesCamelCaseKeysAndReferenceDateSeconds)
{
    json j = fullUtterance();
    EXPECT_EQ(j["meetingID"], "m1");
    EXPECT_EQ(j["meetingFolder"], "2025-03-12 14.00");
    EXPECT_EQ(j["startMs"], 1500);
    EXPECT_EQ(j["endMs"], 4200);
    EXPECT_EQ(j["speakerName"], "Ana");
    // Seconds since 2001-01-01 00:00:00 UTC.
    EXPECT_DOUBLE_EQ(j["startedAt"].get<double>(), double(utcSeconds(2025, 3, 12, 14) - 978307200));
    EXPECT_EQ(j.get<Utterance>(), fullUtterance());
}

TEST(QueryRecordsJson, AbsentOptionalsAreLeftOutAndReadBackAbsent)
{
    Utterance u = fullUtterance();
    u.snippet.reset();
    u.speakerID.reset();
    u.speakerName.reset();
    json j = u;
    // Absent optionals leave no key at all, not a key holding null.
    for (const char* key : {"snippet", "speakerID", "speakerName"})
        EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_EQ(j.get<Utterance>(), u);

    // Reading is more lenient than writing: an explicit null counts as absent, the same as a
    // missing key.
    json withNull = j;
    withNull["meetingTitle"] = nullptr;
    u.meetingTitle.reset();
    EXPECT_EQ(withNull.get<Utterance>(), u);
}

TEST(QueryRecordsJson, UtteranceMissingOrMistypedRequiredKeyFails)
{
    // Kept const and copied for each change, so every check differs from a valid record in one key
    // only.
    const json good = fullUtterance();
    for (const char* key : {"meetingID", "meetingFolder", "startedAt", "label", "startMs", "endMs", "text"}) {
        json missing = good;
        missing.erase(key);
        EXPECT_THROW(missing.get<Utterance>(), RecordDecodingError) << key;
        json mistyped = good;
        // An array is the wrong kind for each of these keys, text and numbers alike, so one
        // replacement serves them all.
        mistyped[key] = json::array();
        EXPECT_THROW(mistyped.get<Utterance>(), RecordDecodingError) << key;
    }
    json fractional = good;
    // A fraction is refused and not cut to 1, so an imprecise time cannot slip in as a whole
    // millisecond.
    fractional["startMs"] = 1.5;
    EXPECT_THROW(fractional.get<Utterance>(), RecordDecodingError);
    // A top-level value that is not an object must also surface as RecordDecodingError, so callers
    // need to catch only one type.
    EXPECT_THROW(json::array().get<Utterance>(), RecordDecodingError);
}

TEST(QueryRecordsJson, SummaryRoundTripsWithItsActions)
{
    json j = fullSummary();
    EXPECT_EQ(j["source"], "corrected");
    EXPECT_EQ(j["isStale"], true);
    EXPECT_EQ(j["sourceSegments"], 12);
    // An empty list is still written, as [], because the decoder requires the key.
    EXPECT_EQ(j["decisions"], json::array());
    // The second action has no owner key. Objects compare by content, so the order of the keys
    // does not matter.
    EXPECT_EQ(j["actions"], json::parse(R"([{"owner":"Ana","text":"Book the room"},{"text":"Send the figures"}])"));
    EXPECT_EQ(j.get<SummaryRecord>(), fullSummary());
}

TEST(QueryRecordsJson, SummaryDecodingRules)
{
    const json good = fullSummary();

    // The title is the one summary key that may be missing; the loop below goes through the other
    // ten.
    json untitled = good;
    untitled.erase("title");
    SummaryRecord expected = fullSummary();
    expected.title.reset();
    EXPECT_EQ(untitled.get<SummaryRecord>(), expected);

    // Stricter than the database path, where the same "edited" in a summaries row reads as
    // original. Here it fails.
    json edited = good;
    edited["source"] = "edited";
    EXPECT_THROW(edited.get<SummaryRecord>(), RecordDecodingError);

    for (const char* key : {"text", "topics", "questions", "decisions", "model", "source", "createdAt",
                            "sourceSegments", "isStale", "actions"}) {
        json missing = good;
        missing.erase(key);
        EXPECT_THROW(missing.get<SummaryRecord>(), RecordDecodingError) << key;
    }

    // One element of the wrong kind fails the whole record; it is neither dropped nor turned into
    // text.
    json badTopic = good;
    badTopic["topics"] = json::array({"ok", 3});
    EXPECT_THROW(badTopic.get<SummaryRecord>(), RecordDecodingError);
    // An action needs its text, and an owner alone is not enough.
    json ownerless = good;
    ownerless["actions"] = json::array({json{{"owner", "Ana"}}});
    EXPECT_THROW(ownerless.get<SummaryRecord>(), RecordDecodingError);
    json staleText = good;
    staleText["isStale"] = "yes";
    EXPECT_THROW(staleText.get<SummaryRecord>(), RecordDecodingError);
}

} // namespace
