/*
 * Checks the small values that analytics events are made of: cleaned tokens, the bucketed meeting
 * count, the set of person properties, identifiers and meeting references. These are plain
 * functions of their input, so the tests need no fixture and no service. The token rules carry
 * over into the person properties, where free text is cleaned but the count bucket is kept as
 * written.
 */
#include "analytics/AnalyticsPersonProperties.h"
#include "analytics/AnalyticsProperty.h"
#include "analytics/MeetingRef.h"
#include "analytics/Uuid.h"

#include <gtest/gtest.h>

using namespace vellumo;

TEST(AnalyticsToken, SanitisingKeepsOnlyWholeAsciiTokenCharacters)
{
    // Letters, digits, dot, hyphen and underscore stay, and the result is cut to 32 characters
    // after the cleaning. Cutting first would leave 31 z in the case of a space and 33 z. One
    // literal is split before its final "1" because a hex escape takes in the hex digits that
    // follow it.
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"whisper-cpp_f16.v2", "whisper-cpp_f16.v2"},
        {"Hello World (beta)", "HelloWorldbeta"},
        {"a\r\nb\nc", "abc"},
        {"caf\xC3\xA9", "caf"},                      // precomposed é dropped
        {"cafe\xCC\x81", "caf"},                     // e + combining accent is one character of two scalars
        {"ok\xF0\x9F\x98\x80!", "ok"},               // emoji and "!" dropped
        {"\xD9\xA3\xEF\xBC\x91" "1", "1"},           // non-ASCII digits dropped
        {"100+", "100"},
        {"", ""},
        {"Version 14.4.1 (Build 23E224)", "Version14.4.1Build23E224"},
        {std::string(40, 'x'), std::string(32, 'x')},
        {std::string(32, 'y'), std::string(32, 'y')},
        {" " + std::string(33, 'z'), std::string(32, 'z')}, // dropped characters don't count
        {std::string("in\xFFvalid"), "invalid"},     // broken UTF-8 never passes through
    };
    for (const auto& c : cases) EXPECT_EQ(AnalyticsToken::sanitized(c.input), c.expected) << c.input;
}

TEST(AnalyticsToken, LiteralsAreTakenAsWritten)
{
    // The plus sign is not a token character, so the top bucket "100+" has to be made as a
    // literal. Cleaning it would give "100".
    EXPECT_EQ(AnalyticsToken::literal("100+").rawValue, "100+");
    EXPECT_EQ(AnalyticsToken::fromText("100+").rawValue, "100");
    EXPECT_NE(AnalyticsToken::literal("100+"), AnalyticsToken::fromText("100+"));
}

TEST(AnalyticsPersonProperties, MeetingsBucketBoundaries)
{
    // Both ends of the closed ranges are listed, so a shift by one shows up: 5 and 6 must differ,
    // as must 100 and 101. A negative count falls into "0".
    struct Case {
        std::int64_t count;
        const char* bucket;
    } cases[] = {{-3, "0"}, {0, "0"},       {1, "1-5"},     {5, "1-5"},       {6, "6-20"},
                 {20, "6-20"}, {21, "21-100"}, {100, "21-100"}, {101, "100+"}, {1000000, "100+"}};
    for (const auto& c : cases) EXPECT_EQ(AnalyticsPersonProperties::meetingsBucket(c.count), c.bucket) << c.count;
}

TEST(AnalyticsPersonProperties, BuildsExactlyTheTenProperties)
{
    AnalyticsPersonProperties::Inputs in;
    in.appVersion = "0.1.0 beta";
    in.osVersion = "Debian GNU/Linux 12 (bookworm)";
    in.locale = "de_DE.UTF-8";
    in.transcriptionEngine = AnalyticsToken::fromText("whisper-cpp-f16");
    in.speakerIdEnabled = true;
    in.mcpEnabled = false;
    in.autoDetectionEnabled = true;
    in.modelsDownloaded = false;
    // The first count in the top bucket, which also shows that the plus sign survives the build.
    in.meetingsTotal = 101;
    in.channel = AnalyticsToken::literal("direct");

    using P = AnalyticsProperty;
    AnalyticsProperties expected{
        {"app_version", P::token(AnalyticsToken::literal("0.1.0beta"))},
        {"os_version", P::token(AnalyticsToken::literal("DebianGNULinux12bookworm"))},
        {"locale", P::token(AnalyticsToken::literal("de_DE.UTF-8"))},
        {"transcription_engine", P::token(AnalyticsToken::literal("whisper-cpp-f16"))},
        {"speaker_id_enabled", P::boolean(true)},
        {"mcp_enabled", P::boolean(false)},
        {"auto_detection_enabled", P::boolean(true)},
        {"models_downloaded", P::boolean(false)},
        {"meetings_total", P::token(AnalyticsToken::literal("100+"))},
        {"channel", P::token(AnalyticsToken::literal("direct"))},
    };
    // Compares the whole map, so an added property fails here just as a missing one does.
    EXPECT_EQ(AnalyticsPersonProperties::build(in), expected);
}

TEST(Uuid, ParsesEitherCaseAndRendersUpperCase)
{
    auto uuid = Uuid::parse("0f6a2c5e-1b3d-4e7f-8a9b-c0d1e2f3a4b5");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->text(), "0F6A2C5E-1B3D-4E7F-8A9B-C0D1E2F3A4B5");
    EXPECT_EQ(Uuid::parse(uuid->text()), uuid);
    // The bad inputs are empty text, missing hyphens, a non-hex letter, a hyphen one place too
    // late and surrounding braces.
    for (const char* bad : {"", "0f6a2c5e1b3d4e7f8a9bc0d1e2f3a4b5", "0f6a2c5e-1b3d-4e7f-8a9b-c0d1e2f3a4bg",
                            "0f6a2c5e-1b3d-4e7f-8a9bc-0d1e2f3a4b5", "{0f6a2c5e-1b3d-4e7f-8a9b-c0d1e2f3a4b}"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_NE(a, b);
    // Index 14 follows eight digits, a hyphen, four digits and a hyphen. It holds the UUID
    // version, which is 4 for random ones.
    EXPECT_EQ(a.text()[14], '4');
}

TEST(MeetingRef, IsTheStartOfTheDigestOfIdentifierAndFolder)
{
    // Parsed from lower case, while the digest is taken over the upper-case text, so the spelling
    // of the input does not change the reference.
    auto id = *Uuid::parse("0f6a2c5e-1b3d-4e7f-8a9b-c0d1e2f3a4b5");
    // SHA-256 of the upper-case identifier text followed by the folder name.
    EXPECT_EQ(MeetingRef::make("2025.03.04-0905", id).value, "f8e4ecfa");
    EXPECT_EQ(MeetingRef::make("2025.03.04-0905", id), MeetingRef::make("2025.03.04-0905", id));
    EXPECT_NE(MeetingRef::make("2025.03.04-0905", id), MeetingRef::make("2025.03.04-0905-2", id));
    auto other = Uuid::random();
    auto ref = MeetingRef::make("2025.03.04-0905", other);
    EXPECT_NE(ref, MeetingRef::make("2025.03.04-0905", id));
    // Eight lower-case hex digits stand for the first four bytes of the digest.
    ASSERT_EQ(ref.value.size(), 8u);
    EXPECT_EQ(ref.value.find_first_not_of("0123456789abcdef"), std::string::npos);
}
