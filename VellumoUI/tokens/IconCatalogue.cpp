/*
 * Keeps a fixed table that maps glyph names to icon files, along with how each glyph is filled,
 * scaled and mirrored. The table is built on the first call to all and shared from then on; named
 * searches it, and drawnSize goes through named to apply the entry's factor. A glyph's name and
 * its file can differ, and two names can share a file, as calendarDays and calendar do, so the
 * name is the key and the file is not.
 */
#include "tokens/IconCatalogue.h"

namespace vellumo::ui {

const std::vector<IconCatalogue::Entry>& IconCatalogue::all()
{
    using F = Fill;
    // Fields left out of a row take the defaults of Entry: outline, factor 1, not mirrored. A row
    // that sets a later field has to spell out the ones before it, which is why the left and right
    // chevrons and arrows repeat F::outline and 1 to reach true. The string views point at
    // literals, so copies of an entry stay valid.
    static const std::vector<Entry> entries{
        {"mic", "mic"},
        {"audioLines", "audio-lines"},
        {"circle", "circle"},
        {"circleDot", "circle-dot", F::outline, 0.85},
        {"square", "square", F::solid},
        {"play", "play", F::solid},
        {"pause", "pause", F::solid},
        {"send", "circle-arrow-up", F::solidBody},
        {"rotateCCW", "rotate-ccw"},
        {"trash", "trash"},
        {"list", "list"},
        {"messageSquareText", "message-square-text"},
        {"users", "users", F::outline, 0.75},
        {"settings", "settings"},
        {"layers", "layers"},
        {"calendarDays", "calendar"},
        {"calendar", "calendar"},
        {"star", "star"},
        {"search", "search"},
        {"searchX", "search-x"},
        {"download", "circle-arrow-down"},
        {"folderOpen", "folder"},
        {"ellipsis", "ellipsis"},
        {"pencil", "pencil"},
        {"pencilLine", "pencil-line"},
        {"circleHelp", "circle-help"},
        {"volume", "volume-2"},
        {"slidersHorizontal", "sliders-horizontal"},
        {"badgeCheck", "badge-check"},
        {"plus", "plus"},
        {"fileAudio", "file-audio"},
        {"alignLeft", "align-left"},
        {"squareCheck", "square-check"},
        {"sun", "sun"},
        {"check", "check"},
        {"clock", "clock"},
        {"triangleAlert", "triangle-alert", F::solidBody},
        {"circleAlert", "circle-alert", F::solidBody},
        {"circleSlash", "circle-slash"},
        {"info", "info"},
        {"cpu", "cpu"},
        {"filter", "filter"},
        {"box", "box"},
        {"hardDrive", "hard-drive"},
        {"hardDriveDownload", "hard-drive-download"},
        {"lock", "lock"},
        {"x", "x"},
        {"circleX", "circle-x"},
        {"chevronDown", "chevron-down"},
        {"chevronRight", "chevron-right", F::outline, 1, true},
        {"chevronLeft", "chevron-left", F::outline, 1, true},
        {"user", "user"},
        {"userRound", "circle-user-round"},
        {"merge", "merge"},
        {"eyeOff", "eye-off"},
        {"copy", "copy"},
        {"power", "power"},
        {"panelTop", "panel-top"},
        {"shieldCheck", "shield-check"},
        {"arrowUp", "arrow-up"},
        {"arrowLeft", "arrow-left", F::outline, 1, true},
        {"arrowRight", "arrow-right", F::outline, 1, true},
        {"repeat", "repeat"},
        {"quote", "quote"},
        {"inbox", "inbox"},
        {"moon", "moon"},
        {"infinity", "infinity"},
        {"listChecks", "list-checks"},
        {"receipt", "receipt"},
        {"calendarSeven", "calendar-range"},
        {"timer", "timer"},
        {"gauge", "gauge"},
        {"laptop", "laptop"},
        {"sparkles", "sparkles"},
    };
    return entries;
}

// Scans from the top and returns a copy of the first match, so a second row with the same name
// could not be reached from here. The comparison is exact: "chevronRight" is found, but
// "chevron-right", its file, is not.
std::optional<IconCatalogue::Entry> IconCatalogue::named(std::string_view name)
{
    for (const auto& entry : all()) {
        if (entry.name == name) {
            return entry;
        }
    }
    return std::nullopt;
}

double IconCatalogue::drawnSize(std::string_view name, double size)
{
    auto entry = named(name);
    // At a nominal 20, "users" is drawn at 20 * 0.75 = 15 and "circleDot" at 17. An unknown name
    // keeps the nominal size, so a wrong name does not show up in the size.
    return size * (entry ? entry->factor : 1);
}

} // namespace vellumo::ui
