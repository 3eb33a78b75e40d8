/*
 * Maps a job's status to its mark, text and text colour, and a job's pace to the lines of a note.
 * Raw names are first turned into enum values through the two name tables, and an unknown name
 * gives no value. The mark depends on both status and display, while the text and its colour
 * depend on the status, apart from a label that replaces the text.
 */
#include "content/StatusIndicator.h"

#include "content/RawValues.h"

#include "copy/ComponentCopy.h"

#include "Strings.h"

#include <array>

namespace vellumo::ui {

namespace {
// The order must match Status, since a name's position becomes the enum value; inserting a case in
// one place only would shift the names after it.
constexpr std::array<std::string_view, 6> statusNames{"done", "pending", "failed", "cancelled", "recording", "working"};
// Same order as Display. The text "inline" stands for inline_, whose underscore is needed because
// the bare word is a C++ keyword.
constexpr std::array<std::string_view, 3> displayNames{"dot", "badge", "inline"};
} // namespace

std::optional<StatusIndicator::Status> StatusIndicator::statusFromRawValue(std::string_view raw)
{
    return fromRawValue<Status>(statusNames, raw);
}

std::optional<StatusIndicator::Display> StatusIndicator::displayFromRawValue(std::string_view raw)
{
    return fromRawValue<Display>(displayNames, raw);
}

StatusIndicator::Mark StatusIndicator::mark(Status status, Display display)
{
    // Circles are larger alone; the alert glyph is larger beside a text.
    const double circle = display == Display::dot ? 8 : 6;
    // Badge and inline share the same sizes; only dot differs. Recording is the one status that
    // pulses.
    switch (status) {
    case Status::done: return {Mark::Kind::circle, "statusDone", circle, false};
    case Status::pending: return {Mark::Kind::circle, "statusPending", circle, false};
    case Status::cancelled: return {Mark::Kind::circle, "statusCancelled", circle, false};
    case Status::recording: return {Mark::Kind::circle, "statusRecording", circle, true};
    // The glyph's size runs opposite to the circle's: 10 alone and 11 beside a text, against 8 and
    // 6.
    case Status::failed: return {Mark::Kind::glyph, "statusFailed", display == Display::dot ? 10.0 : 11.0, false};
    case Status::working: return {Mark::Kind::spinner, "machineInk", 0, false};
    }
    return {};
}

std::string StatusIndicator::text(Status status, const std::optional<std::string>& label)
{
    // Tests presence, not content, so an empty label suppresses the status's own text.
    if (label)
        return *label;
    switch (status) {
    case Status::done: return StatusCopy::done();
    case Status::pending: return StatusCopy::pending();
    case Status::failed: return StatusCopy::failed();
    case Status::cancelled: return StatusCopy::cancelled();
    case Status::recording: return StatusCopy::recording();
    case Status::working: return StatusCopy::working();
    }
    return {};
}

std::string_view StatusIndicator::textColorRole(Status status)
{
    // Only a failure colours the text; the other statuses show their colour in the mark alone.
    return status == Status::failed ? "statusFailed" : "textSecondary";
}

std::vector<std::string> paceNoteLines(NotePace pace)
{
    switch (pace) {
    case NotePace::onPace: return {};
    // The slow title is a different text from the very slow one, so moving between the two paces
    // replaces the first line as well as adding or dropping the advice.
    case NotePace::slow: return {Strings::localized("pace.slower", "A job running clearly slower than usual.")};
    case NotePace::verySlow:
        return {Strings::localized("pace.muchSlower", "A job that has been very slow for a while."),
                Strings::localized("pace.advice", "What can speed a slow job up.")};
    }
    return {};
}

} // namespace vellumo::ui
