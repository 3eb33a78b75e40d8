#pragma once

#include <optional>
#include <string>
#include <string_view>

// One transcript line drawn as a quotation: what its density changes, which markers it
// carries and what stands in the speaker slot.
namespace vellumo::ui {

struct QuotedLine {
    enum class Density { full, compact, snippet };
    static std::optional<Density> densityFromRawValue(std::string_view raw);

    struct Metrics {
        double paddingH, paddingV, headerMinHeight;
        std::string_view textStyle;
        int lineLimit; // 0: none
        bool isSelectable;
        bool operator==(const Metrics&) const = default;
    };
    static Metrics metrics(Density density);

    enum class FirstMarker { none, edited, reviewed };
    // The edited marker while editing an edited line, else the reviewed one, else none.
    static FirstMarker firstMarker(bool isReviewed, bool isEditing, bool isEdited);

    // What a caller's speaker control, a pending speaker and the name give way to: the
    // control wins whatever edit mode says.
    enum class SpeakerSlot { control, placeholder, name };
    static SpeakerSlot speakerSlot(bool hasSpeakerControl, bool hasPendingSpeaker);

    // The tint's strength: the larger of what the flash has left and the playing level (1
    // while playing, easing to 0 after), so a playing line keeps it full through a flash.
    static double tintOpacity(double flashOpacity, double playingLevel);

    // The reviewed marker's spoken label, with what the line said before when known.
    static std::string reviewedLabel(const std::optional<std::string>& originalText);
    static std::string editedLabel(const std::optional<std::string>& originalText);

    // How the text shows under the caller's edit record: plain without a record or outside
    // edit mode (whatever the record says of text editing), else clickable, or the inline
    // editor while this line's text is open.
    enum class TextMode { plain, clickable, editor };
    static TextMode textMode(bool hasEditing, bool isEditing, bool isTextEditing);
    // Only plain text of a selectable density can be selected; the clickable text never.
    static bool isTextSelectable(Density density, TextMode mode);
    // The line with what the text said before shows in edit mode only, after the user asked
    // for it, and only when there is an earlier text.
    static bool showsEarlierText(bool hasEditing, bool isEditing, bool showsOriginal, bool hasOriginalText);
};

} // namespace vellumo::ui
