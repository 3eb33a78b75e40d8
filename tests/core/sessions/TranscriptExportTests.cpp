#include "sessions/TranscriptExport.h"

#include <gtest/gtest.h>

using namespace vellumo;

namespace {

// A meeting that runs past the hour, with a name for "me" only.
Transcript fixtureTranscript()
{
    Transcript t;
    t.engine = "whisper-cpp";
    t.model = "large-v3";
    t.createdAt = "2025-03-04T09:15:27Z";
    t.segments = {
        {"me", 0, 5000, "Hello", {}, {}},
        {"S2", 61'250, 65'004, "Shall we begin?", 0.8f, {}},
        {"me", 3'723'456, 3'725'000, "One more thing.", {}, {}},
    };
    return t;
}

const SpeakerNames names{{"me", "Ana"}};

} // namespace

TEST(TranscriptExport, RendersTheFourFormatsExactly)
{
    Transcript t = fixtureTranscript();
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::markdown, "Weekly sync", std::string("4 March 2025 at 09:15"), names),
              "# Weekly sync\n"
              "\n"
              "4 March 2025 at 09:15\n"
              "\n"
              "**[0:00] Ana:** Hello\n"
              "\n"
              "**[1:01] S2:** Shall we begin?\n"
              "\n"
              "**[1:02:03] Ana:** One more thing.\n");
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::text, "ignored", std::string("ignored"), names),
              "[0:00] Ana: Hello\n"
              "[1:01] S2: Shall we begin?\n"
              "[1:02:03] Ana: One more thing.\n");
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::srt, "ignored", std::nullopt, names),
              "1\n00:00:00,000 --> 00:00:05,000\nAna: Hello\n\n"
              "2\n00:01:01,250 --> 00:01:05,004\nS2: Shall we begin?\n\n"
              "3\n01:02:03,456 --> 01:02:05,000\nAna: One more thing.\n\n");
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::vtt, "ignored", std::nullopt, names),
              "WEBVTT\n\n"
              "00:00:00.000 --> 00:00:05.000\nAna: Hello\n\n"
              "00:01:01.250 --> 00:01:05.004\nS2: Shall we begin?\n\n"
              "01:02:03.456 --> 01:02:05.000\nAna: One more thing.\n\n");
}

TEST(TranscriptExport, EmptyTranscriptsAndHeadings)
{
    Transcript t = fixtureTranscript();
    t.segments.clear();
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::markdown, "T", std::nullopt, {}), "# T\n\n");
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::text, "T", std::nullopt, {}), "\n");
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::srt, "T", std::nullopt, {}), "");
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::vtt, "T", std::nullopt, {}), "WEBVTT\n\n");

    // Without a second heading exactly one empty line separates the title from the first line.
    Transcript one = fixtureTranscript();
    one.segments.resize(1);
    EXPECT_EQ(TranscriptExporter::render(one, TranscriptFormat::markdown, "T", std::nullopt, {}),
              "# T\n\n**[0:00] me:** Hello\n");
}

TEST(TranscriptExport, SubtitleTimes)
{
    EXPECT_EQ(TranscriptExporter::subtitleTime(3'723'456, ','), "01:02:03,456");
    EXPECT_EQ(TranscriptExporter::subtitleTime(3'723'456, '.'), "01:02:03.456");
    EXPECT_EQ(TranscriptExporter::subtitleTime(360'000'000, ','), "100:00:00,000");
    EXPECT_EQ(TranscriptExporter::subtitleTime(999, '.'), "00:00:00.999");
    EXPECT_EQ(TranscriptExporter::srtCue(0, {"me", 0, 5000, "Hello", {}, {}}, names),
              "1\n00:00:00,000 --> 00:00:05,000\nAna: Hello\n\n");
}

// A blank line ends a subtitle cue and "-->" marks a timing line, so a line's
// text must not carry either into the file; Markdown and plain text keep it as is.
TEST(TranscriptExport, SubtitleCuesStayValidWhateverTheText)
{
    Transcript t = fixtureTranscript();
    t.segments = {{"me", 0, 1000, "first -->second\n\n\nthird\r\n \r\nfourth --->", {}, {}},
                  {"x\n\ny", 1000, 2000, "a < b && c", {}, {}}};
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::srt, "", std::nullopt, {}),
              "1\n00:00:00,000 --> 00:00:01,000\nme: first \u2192second\nthird\nfourth -\u2192\n\n"
              "2\n00:00:01,000 --> 00:00:02,000\nx\ny: a < b && c\n\n");
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::vtt, "", std::nullopt, {}),
              "WEBVTT\n\n"
              "00:00:00.000 --> 00:00:01.000\nme: first \u2192second\nthird\nfourth -\u2192\n\n"
              "00:00:01.000 --> 00:00:02.000\nx\ny: a &lt; b &amp;&amp; c\n\n");
    EXPECT_EQ(TranscriptExporter::render(t, TranscriptFormat::text, "", std::nullopt, {}),
              "[0:00] me: first -->second\n\n\nthird\r\n \r\nfourth --->\n[0:01] x\n\ny: a < b && c\n");
}

TEST(TranscriptFormat, RawValuesAndOrder)
{
    std::vector<std::string> raw;
    for (TranscriptFormat f : allTranscriptFormats()) {
        raw.emplace_back(rawValue(f));
        EXPECT_EQ(transcriptFormatFromRawValue(rawValue(f)), f);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"markdown", "text", "srt", "vtt"}));
    EXPECT_FALSE(transcriptFormatFromRawValue("pdf"));
    EXPECT_EQ(fileExtension(TranscriptFormat::markdown), "md");
    EXPECT_EQ(fileExtension(TranscriptFormat::text), "txt");
}

TEST(TranscriptFormat, TitlesAreLocalised)
{
    EXPECT_EQ(title(TranscriptFormat::markdown), "Markdown");
    EXPECT_EQ(title(TranscriptFormat::vtt), "WebVTT subtitles");
}
