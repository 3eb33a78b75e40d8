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

    enum class SpeakerSlot { control, placeholder, name };
    static SpeakerSlot speakerSlot(bool hasSpeakerControl, bool hasPendingSpeaker);

    // The tint's strength: the larger of what the flash has left and the playing level (1
    // while playing, easing to 0 after), so a playing line keeps it full through a flash.
    static double tintOpacity(double flashOpacity, double playingLevel);

    // The reviewed marker's spoken label, with what the line said before when known.
    static std::string reviewedLabel(const std::optional<std::string>& originalText);
};

} // namespace vellumo::ui
