#pragma once

#include "tokens/Motion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the settings and introduction forms draw: rows, lock pills, choice cards, radio
// marks, model file rows and the AI-tool list. Pure decisions; the QML only lays them out.
namespace vellumo::ui {

// How a settings row's description is set.
enum class SettingsDescriptionStyle { prose, command, failed };

struct SettingsRowLook {
    bool monospaced = false;   // the caption's monospaced variant
    bool failureColour = false; // statusFailed instead of textSecondary
    bool singleLine = false;   // cut off after one line instead of wrapping
    double contentOpacity = 1;  // the content, not the closing rule
    double leadingInset = 0;    // the content, not the closing rule
    bool showsLockPill = false; // the pill depends on the reason alone
    bool operator==(const SettingsRowLook&) const = default;
};
inline constexpr double settingsDescriptionMaxWidth = 460;
inline constexpr double unavailableOpacity = 0.55;
SettingsRowLook settingsRowLook(SettingsDescriptionStyle style, bool isDisabled, bool hasDisabledReason, bool isIndented);

// The fill, border and mark of a choice card for its selection.
struct ChoiceCardLook {
    const char* fill;       // colour role of the card
    const char* border;     // colour role of its inside border
    double borderWidth;
    const char* tileFill;   // colour role of the icon tile
    bool radioOn;
    double labelOpacity;    // icon, texts, pill and mark; never the card or the detail
    bool pressable;
    bool operator==(const ChoiceCardLook&) const = default;
};
ChoiceCardLook choiceCardLook(bool isSelected, bool isDisabled);
// The animation of a change of selection: linear over 0.14 s under reduced motion, else
// the standard curve over 0.1 s.
Motion::Animation selectionAnimation(bool reduceMotion);
// The dot of an on radio mark.
double radioDotDiameter(double size);

// One AI tool in the Helper's tool list, as the list reads it.
struct ToolChoiceRow {
    std::string id;
    bool isReady = false;
    bool isMuted = false;
    bool hasActionTitle = false;
    bool hasAction = false;
};
struct ToolChoiceLook {
    enum class Accessory { readyBadge, actionButton, none };
    bool isSelected = false; // ready, and named exactly by the selection
    bool pickable = false;
    double radioOpacity = 1;
    double rowOpacity = 1;
    Accessory accessory = Accessory::none;
    bool ghostButton = false; // a muted row's button: ghost with the arrow-up icon; else secondary
    bool dividerAbove = false;
    bool operator==(const ToolChoiceLook&) const = default;
};
ToolChoiceLook toolChoiceLook(const ToolChoiceRow& row, std::size_t index, const std::optional<std::string>& selected);

// What a downloadable model's files and download are doing; texts already formatted.
struct ModelFileState {
    enum class Kind { notDownloaded, downloading, incomplete, ready, checking };
    Kind kind = Kind::checking;
    double fraction = 0;                // downloading
    std::string size;                   // notDownloaded, downloading, ready; downloaded size when incomplete
    std::optional<std::string> detail;  // purpose when notDownloaded, missing file when incomplete
    bool operator==(const ModelFileState&) const = default;

    static ModelFileState notDownloaded(std::string size, std::optional<std::string> purpose)
    {
        return {Kind::notDownloaded, 0, std::move(size), std::move(purpose)};
    }
    static ModelFileState downloading(double fraction, std::string size) { return {Kind::downloading, fraction, std::move(size), {}}; }
    static ModelFileState incomplete(std::string downloaded, std::optional<std::string> missing)
    {
        return {Kind::incomplete, 0, std::move(downloaded), std::move(missing)};
    }
    static ModelFileState ready(std::string size) { return {Kind::ready, 0, std::move(size), {}}; }
    static ModelFileState checking() { return {}; }

    // The status line under the model's name.
    std::string statusLine() const;
};

struct ModelFileRowLook {
    std::string status;
    bool statusTertiary = false;               // while checking
    std::optional<double> progress;            // the bar's lit share, 0...1, while downloading
    bool downloadButton = false;
    bool finishButton = false;
    bool removeButton = false;
    std::vector<std::string> lockPills;        // the download reason first
    bool operator==(const ModelFileRowLook&) const = default;
};
ModelFileRowLook modelFileRowLook(const ModelFileState& state, bool canDownload, bool canRemove,
                                  const std::optional<std::string>& downloadBlockedReason,
                                  const std::optional<std::string>& removeBlockedReason);

// A share as a whole percentage in the user's locale ("42%"); clamped to 0...1.
std::string percentText(double fraction);
// The same in a given locale (a BCP-47 tag).
std::string percentText(double fraction, const std::string& locale);

} // namespace vellumo::ui

namespace vellumo::ui::FormsCopy {
// An accessibility label followed by its explanatory detail.
std::string labelDetail(const std::string& label, const std::string& detail);
std::string download();
std::string finish();
std::string remove();
std::string toolReady();
std::string connected();
std::string throughHelper();
std::string disconnect();
} // namespace vellumo::ui::FormsCopy
