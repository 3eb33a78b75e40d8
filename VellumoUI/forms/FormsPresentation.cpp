#include "forms/FormsPresentation.h"

#include "Strings.h"
#include "copy/ComponentCopy.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <cmath>

namespace vellumo::ui {

namespace {

double clampedShare(double fraction)
{
    if (!(fraction > 0)) return 0;
    return std::min(fraction, 1.0);
}

} // namespace

SettingsRowLook settingsRowLook(SettingsDescriptionStyle style, bool isDisabled, bool hasDisabledReason, bool isIndented)
{
    SettingsRowLook look;
    look.monospaced = style == SettingsDescriptionStyle::command;
    look.singleLine = style == SettingsDescriptionStyle::command;
    look.failureColour = style == SettingsDescriptionStyle::failed;
    look.contentOpacity = isDisabled ? unavailableOpacity : 1;
    look.leadingInset = isIndented ? 20 : 0;
    look.showsLockPill = hasDisabledReason;
    return look;
}

ChoiceCardLook choiceCardLook(bool isSelected, bool isDisabled)
{
    return {isSelected ? "highlightTrack" : "bgSurface",
            isSelected ? "highlight" : "borderHairline",
            isSelected ? 1.5 : 1.0,
            isSelected ? "bgSurface" : "bgSunken",
            isSelected,
            isDisabled ? unavailableOpacity : 1,
            !isDisabled};
}

Motion::Animation selectionAnimation(bool reduceMotion)
{
    if (reduceMotion) return {Motion::linearCurve, Motion::reducedDuration};
    return {Motion::standardCurve, Motion::fastDuration};
}

double radioDotDiameter(double size) { return size / 2.5; }

ToolChoiceLook toolChoiceLook(const ToolChoiceRow& row, std::size_t index, const std::optional<std::string>& selected)
{
    ToolChoiceLook look;
    look.isSelected = row.isReady && selected && *selected == row.id;
    look.pickable = row.isReady;
    look.radioOpacity = row.isReady ? 1.0 : 0.4;
    look.rowOpacity = row.isMuted ? 0.7 : 1.0;
    if (row.isReady)
        look.accessory = ToolChoiceLook::Accessory::readyBadge;
    else if (row.hasActionTitle && row.hasAction)
        look.accessory = ToolChoiceLook::Accessory::actionButton;
    look.ghostButton = look.accessory == ToolChoiceLook::Accessory::actionButton && row.isMuted;
    look.dividerAbove = index > 0;
    return look;
}

std::string ModelFileState::statusLine() const
{
    switch (kind) {
    case Kind::notDownloaded: return detail ? ModelFileCopy::downloadSizePurpose(size, *detail) : ModelFileCopy::downloadSize(size);
    case Kind::downloading: return ModelFileCopy::downloading(percentText(fraction), size);
    case Kind::incomplete: return ModelFileCopy::incomplete(size, detail ? *detail : ModelFileCopy::filesMissing());
    case Kind::ready: return ModelFileCopy::ready(size);
    case Kind::checking: return ModelFileCopy::checking();
    }
    return {};
}

ModelFileRowLook modelFileRowLook(const ModelFileState& state, bool canDownload, bool canRemove,
                                  const std::optional<std::string>& downloadBlockedReason,
                                  const std::optional<std::string>& removeBlockedReason)
{
    using K = ModelFileState::Kind;
    ModelFileRowLook look;
    look.status = state.statusLine();
    look.statusTertiary = state.kind == K::checking;
    if (state.kind == K::downloading) look.progress = clampedShare(state.fraction);
    look.downloadButton = canDownload && state.kind == K::notDownloaded;
    look.finishButton = canDownload && state.kind == K::incomplete;
    look.removeButton = canRemove && (state.kind == K::incomplete || state.kind == K::ready);
    if (canDownload && (state.kind == K::notDownloaded || state.kind == K::incomplete) && downloadBlockedReason)
        look.lockPills.push_back(*downloadBlockedReason);
    if (canRemove && (state.kind == K::incomplete || state.kind == K::ready) && removeBlockedReason)
        look.lockPills.push_back(*removeBlockedReason);
    return look;
}

std::string percentText(double fraction) { return percentText(fraction, Strings::formattingLocale()); }

std::string percentText(double fraction, const std::string& localeTag)
{
    const double percent = std::round(clampedShare(fraction) * 100);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(localeTag, status);
    std::string text;
    if (U_SUCCESS(status)) {
        namespace number = icu::number;
        const auto formatter = number::NumberFormatter::withLocale(locale)
                                   .unit(icu::MeasureUnit::getPercent())
                                   .precision(number::Precision::integer());
        const icu::UnicodeString formatted = formatter.formatDouble(percent, status).toString(status);
        if (U_SUCCESS(status)) formatted.toUTF8String(text);
    }
    if (text.empty()) text = std::to_string(static_cast<int>(percent)) + "%";
    return text;
}

} // namespace vellumo::ui

namespace vellumo::ui::FormsCopy {

std::string labelDetail(const std::string& label, const std::string& detail)
{
    return Strings::format("accessibility.labelDetail", "An accessibility label followed by explanatory detail.", {label, detail});
}
std::string download() { return ModelFileCopy::actionDownload(); }
std::string finish() { return ModelFileCopy::actionFinish(); }
std::string remove() { return Strings::localized("action.remove", "Takes one item out of the list it sits in."); }
std::string toolReady() { return Strings::localized("helper.settings.ready", "Badge on an AI tool that is ready to use."); }
std::string connected()
{
    return Strings::localized("helper.connected", "Status shown when Vellumo is connected to Vellumo Helper.");
}
std::string throughHelper()
{
    return Strings::localized("helper.settings.throughHelper", "Follows the word Connected at the bottom of the AI tools list.");
}
std::string disconnect() { return Strings::localized("helper.disconnect", "Button that disconnects Vellumo from Vellumo Helper."); }

} // namespace vellumo::ui::FormsCopy
