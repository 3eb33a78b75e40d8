/*
 * Checks the tool catalogue and the answers of MCPTools::call against an archive whose meetings,
 * people and transcript lines are known beforehand. The fixture's ok() and failure() run a tool on
 * one archive shared by the fixture's tests: ok() parses the JSON payload, failure() hands back
 * the error text, and both record a test failure when isError is the other way round. Since that
 * archive is shared, the fixture tests only query it. The plain TEST cases each build their own
 * archive, change its SQLite file through a connection of their own, then call tools on its store,
 * two of them with a log collector installed.
 */
#include "mcp/MCPTools.h"

#include "database/Connection.h"
#include "log/PipelineLog.h"

#include "McpTestArchive.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace vellumo {
namespace {

using nlohmann::json;
using test::McpTestArchive;

struct MCPToolsTest : ::testing::Test {
    // The function-local static is built on first use and lives until the process ends, so the
    // fixture's tests pay for one archive. A test that changes rows must not use it, or the fixed
    // counts in the others would depend on the order of the tests.
    static McpTestArchive& archive()
    {
        static McpTestArchive shared;
        return shared;
    }

    // The payload of a successful call.
    static json ok(const std::string& tool, const json& arguments = json::object())
    {
        MCPToolResult result = MCPTools::call(tool, &arguments, *archive().store);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so needs a void
        // function. After an unexpected error the code goes on to json::parse, which throws if the
        // message is not JSON; the message itself is already in the test output by then.
        EXPECT_FALSE(result.isError) << result.text;
        return json::parse(result.text);
    }

    // The message of a call that must be refused, returned unparsed because errors are plain
    // sentences, not JSON.
    static std::string failure(const std::string& tool, const json& arguments)
    {
        MCPToolResult result = MCPTools::call(tool, &arguments, *archive().store);
        EXPECT_TRUE(result.isError) << result.text;
        return result.text;
    }
};

TEST_F(MCPToolsTest, CatalogueListsSixReadOnlyToolsInOrder)
{
    const json& tools = MCPTools::catalog();
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        names.push_back(tool["name"]);
        // Compares the whole object, so an additional hint fails the test just as a missing one
        // does.
        EXPECT_EQ(tool["annotations"], json({{"readOnlyHint", true}, {"openWorldHint", false}}));
        EXPECT_EQ(tool["inputSchema"]["type"], "object");
        // In JSON Schema, leaving this key out permits unknown arguments. That fits the calls
        // below which pass arguments a tool ignores, such as 'text' to get_transcript.
        EXPECT_FALSE(tool["inputSchema"].contains("additionalProperties"));
    }
    // The checks below pick tools by position and depend on this order: 0 is search_transcripts, 1
    // list_meetings, 2 get_meeting and 4 list_people.
    EXPECT_EQ(names, (std::vector<std::string>{"search_transcripts", "list_meetings", "get_meeting", "get_transcript",
                                               "list_people", "list_meeting_groups"}));
    EXPECT_EQ(tools[2]["inputSchema"]["required"], json({"meeting_id"}));
    EXPECT_FALSE(tools[0]["inputSchema"].contains("required"));
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["order"]["enum"],
              json({"newest_first", "oldest_first", "best_match"}));
    EXPECT_EQ(tools[4]["inputSchema"]["properties"], json::object());
    // The text filter of list_meetings also matches transcripts, and its description says so.
    const std::string description = tools[1]["description"];
    EXPECT_NE(description.find("transcript contains"), std::string::npos) << description;
}

// Builds "w0 w1 w2 " and so on, as distinct words with a space after each. words(33) is 122
// characters long, far below the limit of 500, so a refusal can only come from the word count.
std::string words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "w" + std::to_string(i) + " ";
    return text;
}

// Builds "mtg_0", "mtg_1" and so on. These match none of the archive's meetings, so they can fill
// an id list up to its limit without adding hits; the same strings also serve as speaker ids,
// where only their number matters.
json ids(int count)
{
    json list = json::array();
    for (int i = 0; i < count; ++i) list.push_back("mtg_" + std::to_string(i));
    return list;
}

// The messages are compared in full because they are what the client gets to correct its call:
// several list the accepted values or name the tool to ask next. Rewording one in the tools means
// changing it here too.
TEST_F(MCPToolsTest, ClientMistakesAnswerTheirFixedMessage)
{
    struct Case {
        const char* tool;
        json arguments;
        std::string message;
    };
    // Tool names, meeting ids, orders and variants are matched with their case, so 'MTG_A' is
    // unknown although mtg_a exists. An explicit null counts as a wrong type, not as an absent
    // argument. Times need a zone and whole seconds. A group is looked up by name, so the id
    // "grp_team" is refused, and the name is trimmed before it is quoted, which turns three blanks
    // into "". The limits are tested one past the edge: 33 words, 501 characters in a single word,
    // 201 ids.
    const Case cases[] = {
        {"Search_Transcripts", json::object(), "unknown tool 'Search_Transcripts'"},
        {"list_meetings", {{"limit", "10"}}, "'limit' must be an integer"},
        {"list_meetings", {{"limit", 2.5}}, "'limit' must be an integer"},
        {"list_meetings", {{"speaker_ids", {"a", 1}}}, "'speaker_ids' must be an array of strings"},
        {"list_meetings", {{"has_summary", nullptr}}, "'has_summary' must be a boolean"},
        {"list_meetings", {{"text", nullptr}}, "'text' must be a string"},
        {"list_meetings", {{"from", "2026-08-01"}}, "'from' must be an ISO 8601 date-time such as 2026-08-01T00:00:00Z"},
        {"list_meetings", {{"from", "2026-08-01T00:00:00.5Z"}},
         "'from' must be an ISO 8601 date-time such as 2026-08-01T00:00:00Z"},
        {"list_meetings", {{"to", "2026-08-01T00:00:00"}},
         "'to' must be an ISO 8601 date-time such as 2026-08-01T00:00:00Z"},
        {"list_meetings", {{"from", "2026-08-02T00:00:00Z"}, {"to", "2026-08-01T00:00:00Z"}}, "'from' is after 'to'"},
        {"list_meetings", {{"group", "grp_team"}},
         "no group named \"grp_team\". Call list_meeting_groups for the accepted names"},
        {"list_meetings", {{"group", "   "}}, "no group named \"\". Call list_meeting_groups for the accepted names"},
        // The group is read last: the first problem in reading order wins.
        {"list_meetings", {{"group", "nope"}, {"limit", "x"}}, "'limit' must be an integer"},
        {"get_meeting", {{"meeting_id", ""}}, "missing required string argument 'meeting_id'"},
        {"get_meeting", json::object(), "missing required string argument 'meeting_id'"},
        {"get_meeting", {{"meeting_id", "MTG_A"}}, "no meeting with id 'MTG_A'. Call list_meetings for valid ids"},
        {"search_transcripts", {{"order", "Newest_First"}},
         "unknown order 'Newest_First'; expected 'newest_first', 'oldest_first' or 'best_match'"},
        {"search_transcripts", {{"variant", "Corrected"}}, "unknown variant 'Corrected'; expected 'original' or 'corrected'"},
        {"search_transcripts", {{"variant", 1}}, "'variant' must be a string"},
        {"get_transcript", {{"meeting_id", "mtg_nope"}}, "no meeting with id 'mtg_nope'. Call list_meetings for valid ids"},
        {"get_transcript", {{"meeting_id", ""}}, "missing required string argument 'meeting_id'"},
        {"get_transcript", {{"meeting_id", "mtg_a"}, {"order", "bogus"}},
         "unknown order 'bogus'; expected 'newest_first', 'oldest_first' or 'best_match'"},
        // Bounds on what one query may ask for.
        {"search_transcripts", {{"text", words(33)}}, "'text' may hold at most 32 words"},
        {"list_meetings", {{"text", words(33)}}, "'text' may hold at most 32 words"},
        {"search_transcripts", {{"text", std::string(501, 'a')}}, "'text' may be at most 500 characters long"},
        {"search_transcripts", {{"meeting_ids", ids(201)}}, "'meeting_ids' may hold at most 200 ids"},
        {"search_transcripts", {{"speaker_ids", ids(201)}}, "'speaker_ids' may hold at most 200 ids"},
        {"list_meetings", {{"speaker_ids", ids(201)}}, "'speaker_ids' may hold at most 200 ids"},
        {"get_transcript", {{"meeting_id", "mtg_a"}, {"meeting_ids", ids(201)}}, "'meeting_ids' may hold at most 200 ids"},
    };
    for (const auto& c : cases) {
        // The rows share one assertion, so the trace is what tells which of them failed.
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
        EXPECT_EQ(failure(c.tool, c.arguments), c.message);
    }
}

// Covers the defaults, the shape of a row, the filters and the clamping of limit and offset.
// Unlike a wrong type, a number out of range is no error: it is moved to the nearest accepted
// value, and the answer reports the value used.
TEST_F(MCPToolsTest, ListMeetingsPagesFiltersAndShapes)
{
    const json all = ok("list_meetings");
    EXPECT_EQ(all["returned"], 3);
    EXPECT_EQ(all["limit"], 50);
    EXPECT_EQ(all["offset"], 0);
    ASSERT_EQ(all["meetings"].size(), 3u);
    const json& first = all["meetings"][0];
    EXPECT_EQ(first["id"], "mtg_a"); // newest first
    EXPECT_EQ(first["title"], "Budget review");
    EXPECT_EQ(first["group"], "Team Sync");
    EXPECT_EQ(first["started_at"], "2026-08-01T09:30:00Z");
    EXPECT_EQ(first["has_summary"], true);
    EXPECT_EQ(first["participants"], json({"Ann", "Greta"}));
    // Sorted compact keys, plain slashes.
    MCPToolResult raw = MCPTools::call("list_meetings", nullptr, *archive().store);
    // Position 0 means the raw text starts with exactly this. The parsed checks above can't see
    // key order or spacing, so the serialised form has to be checked on the string.
    EXPECT_EQ(raw.text.find("{\"limit\":50,\"meetings\":[{\"duration_seconds\":1800,\"folder\":\"2026.08.01-0930\","
                            "\"group\":\"Team Sync\",\"has_summary\":true,\"id\":\"mtg_a\""),
              0u)
        << raw.text;
    // In a list, a missing title or group is left out of the row; get_meeting writes null for the
    // same fields.
    const json& untitled = all["meetings"][1];
    EXPECT_FALSE(untitled.contains("title"));
    EXPECT_FALSE(untitled.contains("group"));

    // The lower ordinal wins between names differing in case; blanks around are trimmed.
    const json grouped = ok("list_meetings", {{"group", "  team SYNC \n"}});
    ASSERT_EQ(grouped["meetings"].size(), 1u);
    EXPECT_EQ(grouped["meetings"][0]["id"], "mtg_a");

    // The filter has three states: true finds 1 meeting, false finds the other 2, and leaving it
    // out lists all 3.
    EXPECT_EQ(ok("list_meetings", {{"has_summary", false}})["returned"], 2);
    EXPECT_EQ(ok("list_meetings", {{"has_summary", true}})["returned"], 1);
    // The text matches transcript lines as well as summaries.
    EXPECT_EQ(ok("list_meetings", {{"text", "kickoff"}})["meetings"][0]["id"], "mtg_c");
    // Blank text counts as no filter, and meeting_ids is not an argument this tool filters by, so
    // both calls still list all 3 meetings.
    EXPECT_EQ(ok("list_meetings", {{"text", "   "}})["returned"], 3);
    EXPECT_EQ(ok("list_meetings", {{"meeting_ids", {"mtg_b"}}})["returned"], 3);

    // The arguments of a call, then the limit and offset the answer must report and the number of
    // rows it must hold.
    struct Paging {
        json arguments;
        std::int64_t limit, offset, returned;
    };
    // Past the signed 64-bit range a JSON number is read as unsigned: still as large as it gets.
    const std::uint64_t huge = std::uint64_t(1) << 63;
    // What an offset of 2^63 must become: the largest signed value, 9223372036854775807. Converted
    // without a clamp it would turn negative and could pass for the first page.
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // The limit is kept within 1 to 200: 0 becomes 1 and returns one row, 1000 becomes 200 and
    // returns all three. An offset of -5 becomes 0, while 10 is kept as it is and gives an empty
    // page, because lying past the end is no mistake.
    for (const auto& p : {Paging{{{"limit", 0}}, 1, 0, 1}, Paging{{{"limit", 1000}}, 200, 0, 3},
                          Paging{{{"limit", huge}}, 200, 0, 3},
                          Paging{{{"limit", std::numeric_limits<std::uint64_t>::max()}}, 200, 0, 3},
                          Paging{{{"offset", -5}}, 50, 0, 3}, Paging{{{"offset", 10}}, 50, 10, 0},
                          Paging{{{"offset", huge}}, 50, largest, 0}}) {
        const json page = ok("list_meetings", p.arguments);
        EXPECT_EQ(page["limit"], p.limit) << p.arguments;
        EXPECT_EQ(page["offset"], p.offset) << p.arguments;
        EXPECT_EQ(page["returned"], p.returned) << p.arguments;
    }
    // Inclusive bounds; an offset zone is converted.
    EXPECT_EQ(ok("list_meetings", {{"from", "2026-08-01T11:30:00+02:00"}, {"to", "2026-08-01T09:30:00Z"}})["returned"], 1);
    EXPECT_EQ(ok("list_meetings", {{"to", "2026-07-31T00:00:00Z"}})["returned"], 2);
}

TEST_F(MCPToolsTest, GetMeetingWritesNullsAndTheSummary)
{
    const json detail = ok("get_meeting", {{"meeting_id", "mtg_a"}});
    EXPECT_EQ(detail["title"], "Budget review");
    EXPECT_EQ(detail["summary"]["source"], "corrected");
    EXPECT_EQ(detail["summary"]["open_questions"], json({"Who signs?"}));
    // The second item has no owner, and the key is left out rather than written as null. The same
    // goes for 'decisions' and 'match_score' below.
    EXPECT_EQ(detail["summary"]["action_items"], json({{{"owner", "Ann"}, {"text", "Send notes"}}, {{"text", "Book room"}}}));
    EXPECT_EQ(detail["summary"]["created_at"], "2026-08-01T11:00:00Z");
    EXPECT_FALSE(detail["summary"].contains("decisions"));
    // The summary object or its null already tells whether there is one, so the flag of the list
    // rows is not repeated here.
    EXPECT_FALSE(detail.contains("has_summary"));
    ASSERT_EQ(detail["participants"].size(), 2u);
    EXPECT_EQ(detail["participants"][1]["speaker_name"], "Greta");
    EXPECT_FALSE(detail["participants"][1].contains("match_score"));

    // A meeting without title, group or summary keeps the three keys with null, so a client can
    // tell "none" from a field it doesn't know.
    const json bare = ok("get_meeting", {{"meeting_id", "mtg_b"}});
    EXPECT_TRUE(bare["title"].is_null());
    EXPECT_TRUE(bare["group"].is_null());
    EXPECT_TRUE(bare["summary"].is_null());
}

TEST_F(MCPToolsTest, PeopleAndGroupsAreTheFilterVocabularies)
{
    // The unknown argument must be passed over without an error.
    const json people = ok("list_people", {{"ignored", true}})["people"];
    std::vector<std::string> ids;
    for (const auto& person : people) ids.push_back(person["id"]);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), "spkr_me");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "spkr_ivan"), 0);
    EXPECT_EQ(people[0]["is_self"], true);

    // The answer is a bare array, not an object with a key as in list_people. Two names that
    // differ only in case are both listed.
    EXPECT_EQ(ok("list_meeting_groups"),
              json::parse(R"([{"id":"grp_team","name":"Team Sync"},{"id":"grp_other","name":"team sync"}])"));
}

TEST_F(MCPToolsTest, SearchTranscriptsPagesWithTotals)
{
    // With no arguments the search returns the transcript lines themselves, newest meeting first.
    // A snippet marks matched words, so without text there is none.
    const json all = ok("search_transcripts");
    EXPECT_EQ(all["total_matches"], 6);
    EXPECT_EQ(all["returned"], 6);
    EXPECT_EQ(all["lines"][0]["meeting_id"], "mtg_a");
    EXPECT_EQ(all["lines"][0]["start_ms"], 0);
    EXPECT_EQ(all["lines"][0]["meeting_started_at"], "2026-08-01T09:30:00Z");
    EXPECT_FALSE(all["lines"][0].contains("snippet"));
    EXPECT_EQ(all["lines"][5]["meeting_id"], "mtg_c");
    // Without text there is nothing to rank by, so best_match must give the same answer as the
    // default order.
    EXPECT_EQ(ok("search_transcripts", {{"order", "best_match"}}), all);

    const json budget = ok("search_transcripts", {{"text", "budget"}, {"limit", 1}});
    // total_matches counts the hits of the whole search and not those on the page: 3 lines contain
    // the word, and the limit of 1 returns one of them.
    EXPECT_EQ(budget["total_matches"], 3);
    EXPECT_EQ(budget["returned"], 1);
    EXPECT_NE(budget["lines"][0]["snippet"].get<std::string>().find("«"), std::string::npos);

    // Both words must occur in the same line. "budget" alone finds 3 lines, yet none of them also
    // holds "planning".
    const json apart = ok("search_transcripts", {{"text", "budget planning"}});
    EXPECT_EQ(apart["total_matches"], 0);
    EXPECT_EQ(apart["lines"], json::array());
    // Operators typed by the client are taken literally.
    EXPECT_EQ(ok("search_transcripts", {{"text", "budget OR hello"}})["total_matches"], 0);
    EXPECT_EQ(ok("search_transcripts", {{"speaker_ids", {"spkr_greta"}}})["total_matches"], 1);
}

// The accepted side of the limits refused above: 32 words, 500 characters and 200 ids. With 199
// unknown ids and mtg_a, the 3 hits are the lines of mtg_a, so the last id of a full list still
// counts.
TEST_F(MCPToolsTest, QueriesAtTheirBoundsAreAnswered)
{
    EXPECT_EQ(ok("search_transcripts", {{"text", words(32)}})["total_matches"], 0);
    EXPECT_EQ(ok("list_meetings", {{"text", std::string(500, 'a')}})["meetings"], json::array());
    json exactly = ids(199);
    exactly.push_back("mtg_a");
    EXPECT_EQ(ok("search_transcripts", {{"meeting_ids", exactly}})["total_matches"], 3);
}

// A NUL is text like any other: it matches nothing, and never fails the query.
TEST_F(MCPToolsTest, TextWithNULMatchesLikeOtherText)
{
    // Built with a count because a plain "\0" literal would be read as a C string and end up
    // empty.
    const std::string nul(1, '\0');
    // A NUL after a word changes nothing, so "budget" still finds its 3 lines, but one inside a
    // word keeps it from matching.
    const std::pair<std::string, int> searches[] = {{nul, 0}, {nul + nul, 0}, {"budget" + nul, 3}, {"bud" + nul + "get", 0}};
    for (const auto& [text, total] : searches) {
        // Dumping through JSON writes the NUL as an escape, which keeps the trace readable.
        SCOPED_TRACE(json(text).dump());
        const json page = ok("search_transcripts", {{"text", text}});
        EXPECT_EQ(page["total_matches"], total);
        EXPECT_EQ(page["returned"], total);
    }
    // A lone NUL is not blank text: three spaces list all the meetings, this lists none.
    EXPECT_EQ(ok("list_meetings", {{"text", nul}})["meetings"], json::array());
    EXPECT_EQ(ok("list_meetings", {{"text", "budget" + nul}})["returned"],
              ok("list_meetings", {{"text", "budget"}})["returned"]);
}

TEST_F(MCPToolsTest, GetTranscriptReadsOneMeetingInOrder)
{
    // This tool reads a whole meeting and ignores 'text': words that match nothing still give all
    // 3 segments.
    const json page = ok("get_transcript", {{"meeting_id", "mtg_a"}, {"text", "ignored words"}});
    EXPECT_EQ(page["meeting_id"], "mtg_a");
    EXPECT_EQ(page["variant"], "original");
    EXPECT_EQ(page["total_segments"], 3);
    EXPECT_EQ(page["limit"], 500);
    ASSERT_EQ(page["segments"].size(), 3u);
    EXPECT_EQ(page["segments"][2]["text"], "Great, see you/then");

    // A known meeting without lines in the requested variant is an empty answer, not an error;
    // only an unknown meeting id is refused.
    const json corrected = ok("get_transcript", {{"meeting_id", "mtg_a"}, {"variant", "corrected"}});
    EXPECT_EQ(corrected["total_segments"], 0);
    EXPECT_EQ(corrected["segments"], json::array());
    EXPECT_EQ(corrected["variant"], "corrected");

    // Past the end the page is empty but the total stays 3, so a client knows it has gone too far.
    // The limit of 1000 is cut to 500, which is also the default here, whereas list_meetings stops
    // at 200.
    const json past = ok("get_transcript", {{"meeting_id", "mtg_a"}, {"offset", 7}, {"limit", 1000}});
    EXPECT_EQ(past["segments"], json::array());
    EXPECT_EQ(past["total_segments"], 3);
    EXPECT_EQ(past["limit"], 500);
}

// A search whose client is gone stops inside SQLite and says why, without a log record.
TEST(MCPToolsBudget, AStoppedSearchEndsWithItsOwnMessage)
{
    McpTestArchive archive;
    {
        // Enough lines that a search runs many thousand steps.
        auto connection = Connection::open((archive.support / "vellumo.sqlite").string());
        // The recursion yields i from 100 up to and including 20100, which is 20,001 rows. The
        // total checked at the end of the test is this number.
        connection->run("INSERT INTO segments(meeting_id, variant, ordinal, label, start_ms, end_ms, text)\n"
                        "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 20100)\n"
                        "SELECT 'mtg_a', 'original', i, 'SPEAKER_00', i * 1000, i * 1000 + 900,\n"
                        "       'the filler line ' || i FROM n");
    }
    auto log = std::make_shared<test::CollectingLogTarget>();
    PipelineLog::install({log});
    std::stop_source gone;
    // Stopping before the call makes the result independent of how fast the machine is; no timing
    // is involved.
    gone.request_stop();
    const json arguments = {{"text", "filler"}};
    for (const char* tool : {"search_transcripts", "list_meetings"}) {
        SCOPED_TRACE(tool);
        MCPToolResult stopped = MCPTools::call(tool, &arguments, *archive.store, gone.get_token());
        EXPECT_TRUE(stopped.isError);
        EXPECT_EQ(stopped.text, "the query took longer than 3 s and was stopped; narrow it with rarer words, "
                                "meeting_ids, speaker_ids or a date range");
    }
    // The temporary source lives until the end of the full expression, so the token stays valid
    // during the call but is never stopped. The same search must then find all its rows, which
    // shows that the stopped calls left the store usable.
    MCPToolResult answered = MCPTools::call("search_transcripts", &arguments, *archive.store, std::stop_source().get_token());
    EXPECT_FALSE(answered.isError) << answered.text;
    EXPECT_EQ(json::parse(answered.text)["total_matches"], 20'001);
    // Flush before reading, so that the empty list covers whatever the calls logged.
    PipelineLog::flush();
    EXPECT_TRUE(log->records().empty());
    // The installed targets outlast the test, so the collector is taken out again before other
    // tests run.
    PipelineLog::install({});
}

// A word on more lines than a sort can afford is answered by walking the meetings in
// order; the same search naming every meeting takes the sort. Pages and totals must agree,
// with a second meeting starting at the same second (its lines interleave by time) and
// lines of the other variant in the index.
TEST(MCPToolsCommonWords, WalkingAndSortingGiveTheSamePages)
{
    McpTestArchive archive;
    {
        auto connection = Connection::open((archive.support / "vellumo.sqlite").string());
        // Copying started_at from mtg_a gives the twin the very same second, so the start of the
        // meeting can't decide the order between their lines.
        connection->run("INSERT INTO meetings (id, folder, started_at, status)\n"
                        "SELECT 'mtg_twin', 'twin', started_at, status FROM meetings WHERE id = 'mtg_a'");
        connection->run("INSERT INTO transcripts (meeting_id, variant, engine, model, created_at, segment_count)\n"
                        "VALUES ('mtg_twin', 'original', 'e', 'm', 0, 6001), ('mtg_b', 'corrected', 'e', 'm', 0, 300)");
        // i runs from 100 to 6100, which adds 6001 lines with the searched word to mtg_a.
        connection->run("INSERT INTO segments(meeting_id, variant, ordinal, label, start_ms, end_ms, text)\n"
                        "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 6100)\n"
                        "SELECT 'mtg_a', 'original', i, 'me', i * 1000, i * 1000 + 900, 'filler line ' || i FROM n");
        // The extra 500 ms puts each line between two of mtg_a: at i = 100 they start at 100000
        // and 100500. Of the 6001 lines, the 2001 with i divisible by 3 lack the searched word,
        // which leaves 4000 hits and gaps in the interleaving.
        connection->run("INSERT INTO segments(meeting_id, variant, ordinal, label, start_ms, end_ms, text)\n"
                        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)\n"
                        "SELECT 'mtg_twin', 'original', i, 'S1', i * 1000 + 500, i * 1000 + 900,\n"
                        "       CASE WHEN i % 3 = 0 THEN 'other words' ELSE 'filler twin ' || i END FROM n");
        // 300 hits in the other variant. They must not leak into the totals or pages of the
        // original one.
        connection->run("INSERT INTO segments(meeting_id, variant, ordinal, label, start_ms, end_ms, text)\n"
                        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)\n"
                        "SELECT 'mtg_b', 'corrected', i, 'S1', i * 100, i * 100 + 50, 'filler corrected ' || i FROM n");
    }
    auto search = [&](json arguments) {
        MCPToolResult result = MCPTools::call("search_transcripts", &arguments, *archive.store);
        EXPECT_FALSE(result.isError) << result.text;
        return json::parse(result.text);
    };
    // Naming all four meetings excludes nothing, so the filter changes how the search is answered
    // but not what it should find.
    const json everyMeeting = {"mtg_a", "mtg_b", "mtg_c", "mtg_twin"};
    for (const char* order : {"newest_first", "oldest_first"})
        for (const char* variant : {"original", "corrected"})
            for (const auto& [offset, limit] : {std::pair{0, 50}, {5990, 20}, {9990, 200}, {20000, 10}}) {
                json arguments = {{"text", "filler"}, {"order", order}, {"variant", variant}, {"offset", offset},
                                  {"limit", limit}};
                SCOPED_TRACE(arguments.dump());
                const json walked = search(arguments);
                arguments["meeting_ids"] = everyMeeting;
                const json sorted = search(arguments);
                EXPECT_EQ(walked, sorted);
                // Comparing the two answers would miss an error they share, so the total is also
                // checked against the rows inserted: 6001 + 4000 = 10,001, or 300 for the
                // corrected variant. It must hold on empty pages too.
                EXPECT_EQ(walked["total_matches"], std::string(variant) == "original" ? 10'001 : 300);
            }
}

TEST(MCPToolsFailure, DatabaseFailureIsLoggedTwiceAndNamedByType)
{
    McpTestArchive archive;
    auto log = std::make_shared<test::CollectingLogTarget>();
    PipelineLog::install({log});
    {
        auto connection = Connection::open((archive.support / "vellumo.sqlite").string());
        // Dropping a table makes the query of list_people fail in SQLite itself, while the call
        // and its arguments stay valid.
        connection->run("DROP TABLE participations");
    }
    MCPToolResult result = MCPTools::call("list_people", nullptr, *archive.store);
    EXPECT_TRUE(result.isError);
    // The client learns only the type of the error and is sent to the log for the rest.
    EXPECT_EQ(result.text, "the query failed (SQLiteError). See Vellumo's log");
    PipelineLog::flush();
    auto records = log->records();
    // Removed before the ASSERT below, which leaves the test when it fails and would otherwise
    // keep the collector installed. The records have already been fetched.
    PipelineLog::install({});
    ASSERT_EQ(records.size(), 2u);
    // The first record is marked safe and holds only the tool name and the error type. The second
    // is marked sensitive, so the two can be treated differently.
    EXPECT_EQ(records[0].privacy, PipelinePrivacy::safe);
    EXPECT_EQ(records[0].message, "tool 'list_people' failed: SQLiteError");
    EXPECT_EQ(records[1].privacy, PipelinePrivacy::sensitive);
    EXPECT_EQ(records[0].stage, PipelineStage::mcp);
    EXPECT_EQ(records[0].severity, PipelineSeverity::error);
}

} // namespace
} // namespace vellumo
