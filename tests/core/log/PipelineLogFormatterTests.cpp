/*
 * Pins down the text format of pipeline records: time, severity letter, stage, session and
 * message, with two spaces between them. The body is the line without its time, so most layout
 * checks compare bodies alone. Line breaks in messages are flattened to keep one record on one
 * line. The last test covers the texts and the order of the enumerations that the format draws on.
 */
#include "log/PipelineLogFormatter.h"

#include <gtest/gtest.h>

using namespace vellumo;

namespace {

SystemTime at(long long secondsSince1970) { return SystemTime{std::chrono::seconds(secondsSince1970)}; }

// 2025-03-04T09:05:07Z
constexpr long long march4 = 1741079107;

} // namespace

TEST(PipelineLogFormatter, LineMatchesTheDocumentedExample)
{
    PipelineLogRecord record{at(march4), PipelineStage::mcp, PipelineSeverity::warn, std::nullopt,
                             "listening on port 8765\r\nready", PipelinePrivacy::safe};
    // The CR and LF in the message count as one break and give one space. A record without a
    // session shows "-", padded like any other name.
    EXPECT_EQ(PipelineLogFormatter::line(record),
              "2025-03-04T09:05:07Z  W  mcp            -                listening on port 8765 ready");
    EXPECT_EQ(PipelineLogFormatter::body(record), "W  mcp            -                listening on port 8765 ready");
}

// The stage is padded to 13 characters and the session to 15, each followed by two spaces.
// "2025.03.12-1405-2" has 17 characters, so it gets no padding, keeps its two spaces and pushes
// the message to the right.
TEST(PipelineLogFormatter, ColumnsArePaddedButNeverCut)
{
    struct Case {
        PipelineStage stage;
        PipelineSeverity severity;
        std::optional<std::string> session;
        const char* body;
    } cases[] = {
        {PipelineStage::transcription, PipelineSeverity::info, "2025.03.12-1405",
         "I  transcription  2025.03.12-1405  m"},
        {PipelineStage::app, PipelineSeverity::error, "2025.03.12-1405-2",
         "E  app            2025.03.12-1405-2  m"},
        {PipelineStage::store, PipelineSeverity::warn, "abcdefghijklmnopqrst",
         "W  store          abcdefghijklmnopqrst  m"},
        {PipelineStage::detection, PipelineSeverity::info, "short", "I  detection      short            m"},
        {PipelineStage::review, PipelineSeverity::info, std::nullopt, "I  review         -                m"},
        // An empty name is padded like any short one: 6 + 2 + 15 + 2 spaces.
        {PipelineStage::summary, PipelineSeverity::info, "", "I  summary                         m"},
    };
    for (const auto& c : cases) {
        PipelineLogRecord record{at(0), c.stage, c.severity, c.session, "m", PipelinePrivacy::sensitive};
        EXPECT_EQ(PipelineLogFormatter::body(record), c.body);
    }
    // The length of "transcription", the longest stage text.
    EXPECT_EQ(PipelineLogFormatter::stageColumnWidth(), 13u);
}

TEST(PipelineLogFormatter, SessionColumnCountsCharactersNotBytes)
{
    // "réunion" is 7 characters in 8 bytes: 8 spaces of padding.
    PipelineLogRecord record{at(0), PipelineStage::app, PipelineSeverity::info, "r\xC3\xA9union", "m",
                             PipelinePrivacy::safe};
    // Ten spaces follow the name: 8 of padding and the 2 between columns. Counting bytes would
    // give only 9.
    EXPECT_EQ(PipelineLogFormatter::body(record), "I  app            r\xC3\xA9union          m");
}

// CRLF is one break, a lone CR or LF is one each. "\n\r\n\r" therefore reads as LF, CRLF, CR and
// gives three spaces, and runs of breaks are not merged.
TEST(PipelineLogFormatter, LineBreaksBecomeSingleSpaces)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\r\nb\rc\nd", "a b c d"},
        {"\n\r\n\r", "   "},
        {"a\n\nb", "a  b"},
        {"a\r\r\nb", "a  b"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(PipelineLogFormatter::flattenLineBreaks(c.in), c.out) << c.in;
}

TEST(PipelineLogFormatter, TimestampIsUtcToTheSecond)
{
    // Fractions are cut off, not rounded: 999 ms later it is still second 07.
    EXPECT_EQ(PipelineLogFormatter::timestamp(at(march4) + std::chrono::milliseconds(999)), "2025-03-04T09:05:07Z");
}

TEST(PipelineLogRecord, EnumerationTextsRoundTripAndRejectOthers)
{
    const char* stages[] = {"app", "detection", "recording", "transcription", "review", "summary", "store", "mcp"};
    // An ASSERT, since the loop below indexes eight entries.
    ASSERT_EQ(PipelineStages::all.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(toString(PipelineStages::all[i]), stages[i]);
        EXPECT_EQ(pipelineStageFromString(stages[i]), PipelineStages::all[i]);
    }
    // Matching is exact: another case, a longer word or a severity's text gives no stage.
    for (const char* bad : {"", "App", "transcriptions", "info"}) EXPECT_FALSE(pipelineStageFromString(bad)) << bad;

    EXPECT_EQ(pipelineSeverityFromString("warn"), PipelineSeverity::warn);
    EXPECT_FALSE(pipelineSeverityFromString("warning"));
    EXPECT_EQ(letter(PipelineSeverity::info), "I");
    EXPECT_EQ(letter(PipelineSeverity::warn), "W");
    EXPECT_EQ(letter(PipelineSeverity::error), "E");
    EXPECT_LT(PipelineSeverity::info, PipelineSeverity::warn);
    EXPECT_LT(PipelineSeverity::warn, PipelineSeverity::error);
}
