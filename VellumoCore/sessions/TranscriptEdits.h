#pragma once

#include "foundation/SessionFiles.h"
#include "sessions/Transcript.h"
#include "sessions/TranscriptEditsFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace vellumo {

class Clock;

// The changes to one line of a transcript.
struct TranscriptLineEdit {
    std::optional<std::string> text;
    // The label this one line is pinned to, whatever the label remaps say.
    std::optional<std::string> speaker;

    bool isEmpty() const { return !text && !speaker; }
    bool operator==(const TranscriptLineEdit&) const = default;
};

// One edit the reader makes on the meeting page.
struct TranscriptChange {
    struct Text {
        std::int64_t index = 0;
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Speaker {
        std::int64_t index = 0;
        std::string label;
        bool operator==(const Speaker&) const = default;
    };
    struct SpeakerEverywhere {
        std::string from;
        std::string to;
        bool operator==(const SpeakerEverywhere&) const = default;
    };
    struct RestoreLine {
        std::int64_t index = 0;
        bool operator==(const RestoreLine&) const = default;
    };
    struct Restore {
        bool operator==(const Restore&) const = default;
    };

    std::variant<Text, Speaker, SpeakerEverywhere, RestoreLine, Restore> value;

    static TranscriptChange text(std::int64_t index, std::string text) { return {Text{index, std::move(text)}}; }
    static TranscriptChange speaker(std::int64_t index, std::string label) { return {Speaker{index, std::move(label)}}; }
    static TranscriptChange speakerEverywhere(std::string from, std::string to)
    {
        return {SpeakerEverywhere{std::move(from), std::move(to)}};
    }
    static TranscriptChange restoreLine(std::int64_t index) { return {RestoreLine{index}}; }
    static TranscriptChange restore() { return {Restore{}}; }

    bool operator==(const TranscriptChange&) const = default;
};

// A damaged "transcript.edits.json": it does not decode, or it exists but cannot
// be read. The file is left in place so the user's corrections are not lost.
class TranscriptEditsError : public EditOverlayError {
public:
    using EditOverlayError::EditOverlayError;
};

// The reader's overlay on a transcript ("transcript.edits.json"), bound to the
// transcript's "created_at" and segment count. Lines are named by position.
struct TranscriptEdits : EditOverlayFile<TranscriptEdits> {
    static constexpr std::string_view fileName = SessionFiles::transcriptEdits;

    std::string editedFrom;
    std::int64_t segmentCount = 0;
    // Key: the decimal position of the line.
    std::map<std::string, TranscriptLineEdit> lines;
    // Speaker label -> the label shown for every line of it without a pin.
    std::map<std::string, std::string> labels;

    bool isEmpty() const { return lines.empty() && labels.empty(); }
    bool operator==(const TranscriptEdits&) const = default;

    static std::optional<TranscriptEdits> decode(std::string_view json);
    std::string encode() const;

    // Read, edit, clean up and save. Throws TranscriptEditsError for a damaged
    // file (which is left untouched) and std::system_error for file failures.
    static void modify(const std::filesystem::path& folder, const Transcript& transcript,
                       const std::function<void(TranscriptEdits&)>& change);

    void apply(const TranscriptChange& change, const Transcript& transcript);
    // Drops entries that name no line, repeat what the line shows anyway, or are empty.
    void prune(const std::vector<Transcript::Segment>& segments);
    bool matches(const Transcript& transcript) const;
    // The segments as the reader sees them.
    std::vector<Transcript::Segment> applied(const std::vector<Transcript::Segment>& segments) const;
};

// What an overlay changed, for the change marks of the meeting page.
struct TranscriptEditMarks {
    std::set<std::int64_t> changedLines;
    std::set<std::string> remappedLabels;

    static TranscriptEditMarks compute(const TranscriptEdits& overlay);
    bool operator==(const TranscriptEditMarks&) const = default;
};

// Reads an overlay key as a line position: optional sign, decimal digits, fits 64 bits.
std::optional<std::int64_t> transcriptEditPosition(std::string_view key);

} // namespace vellumo
