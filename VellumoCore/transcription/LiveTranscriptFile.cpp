/*
 * Keeps the live transcript of each track in whole milliseconds and stores it as compact JSON.
 * record() adds a piece's lines and moves the covered mark; transcriptSegments() turns them back
 * into seconds for display. Writing goes through encode() and reports failure by throwing, while
 * reading goes through decode() and answers nullopt for anything missing or malformed. Decoding is
 * all or nothing, so a caller never receives part of a file.
 */
#include "transcription/LiveTranscriptFile.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"

#include <system_error>

namespace vellumo {

namespace {

// Cuts toward zero instead of rounding: 1.2349 s becomes 1234 ms.
std::int64_t truncatedMs(double seconds)
{
    return static_cast<std::int64_t>(seconds * 1000);
}

// The result tells whether the field is acceptable, not whether it was there: absent or null
// leaves out untouched and returns true, and only a value of another type returns false.
bool readOptionalFloat(const Json& object, const char* key, std::optional<float>& out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_number())
        return false;
    out = static_cast<float>(it->get<double>());
    return true;
}

std::optional<std::int64_t> requiredInteger(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return exactInteger(*it);
}

} // namespace

void LiveTranscriptFile::Track::record(const std::vector<TranscriptSegment>& transcribed,
                                       const std::optional<std::string>& reported, double coveredUntilSeconds)
{
    for (const TranscriptSegment& s : transcribed)
        segments.push_back({truncatedMs(s.start), truncatedMs(s.end), s.text, s.confidence, s.minConfidence});
    // Overwritten, not maximized, so pieces must be recorded in time order. It moves on even when
    // a piece gave no lines, which marks silence as done.
    coveredUntilMs = truncatedMs(coveredUntilSeconds);
    // The first language reported for the track sticks; later pieces cannot change it.
    if (!language)
        language = reported;
}

std::vector<TranscriptSegment> LiveTranscriptFile::Track::transcriptSegments() const
{
    std::vector<TranscriptSegment> converted;
    converted.reserve(segments.size());
    // Dividing by 1000.0 keeps the fraction: 1234 ms gives 1.234 s, where integer division would
    // give 1.
    for (const Segment& s : segments)
        converted.push_back({s.startMs / 1000.0, s.endMs / 1000.0, s.text, s.confidence, s.minConfidence});
    return converted;
}

std::string LiveTranscriptFile::encode() const
{
    Json trackObjects = Json::object();
    for (const auto& [key, track] : tracks) {
        Json lines = Json::array();
        for (const Segment& s : track.segments) {
            Json line = {{"start_ms", s.startMs}, {"end_ms", s.endMs}, {"text", s.text}};
            // Unset optional values are left out rather than written as null; decode() accepts
            // both forms.
            if (s.confidence)
                line["confidence"] = floatJson(*s.confidence);
            if (s.minConfidence)
                line["min_confidence"] = floatJson(*s.minConfidence);
            lines.push_back(std::move(line));
        }
        Json object = {{"covered_until_ms", track.coveredUntilMs}, {"segments", std::move(lines)}};
        if (track.language)
            object["language"] = *track.language;
        trackObjects[key] = std::move(object);
    }
    return compactJson(Json{{"engine", engine}, {"model", model}, {"tracks", std::move(trackObjects)}});
}

// Checks the type of each field it reads before taking the value, and one bad line rejects the
// whole file. Keys it does not know are ignored.
std::optional<LiveTranscriptFile> LiveTranscriptFile::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    auto engine = json->find("engine");
    auto model = json->find("model");
    auto trackObjects = json->find("tracks");
    if (engine == json->end() || !engine->is_string() || model == json->end() || !model->is_string()
        || trackObjects == json->end() || !trackObjects->is_object())
        return std::nullopt;
    LiveTranscriptFile file;
    file.engine = engine->get<std::string>();
    file.model = model->get<std::string>();
    for (const auto& [key, object] : trackObjects->items()) {
        if (!object.is_object())
            return std::nullopt;
        Track track;
        auto covered = requiredInteger(object, "covered_until_ms");
        auto lines = object.find("segments");
        if (!covered || lines == object.end() || !lines->is_array())
            return std::nullopt;
        track.coveredUntilMs = *covered;
        if (auto language = object.find("language"); language != object.end() && !language->is_null()) {
            if (!language->is_string())
                return std::nullopt;
            track.language = language->get<std::string>();
        }
        for (const Json& line : *lines) {
            if (!line.is_object())
                return std::nullopt;
            auto start = requiredInteger(line, "start_ms");
            auto end = requiredInteger(line, "end_ms");
            auto words = line.find("text");
            if (!start || !end || words == line.end() || !words->is_string())
                return std::nullopt;
            // Starts without confidences; the two reads below fill in those that are present.
            Segment segment{*start, *end, words->get<std::string>(), std::nullopt, std::nullopt};
            if (!readOptionalFloat(line, "confidence", segment.confidence)
                || !readOptionalFloat(line, "min_confidence", segment.minConfidence))
                return std::nullopt;
            track.segments.push_back(std::move(segment));
        }
        file.tracks.emplace(key, std::move(track));
    }
    return file;
}

void LiveTranscriptFile::write(const std::filesystem::path& folder) const
{
    // LiveTranscriber writes after each piece while the recording runs, so the file is replaced
    // atomically rather than edited in place.
    if (auto error = FileSystem::current().writeFileAtomically(folder / fileName, encode()))
        throw std::system_error(error, "writing transcript.live.json");
}

// A file that cannot be read and one with invalid contents give the same nullopt, so callers
// cannot tell them apart.
std::optional<LiveTranscriptFile> LiveTranscriptFile::read(const std::filesystem::path& folder)
{
    FileRead read = readFile(folder / fileName);
    if (!read.ok())
        return std::nullopt;
    return decode(read.contents);
}

// The outcome is discarded on purpose: the caller is not told when nothing could be removed.
void LiveTranscriptFile::remove(const std::filesystem::path& folder)
{
    (void)FileSystem::current().removeFile(folder / fileName);
}

} // namespace vellumo
