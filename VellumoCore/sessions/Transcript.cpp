#include "sessions/Transcript.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/PipelineLog.h"
#include "sessions/SessionStore.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace vellumo {

namespace {

constexpr std::string_view transcriptFileName = SessionStore::File::transcript;
constexpr std::string_view markdownFileName = SessionStore::File::transcriptMarkdown;

std::optional<float> optionalFloat(const Json& object, const char* key, bool& ok)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) {
        ok = false;
        return std::nullopt;
    }
    return static_cast<float>(it->get<double>());
}

const std::string* requiredString(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

std::optional<std::int64_t> requiredInteger(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return exactInteger(*it);
}

const std::string& shownName(const std::string& label, const SpeakerNames& names)
{
    auto it = names.find(label);
    return it != names.end() ? it->second : label;
}

std::string languageDisplayName(const std::string& code, const icu::Locale& locale)
{
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(locale, name);
    std::string result;
    name.toUTF8String(result);
    return result.empty() ? code : result;
}

// Seconds on a track, moved by the track's offset, as whole milliseconds (truncated).
std::optional<std::int64_t> timelineMs(std::int64_t offsetMs, double seconds)
{
    double ms = ((static_cast<double>(offsetMs) / 1000.0) + seconds) * 1000.0;
    if (!std::isfinite(ms)) return std::nullopt;
    ms = std::trunc(ms);
    // Out-of-range times are pinned to the ends of the time line rather than overflowing.
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(ms, -limit, limit));
}

void throwIfFailed(std::error_code ec, const std::filesystem::path& path)
{
    if (ec) throw std::system_error(ec, path.string());
}

} // namespace

std::string formatTimestamp(std::int64_t ms)
{
    if (ms < 3'600'000) return fmt::format("{}:{:02}", ms / 60'000, (ms / 1000) % 60);
    return fmt::format("{}:{:02}:{:02}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1000) % 60);
}

std::string timestampText(std::int64_t ms) { return formatTimestamp(ms); }

std::string Transcript::encode() const
{
    Json segmentsJson = Json::array();
    for (const Segment& s : segments) {
        Json line = {{"speaker", s.speaker}, {"start_ms", s.startMs}, {"end_ms", s.endMs}, {"text", s.text}};
        if (s.confidence) line["confidence"] = floatJson(*s.confidence);
        if (s.minConfidence) line["min_confidence"] = floatJson(*s.minConfidence);
        segmentsJson.push_back(std::move(line));
    }
    Json document = {{"engine", engine}, {"model", model}, {"created_at", createdAt}, {"segments", std::move(segmentsJson)}};
    if (languages) document["languages"] = *languages;
    if (diarizer) document["diarizer"] = *diarizer;
    return prettyJson(document);
}

static std::optional<Transcript::Segment> decodeSegment(const Json& line)
{
    if (!line.is_object()) return std::nullopt;
    const std::string* speaker = requiredString(line, "speaker");
    const std::string* text = requiredString(line, "text");
    auto start = requiredInteger(line, "start_ms");
    auto end = requiredInteger(line, "end_ms");
    if (!speaker || !text || !start || !end) return std::nullopt;
    bool ok = true;
    Transcript::Segment segment{*speaker, *start, *end, *text, optionalFloat(line, "confidence", ok),
                                optionalFloat(line, "min_confidence", ok)};
    if (!ok) return std::nullopt;
    return segment;
}

std::optional<std::vector<Transcript::Segment>> Transcript::decodeLines(std::string_view json,
                                                                      const std::function<bool(const Json&)>& readFields)
{
    // Another tool or a damaged disk may leave bytes that are not UTF-8 in a document our
    // writers keep valid: the lines are read with each bad sequence as U+FFFD rather than lost
    // whole. The file itself is left as it is.
    if (!isValidUTF8(json)) {
        const std::string repaired = repairedUTF8(json);
        return decodeLines(repaired, readFields);
    }
    // A later "segments" member replaces an earlier one, as it does in a parsed tree.
    std::vector<Segment> lines;
    bool segmentsKey = false;
    bool inSegments = false;
    bool damagedLine = false;
    const auto takeLines = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        if (depth == 1) {
            if (event == Event::key) {
                segmentsKey = parsed.is_string() && parsed.get_ref<const std::string&>() == "segments";
                return true;
            }
            if (event == Event::array_start && segmentsKey) {
                inSegments = true;
                lines.clear();
                damagedLine = false;
            } else if (event == Event::array_end && inSegments) {
                inSegments = false;
            }
            segmentsKey = false;
            return true;
        }
        if (!inSegments || depth != 2) return true;
        if (event == Event::object_end) {
            if (auto segment = decodeSegment(parsed)) lines.push_back(std::move(*segment));
            else damagedLine = true;
            return false;
        }
        if (event == Event::value || event == Event::array_end) {
            damagedLine = true;
            return false;
        }
        return true;
    };
    std::optional<Json> parsed = parseJson(json, takeLines);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto segments = parsed->find("segments");
    if (segments == parsed->end() || !segments->is_array() || damagedLine) return std::nullopt;
    if (!readFields(*parsed)) return std::nullopt;
    lines.shrink_to_fit();
    return lines;
}

std::optional<Transcript> Transcript::decode(std::string_view json)
{
    Transcript transcript;
    auto lines = decodeLines(json, [&transcript](const Json& object) {
        const std::string* engine = requiredString(object, "engine");
        const std::string* model = requiredString(object, "model");
        const std::string* createdAt = requiredString(object, "created_at");
        if (!engine || !model || !createdAt) return false;
        transcript.engine = *engine;
        transcript.model = *model;
        transcript.createdAt = *createdAt;

        if (auto it = object.find("languages"); it != object.end() && !it->is_null()) {
            if (!it->is_object()) return false;
            std::map<std::string, std::string> languages;
            for (const auto& [label, code] : it->items()) {
                if (!code.is_string()) return false;
                languages.emplace(label, code.get<std::string>());
            }
            transcript.languages = std::move(languages);
        }
        if (auto it = object.find("diarizer"); it != object.end() && !it->is_null()) {
            if (!it->is_string()) return false;
            transcript.diarizer = it->get<std::string>();
        }
        return true;
    });
    if (!lines) return std::nullopt;
    transcript.segments = std::move(*lines);
    return transcript;
}

Transcript::ReadOutcome Transcript::read(const std::filesystem::path& folder)
{
    ReadOutcome outcome;
    FileRead file = readFile(folder / transcriptFileName);
    if (file.missing()) return outcome;
    if (!file.ok()) {
        outcome.kind = ReadOutcome::Kind::unreadable;
        outcome.error = file.error;
        return outcome;
    }
    outcome.transcript = decode(file.contents);
    outcome.kind = outcome.transcript ? ReadOutcome::Kind::file : ReadOutcome::Kind::malformed;
    if (outcome.transcript && !isValidUTF8(file.contents))
        PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, folder.filename().string(), PipelinePrivacy::safe,
                         "transcript.json holds bytes that are not UTF-8: read with each replaced by U+FFFD, the file left as it is");
    return outcome;
}

void Transcript::write(const std::filesystem::path& folder) const
{
    // One descriptor of the folder for both files: a folder that is a link is refused.
    const FolderDescriptor descriptor = FolderDescriptor::open(folder);
    std::filesystem::path jsonPath = folder / transcriptFileName;
    if (!descriptor.valid()) throwIfFailed(descriptor.error(), jsonPath);
    throwIfFailed(FileSystem::current().writeFileAtomicallyIn(descriptor, transcriptFileName, encode()), jsonPath);

    std::filesystem::path title = folder.filename();
    if (title.empty()) title = folder.parent_path().filename();
    std::filesystem::path markdownPath = folder / markdownFileName;
    throwIfFailed(FileSystem::current().writeFileAtomicallyIn(descriptor, markdownFileName, markdown(title.string(), {})), markdownPath);
}

std::string Transcript::markdown(std::string_view title, const SpeakerNames& names) const
{
    std::string text = fmt::format("# {}\n\nengine: {} ({})\n", title, engine, model);
    if (languages && !languages->empty()) {
        text += "languages: ";
        bool first = true;
        for (const auto& [label, code] : *languages) {
            if (!first) text += ", ";
            first = false;
            text += label + ": " + code;
        }
        text += '\n';
    }
    if (diarizer) text += "diarizer: " + *diarizer + '\n';
    text += '\n';
    text += markdownLines(names);
    return text;
}

std::string Transcript::markdownLines(const SpeakerNames& names) const
{
    std::string block;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        if (i > 0) block += '\n';
        block += "**[" + formatTimestamp(s.startMs) + "] " + shownName(s.speaker, names) + ":** " + s.text + '\n';
    }
    return block;
}

std::optional<std::string> Transcript::languageLabel(const std::string& localeID) const
{
    if (!languages || languages->empty()) return std::nullopt;
    icu::Locale locale(localeID.c_str());
    std::set<std::string> codes;
    for (const auto& [label, code] : *languages) codes.insert(code);
    bool everyLabelKnown = std::all_of(segments.begin(), segments.end(),
                                       [&](const Segment& s) { return languages->count(s.speaker) > 0; });
    if (codes.size() == 1 && everyLabelKnown) return languageDisplayName(*codes.begin(), locale);

    std::string label;
    for (const auto& [speaker, code] : *languages) {
        if (!label.empty()) label += ", ";
        label += speaker + " " + languageDisplayName(code, locale);
    }
    return label;
}

TrackTranscript::TrackTranscript(std::int64_t offset, std::vector<SpeakerSegment> labelled)
    : offsetMs(offset), segments(std::move(labelled))
{
}

TrackTranscript::TrackTranscript(std::int64_t offset, const std::string& speaker,
                                 const std::vector<TranscriptSegment>& recognised)
    : offsetMs(offset)
{
    segments.reserve(recognised.size());
    for (const TranscriptSegment& s : recognised) segments.push_back({speaker, s});
}

std::vector<Transcript::Segment> TrackTranscript::merge(const std::vector<TrackTranscript>& tracks)
{
    std::vector<Transcript::Segment> lines;
    for (const TrackTranscript& track : tracks) {
        for (const SpeakerSegment& labelled : track.segments) {
            const TranscriptSegment& s = labelled.segment;
            auto start = timelineMs(track.offsetMs, s.start);
            auto end = timelineMs(track.offsetMs, s.end);
            // A stretch without finite times cannot be placed on the time line.
            if (!start || !end) continue;
            lines.push_back({labelled.speaker, *start, *end, s.text, s.confidence, s.minConfidence});
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Transcript::Segment& a, const Transcript::Segment& b) {
        if (a.startMs != b.startMs) return a.startMs < b.startMs;
        return a.speaker < b.speaker;
    });
    return lines;
}

} // namespace vellumo
