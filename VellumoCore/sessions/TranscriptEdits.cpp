/*
 * Keeps a reader's corrections apart from the transcript they belong to. The modify cycle reads
 * the stored overlay, lets the caller change it (apply records one change), prunes what has become
 * redundant and then saves or deletes the file, while applied lays the overlay over the segments
 * for display. Both maps are shared state: lines holds edits by decimal position, labels holds
 * speaker remaps. A line shows its own pin first, then the remap of its recorded label, then that
 * label itself. Since lines are named by position, an overlay is bound to one transcript by
 * creation time and segment count.
 */
#include "sessions/TranscriptEdits.h"

#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "sessions/SessionStore.h"
#include "sessions/TranscriptEditsFile.h"
#include "sessions/TranscriptText.h"

#include <charconv>
#include <unordered_map>

namespace vellumo {

namespace {

using transcripttext::canonicallyEqual;

template <typename Value>
typename std::map<std::string, Value>::iterator findKey(std::map<std::string, Value>& map, std::string_view key)
{
    // The exact spelling wins. Only when it is absent does the scan look for a canonically equal
    // key, and it takes the first in key order.
    auto it = map.find(std::string(key));
    if (it != map.end()) return it;
    for (it = map.begin(); it != map.end(); ++it) {
        if (canonicallyEqual(it->first, key)) return it;
    }
    return map.end();
}

// The label remaps looked up by exact text, then by canonical form, built once per
// pass so that applying many remaps to many lines stays linear. Among canonically
// equal keys the first in key order wins, as a scan of the map would find.
class RemapLookup {
public:
    explicit RemapLookup(const std::map<std::string, std::string>& labels) : labels_(labels)
    {
        // emplace leaves an existing entry alone, which is what makes the first key in key order
        // win. The stored pointers lead into the labels map itself, so its entries must not be
        // erased while this lookup is in use.
        for (const auto& [from, to] : labels) canonical_.emplace(transcripttext::canonicalForm(from), &to);
    }

    const std::string* find(const std::string& label) const
    {
        // With no remaps, the canonical form of the label is not computed at all.
        if (labels_.empty()) return nullptr;
        if (auto it = labels_.find(label); it != labels_.end()) return &it->second;
        auto it = canonical_.find(transcripttext::canonicalForm(label));
        return it == canonical_.end() ? nullptr : it->second;
    }

    // The label a line shows without a pin of its own.
    const std::string& unpinned(const std::string& own) const
    {
        // The result refers either to the map's value or to the argument, so both must outlive it.
        const std::string* remap = find(own);
        return remap ? *remap : own;
    }

private:
    const std::map<std::string, std::string>& labels_;
    std::unordered_map<std::string, const std::string*> canonical_;
};

// The sign is tested before the cast because -1 would turn into the largest unsigned value. With 3
// segments, 0 to 2 pass and 3 does not.
bool inRange(std::int64_t index, std::size_t count) { return index >= 0 && static_cast<std::uint64_t>(index) < count; }

// An optional text member of a line object: a missing key or null is absent, another type is damage.
bool readOptionalText(const Json& object, const char* key, std::optional<std::string>& out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

} // namespace

std::optional<std::int64_t> transcriptEditPosition(std::string_view key)
{
    std::string_view digits = key;
    bool negative = false;
    // from_chars accepts a leading minus but no plus, so the sign is taken off here and only a
    // minus is put back. "+7" and "07" both read as 7.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Catches the empty key as well as a lone sign.
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign so that the most negative value still fits.
    std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number beyond 64 bits ends here: 9223372036854775808, one above the maximum, gives no
    // position.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<TranscriptEdits> TranscriptEdits::decode(std::string_view json)
{
    // Decoding is all or nothing. An empty result makes read report the file as malformed, and
    // modify then throws instead of saving over it.
    std::optional<Json> parsed = parseJson(json);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& object = *parsed;

    TranscriptEdits overlay;
    auto editedFrom = object.find("edited_from");
    auto segmentCount = object.find("segment_count");
    auto lines = object.find("lines");
    auto labels = object.find("labels");
    if (editedFrom == object.end() || !editedFrom->is_string()) return std::nullopt;
    if (segmentCount == object.end()) return std::nullopt;
    auto count = exactInteger(*segmentCount);
    if (!count) return std::nullopt;
    if (lines == object.end() || !lines->is_object()) return std::nullopt;
    if (labels == object.end() || !labels->is_object()) return std::nullopt;

    overlay.editedFrom = editedFrom->get<std::string>();
    overlay.segmentCount = *count;
    for (const auto& [key, value] : lines->items()) {
        // One bad entry rejects the whole document. Skipping it would lose that correction for
        // good at the next save.
        if (!value.is_object()) return std::nullopt;
        TranscriptLineEdit edit;
        if (!readOptionalText(value, "text", edit.text) || !readOptionalText(value, "speaker", edit.speaker)) {
            return std::nullopt;
        }
        // The key is stored unchecked; prune later drops keys that name no line of the transcript.
        overlay.lines.emplace(key, std::move(edit));
    }
    for (const auto& [from, to] : labels->items()) {
        if (!to.is_string()) return std::nullopt;
        overlay.labels.emplace(from, to.get<std::string>());
    }
    return overlay;
}

std::string TranscriptEdits::encode() const
{
    // Starting from explicit objects makes an empty map encode as an empty object, which decode
    // insists on.
    Json linesJson = Json::object();
    for (const auto& [key, edit] : lines) {
        Json line = Json::object();
        if (edit.text) line["text"] = *edit.text;
        if (edit.speaker) line["speaker"] = *edit.speaker;
        linesJson[key] = std::move(line);
    }
    Json labelsJson = Json::object();
    for (const auto& [from, to] : labels) labelsJson[from] = to;
    Json document = {{"edited_from", editedFrom},
                     {"segment_count", segmentCount},
                     {"lines", std::move(linesJson)},
                     {"labels", std::move(labelsJson)}};
    return prettyJson(document);
}

void TranscriptEdits::modify(const std::filesystem::path& folder, const Transcript& transcript,
                             const std::function<void(TranscriptEdits&)>& change)
{
    // The damage check comes before any change, so a file that could not be read or decoded is
    // never overwritten or deleted here.
    ReadOutcome outcome = read(folder);
    EditOverlayError::throwIfDamaged<TranscriptEditsError>(outcome, location(folder));

    TranscriptEdits working;
    // The working copy is bound to the current transcript from the start, and only the two maps
    // are carried over from a matching overlay.
    working.editedFrom = transcript.createdAt;
    working.segmentCount = static_cast<std::int64_t>(transcript.segments.size());
    // A stale overlay (made against an earlier transcript) is dropped.
    if (outcome.kind == ReadOutcome::Kind::file && outcome.edits.matches(transcript)) {
        working.lines = std::move(outcome.edits.lines);
        working.labels = std::move(outcome.edits.labels);
    }
    if (change) change(working);
    // Pruning has to come before the emptiness test. If the reader types a line's original text
    // back in, prune removes that edit, and an overlay left with nothing else is deleted rather
    // than saved.
    working.prune(transcript.segments);
    if (working.isEmpty()) {
        deleteFile(folder);
    } else {
        write(working, folder);
    }
}

void TranscriptEdits::apply(const TranscriptChange& change, const Transcript& transcript)
{
    const std::vector<Transcript::Segment>& segments = transcript.segments;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, TranscriptChange::Text>) {
                std::string text = trimmedWhitespace(c.text);
                // An edit that empties a line is refused.
                if (text.empty() || c.index < 0 || c.index >= segmentCount) return;
                // Indexing creates the entry when needed and otherwise keeps a speaker pin already
                // on the line.
                lines[std::to_string(c.index)].text = std::move(text);
            } else if constexpr (std::is_same_v<C, TranscriptChange::Speaker>) {
                if (c.label.empty() || c.index < 0 || c.index >= segmentCount) return;
                lines[std::to_string(c.index)].speaker = c.label;
            } else if constexpr (std::is_same_v<C, TranscriptChange::SpeakerEverywhere>) {
                if (c.from.empty() || c.to.empty()) return;
                // The earlier remap is removed under whichever canonically equal spelling it was
                // stored, so that the new one does not end up beside it.
                auto existing = findKey(labels, c.from);
                if (existing != labels.end()) labels.erase(existing);
                // Mapping a label to itself means undoing the remap: after "S1" to "Ann", a change
                // from "S1" to "S1" leaves "S1" without an entry.
                if (!canonicallyEqual(c.from, c.to)) labels[c.from] = c.to;
                // Pins on this speaker's lines would hide the new name; pins on other speakers' lines stay.
                for (auto it = lines.begin(); it != lines.end();) {
                    auto position = transcriptEditPosition(it->first);
                    // The test uses the recorded speaker of the line, not the label shown. The
                    // range check must come first because keys loaded from a file may name no
                    // segment.
                    bool unpin = it->second.speaker && position && inRange(*position, segments.size())
                        && canonicallyEqual(segments[static_cast<std::size_t>(*position)].speaker, c.from);
                    if (unpin) {
                        it->second.speaker.reset();
                        if (it->second.isEmpty()) {
                            // erase returns the next entry, so the increment below has to be
                            // skipped. A line that still has a text edit stays in the map.
                            it = lines.erase(it);
                            continue;
                        }
                    }
                    ++it;
                }
            } else if constexpr (std::is_same_v<C, TranscriptChange::RestoreLine>) {
                std::string key = std::to_string(c.index);
                lines.erase(key);
                if (inRange(c.index, segments.size()) && c.index < segmentCount) {
                    // With "S1" remapped to "Ann", restoring a line recorded as "S1" pins it to
                    // "S1". That pin survives prune, because without it the line would show "Ann".
                    const std::string& own = segments[static_cast<std::size_t>(c.index)].speaker;
                    // Keep this one line on its own label while the label is remapped elsewhere.
                    if (RemapLookup(labels).find(own)) lines[key] = TranscriptLineEdit{std::nullopt, own};
                }
            } else {
                // This branch takes whatever the tests above did not match. A new kind of change
                // needs its own branch before it, or it would clear the whole overlay.
                lines.clear();
                labels.clear();
            }
        },
        change.value);
}

void TranscriptEdits::prune(const std::vector<Transcript::Segment>& segments)
{
    const RemapLookup remaps(labels);
    for (auto it = lines.begin(); it != lines.end();) {
        auto position = transcriptEditPosition(it->first);
        if (it->first.empty() || !position || !inRange(*position, segments.size())) {
            it = lines.erase(it);
            continue;
        }
        const Transcript::Segment& segment = segments[static_cast<std::size_t>(*position)];
        TranscriptLineEdit& edit = it->second;
        // Text that matches the recorded line apart from outer whitespace is no edit.
        if (edit.text && canonicallyEqual(trimmedWhitespace(*edit.text), segment.text)) edit.text.reset();
        // A pin is redundant only against what the line would show without it, remap included. A
        // pin to the recorded label is therefore dropped when that label has no remap and kept
        // when it is remapped to another name.
        if (edit.speaker && canonicallyEqual(*edit.speaker, remaps.unpinned(segment.speaker))) {
            edit.speaker.reset();
        }
        if (edit.isEmpty()) {
            it = lines.erase(it);
        } else {
            ++it;
        }
    }
    // Labels are cleaned last because remaps points into this map and the loop above still uses
    // it. A label remapped to itself changes nothing in the comparisons there.
    for (auto it = labels.begin(); it != labels.end();) {
        if (canonicallyEqual(it->first, it->second)) {
            it = labels.erase(it);
        } else {
            ++it;
        }
    }
}

bool TranscriptEdits::matches(const Transcript& transcript) const
{
    // Both must agree, since in another transcript the same position could be a different line.
    return canonicallyEqual(editedFrom, transcript.createdAt)
        && segmentCount == static_cast<std::int64_t>(transcript.segments.size());
}

std::vector<Transcript::Segment> TranscriptEdits::applied(const std::vector<Transcript::Segment>& segments) const
{
    // Only the segments are at hand here, so the count is the one check possible. On a mismatch
    // they are returned unchanged.
    if (isEmpty() || segmentCount != static_cast<std::int64_t>(segments.size())) return segments;
    std::vector<Transcript::Segment> result = segments;
    const RemapLookup remaps(labels);
    for (std::size_t i = 0; i < result.size(); ++i) {
        Transcript::Segment& segment = result[i];
        auto edit = lines.find(std::to_string(i));
        const TranscriptLineEdit* e = edit != lines.end() ? &edit->second : nullptr;
        // A pin wins over a remap.
        if (e && e->speaker) {
            segment.speaker = *e->speaker;
        } else if (const std::string* remap = remaps.find(segment.speaker)) {
            segment.speaker = *remap;
        }
        if (e && e->text) segment.text = *e->text;
    }
    return result;
}

TranscriptEditMarks TranscriptEditMarks::compute(const TranscriptEdits& overlay)
{
    TranscriptEditMarks marks;
    for (const auto& [key, edit] : overlay.lines) {
        // A key that does not read as a position is skipped, but positions are not checked against
        // a segment count here.
        if (auto position = transcriptEditPosition(key)) marks.changedLines.insert(*position);
    }
    for (const auto& [from, to] : overlay.labels) marks.remappedLabels.insert(from);
    return marks;
}

} // namespace vellumo
