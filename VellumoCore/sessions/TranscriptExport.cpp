/*
 * Renders a transcript as Markdown, plain text, SRT or WebVTT, with display names put in place of
 * speaker labels. The render function chooses the layout; both subtitle formats build their cues
 * from subtitleTime and cueLine, which cleans the words so they cannot break the cue structure,
 * while plain text takes each line as it is. The remaining functions translate a format to its raw
 * name, title and file extension, and a raw name back to its format.
 */
#include "sessions/TranscriptExport.h"

#include "foundation/Text.h"
#include "sessions/TranscriptText.h"

#include "Strings.h"

#include <fmt/format.h>

#include <algorithm>

namespace vellumo {

namespace {

const std::string& shownName(const std::string& label, const SpeakerNames& names)
{
    // The result refers to the map's value or to the label passed in, so it is valid only as long
    // as they are.
    auto it = names.find(label);
    return it != names.end() ? it->second : label;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so replacing "&" with "&amp;" does not match its
    // own output. The pattern must not be empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A subtitle cue ends at the first blank line and its timing line is found by
// "-->", so a line's own text must contain neither. Everything else is kept.
std::string cueText(std::string text, bool webVtt)
{
    // Both kinds of carriage return become "\n", the only break the split below looks for.
    replaceAll(text, "\r\n", "\n");
    std::replace(text.begin(), text.end(), '\r', '\n');
    replaceAll(text, "-->", "\u2192");
    if (webVtt) {
        // WebVTT reads "&" and "<" as markup; escape them so the words show as spoken.
        replaceAll(text, "&", "&amp;");
        // The ampersand has to be escaped first. In the other order "<" would become "&lt;" and
        // then "&amp;lt;".
        replaceAll(text, "<", "&lt;");
    }
    std::string kept;
    std::size_t start = 0;
    // The bound includes the size so that the piece after the last break is visited too, even when
    // it is empty.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        // Lines of whitespace alone are dropped, while kept lines retain their own spaces.
        if (!trimmedWhitespace(line).empty()) {
            if (!kept.empty()) kept += '\n';
            kept += line;
        }
        start = end + 1;
    }
    return kept;
}

std::string cueLine(const Transcript::Segment& line, const SpeakerNames& names, bool webVtt)
{
    // The name is cleaned together with the words, as it too could hold a line break or an arrow.
    return cueText(shownName(line.speaker, names) + ": " + line.text, webVtt);
}

} // namespace

const std::vector<TranscriptFormat>& allTranscriptFormats()
{
    // Raw names are looked up through this list, so a format left out of it could not be read
    // back.
    static const std::vector<TranscriptFormat> formats{TranscriptFormat::markdown, TranscriptFormat::text,
                                                       TranscriptFormat::srt, TranscriptFormat::vtt};
    return formats;
}

std::string_view rawValue(TranscriptFormat format)
{
    switch (format) {
    case TranscriptFormat::markdown: return "markdown";
    case TranscriptFormat::text: return "text";
    case TranscriptFormat::srt: return "srt";
    case TranscriptFormat::vtt: return "vtt";
    }
    return "";
}

std::optional<TranscriptFormat> transcriptFormatFromRawValue(std::string_view raw)
{
    for (TranscriptFormat format : allTranscriptFormats()) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

std::string title(TranscriptFormat format)
{
    switch (format) {
    case TranscriptFormat::markdown: return Strings::localized("export.format.markdown", "Markdown export format.");
    case TranscriptFormat::text: return Strings::localized("export.format.text", "Plain-text export format.");
    case TranscriptFormat::srt: return Strings::localized("export.format.srt", "SubRip subtitle export format.");
    case TranscriptFormat::vtt: return Strings::localized("export.format.vtt", "WebVTT subtitle export format.");
    }
    return {};
}

std::string_view fileExtension(TranscriptFormat format)
{
    switch (format) {
    case TranscriptFormat::markdown: return "md";
    case TranscriptFormat::text: return "txt";
    case TranscriptFormat::srt: return "srt";
    case TranscriptFormat::vtt: return "vtt";
    }
    return "";
}

std::string TranscriptExporter::subtitleTime(std::int64_t ms, char separator)
{
    // Hours are not wrapped, unlike minutes and seconds. With a comma, 3725042 ms gives
    // "01:02:05,042".
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1000) % 60, separator,
                       ms % 1000);
}

std::string TranscriptExporter::srtCue(std::size_t index, const Transcript::Segment& line, const SpeakerNames& names)
{
    // Cue numbers start at 1 while the index starts at 0. The blank line at the end closes the
    // cue.
    return fmt::format("{}\n{} --> {}\n{}\n\n", index + 1, subtitleTime(line.startMs, ','),
                       subtitleTime(line.endMs, ','), cueLine(line, names, false));
}

std::string TranscriptExporter::render(const Transcript& transcript, TranscriptFormat format, std::string_view title,
                                       const std::optional<std::string>& secondHeading, const SpeakerNames& names)
{
    std::string out;
    switch (format) {
    case TranscriptFormat::markdown:
        out = fmt::format("# {}\n\n", title);
        if (secondHeading) out += *secondHeading + "\n\n";
        out += transcript.markdownLines(names);
        break;
    case TranscriptFormat::text:
        for (const Transcript::Segment& line : transcript.segments) {
            out += "[" + formatTimestamp(line.startMs) + "] " + shownName(line.speaker, names) + ": " + line.text + '\n';
        }
        // An empty transcript gives a single line break rather than an empty text.
        if (transcript.segments.empty()) out = "\n";
        break;
    case TranscriptFormat::srt:
        for (std::size_t i = 0; i < transcript.segments.size(); ++i) out += srtCue(i, transcript.segments[i], names);
        break;
    case TranscriptFormat::vtt:
        // The header and its blank line are written even when there are no segments.
        out = "WEBVTT\n\n";
        for (const Transcript::Segment& line : transcript.segments) {
            out += fmt::format("{} --> {}\n{}\n\n", subtitleTime(line.startMs, '.'), subtitleTime(line.endMs, '.'),
                               cueLine(line, names, true));
        }
        break;
    }
    return out;
}

} // namespace vellumo
