/*
 * Decides how a transcript line looks and behaves from its density and a handful of flags the
 * caller passes in. Nothing is stored, so each answer depends on the arguments alone. The text
 * rules build on one another: textMode's result feeds isTextSelectable, which also consults the
 * density's metrics.
 */
#include "content/QuotedLine.h"

#include "content/RawValues.h"

#include "copy/ComponentCopy.h"

#include <algorithm>
#include <array>

namespace vellumo::ui {

namespace {
// Must stay in the order of Density, because the position found here is cast straight to the enum:
// "compact" at 1 becomes Density::compact.
constexpr std::array<std::string_view, 3> densityNames{"full", "compact", "snippet"};
}

std::optional<QuotedLine::Density> QuotedLine::densityFromRawValue(std::string_view raw)
{
    return fromRawValue<Density>(densityNames, raw);
}

QuotedLine::Metrics QuotedLine::metrics(Density density)
{
    switch (density) {
    case Density::full: return {12, 10, 26, "bodyRelaxed", 0, true};
    case Density::compact: return {8, 8, 0, "body", 0, false};
    case Density::snippet: return {8, 4, 0, "caption", 1, false};
    }
    // Reached only by a value outside the enum; the call ends at once because full returns inside
    // the switch.
    return metrics(Density::full);
}

QuotedLine::FirstMarker QuotedLine::firstMarker(bool isReviewed, bool isEditing, bool isEdited)
{
    // Outside edit mode an edited line falls through to the reviewed test, so its edit alone shows
    // no marker.
    if (isEditing && isEdited)
        return FirstMarker::edited;
    return isReviewed ? FirstMarker::reviewed : FirstMarker::none;
}

QuotedLine::SpeakerSlot QuotedLine::speakerSlot(bool hasSpeakerControl, bool hasPendingSpeaker)
{
    if (hasSpeakerControl)
        return SpeakerSlot::control;
    return hasPendingSpeaker ? SpeakerSlot::placeholder : SpeakerSlot::name;
}

double QuotedLine::tintOpacity(double flashOpacity, double playingLevel)
{
    return std::max(flashOpacity, playingLevel);
}

std::string QuotedLine::reviewedLabel(const std::optional<std::string>& originalText)
{
    return TranscriptLineCopy::reviewedLabel(originalText);
}

std::string QuotedLine::editedLabel(const std::optional<std::string>& originalText)
{
    return TranscriptLineCopy::editedLabel(originalText);
}

QuotedLine::TextMode QuotedLine::textMode(bool hasEditing, bool isEditing, bool isTextEditing)
{
    if (!hasEditing || !isEditing)
        return TextMode::plain;
    return isTextEditing ? TextMode::editor : TextMode::clickable;
}

bool QuotedLine::isTextSelectable(Density density, TextMode mode)
{
    // Both conditions matter: a compact or snippet line cannot be selected even when its text is
    // plain.
    return mode == TextMode::plain && metrics(density).isSelectable;
}

bool QuotedLine::showsEarlierText(bool hasEditing, bool isEditing, bool showsOriginal, bool hasOriginalText)
{
    return hasEditing && isEditing && showsOriginal && hasOriginalText;
}

} // namespace vellumo::ui
