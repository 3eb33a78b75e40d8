#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small status mark (a dot, an alert glyph or a spinner) and the slow-job note.
namespace vellumo::ui {

struct StatusIndicator {
    enum class Status { done, pending, failed, cancelled, recording, working };
    enum class Display { dot, badge, inline_ };
    static std::optional<Status> statusFromRawValue(std::string_view raw);
    static std::optional<Display> displayFromRawValue(std::string_view raw);

    struct Mark {
        enum class Kind { circle, glyph, spinner };
        Kind kind = Kind::circle;
        std::string_view colorRole;
        double size = 0; // the circle's diameter or the glyph's size; 0 for the spinner
        bool pulses = false;
    };
    static Mark mark(Status status, Display display);
    // The given label (an empty one counts), else the status's own text.
    static std::string text(Status status, const std::optional<std::string>& label);
    static std::string_view textColorRole(Status status);
};

enum class NotePace { onPace, slow, verySlow };
// The note's lines: none on pace, a title when slow, a title and advice when very slow.
std::vector<std::string> paceNoteLines(NotePace pace);

} // namespace vellumo::ui
