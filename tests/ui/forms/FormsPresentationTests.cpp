/*
 * Pins down the functions that turn form state into what settings rows, choice cards, tool choices
 * and model files show. The row tests are tables that compare a whole look struct per case, so a
 * drift in one field fails and prints the case name or inputs. Model file status lines are built
 * through ModelFileCopy and percentText, which keeps that test about choosing the wording, while
 * the number format has its own locale test.
 */
#include "forms/FormsPresentation.h"

#include "Strings.h"
#include "copy/ComponentCopy.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellumo::ui {
namespace forms_tests {

TEST(SettingsRowLook, DescriptionStylesDimmingIndentAndLockPill)
{
    using S = SettingsDescriptionStyle;
    struct Case {
        S style;
        bool disabled, reason, indented;
        SettingsRowLook expected;
    };
    // Opacity follows the disabled flag and the pill follows the reason, independently of each
    // other. The last row sets both plus the indent, giving 0.55, 20 and a pill.
    const std::vector<Case> cases{
        {S::prose, false, false, false, {false, false, false, 1, 0, false}},
        {S::command, false, false, false, {true, false, true, 1, 0, false}},
        {S::failed, false, false, false, {false, true, false, 1, 0, false}},
        {S::prose, true, false, false, {false, false, false, 0.55, 0, false}}, // dimmed, no pill
        {S::prose, false, true, false, {false, false, false, 1, 0, true}},     // pill at full opacity
        {S::prose, true, true, true, {false, false, false, 0.55, 20, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsRowLook(c.style, c.disabled, c.reason, c.indented), c.expected)
            << static_cast<int>(c.style) << c.disabled << c.reason << c.indented;
}

TEST(ChoiceCard, SelectionDrivesFillBorderAndMarkWhileDisablingOnlyDimsTheLabel)
{
    const auto plain = choiceCardLook(false, false);
    EXPECT_STREQ(plain.fill, "bgSurface");
    EXPECT_STREQ(plain.border, "borderHairline");
    EXPECT_EQ(plain.borderWidth, 1);
    EXPECT_STREQ(plain.tileFill, "bgSunken");
    EXPECT_FALSE(plain.radioOn);
    EXPECT_TRUE(plain.pressable);
    EXPECT_EQ(plain.labelOpacity, 1);

    // A disabled card keeps its selected fill, border and radio mark, so the user can still see
    // the current choice.
    const auto chosenButLocked = choiceCardLook(true, true);
    EXPECT_STREQ(chosenButLocked.fill, "highlightTrack");
    EXPECT_STREQ(chosenButLocked.border, "highlight");
    EXPECT_EQ(chosenButLocked.borderWidth, 1.5);
    EXPECT_STREQ(chosenButLocked.tileFill, "bgSurface");
    EXPECT_TRUE(chosenButLocked.radioOn);
    EXPECT_FALSE(chosenButLocked.pressable);
    EXPECT_EQ(chosenButLocked.labelOpacity, 0.55);

    EXPECT_EQ(selectionAnimation(true), (Motion::Animation{Motion::linearCurve, 0.14}));
    EXPECT_EQ(selectionAnimation(false), (Motion::Animation{Motion::Curve{0.4, 0, 0.2, 1}, 0.1}));
    // The dot is 0.4 of the radio's size, so 18 gives 7.2. 0.4 has no exact binary form, hence the
    // tolerant comparison.
    EXPECT_DOUBLE_EQ(radioDotDiameter(18), 7.2);
    EXPECT_DOUBLE_EQ(radioDotDiameter(16), 6.4);
}

TEST(ToolChoice, OnlyAReadyToolNamedExactlyIsSelectedAndTheAccessoryFollowsReadiness)
{
    using A = ToolChoiceLook::Accessory;
    struct Case {
        const char* name;
        ToolChoiceRow row;
        std::size_t index;
        std::optional<std::string> selected;
        ToolChoiceLook expected;
    };
    // The last two row flags are title and action; the button needs both, and a tool that is not
    // ready. Selection needs readiness and an exact name, so "Claude" does not match "claude". The
    // final expected flag is true for an index above 0.
    const std::vector<Case> cases{
        {"ready and chosen", {"claude", true, false, false, false}, 0, "claude", {true, true, 1, 1, A::readyBadge, false, false}},
        {"nothing chosen", {"claude", true, false, false, false}, 0, std::nullopt, {false, true, 1, 1, A::readyBadge, false, false}},
        {"case differs", {"claude", true, false, false, false}, 1, "Claude", {false, true, 1, 1, A::readyBadge, false, true}},
        {"not ready though chosen", {"codex", false, false, false, false}, 1, "codex", {false, false, 0.4, 1, A::none, false, true}},
        {"ready with an action keeps the badge", {"codex", true, false, true, true}, 2, "codex", {true, true, 1, 1, A::readyBadge, false, true}},
        {"action without title", {"codex", false, false, false, true}, 0, std::nullopt, {false, false, 0.4, 1, A::none, false, false}},
        {"title without action", {"codex", false, false, true, false}, 0, std::nullopt, {false, false, 0.4, 1, A::none, false, false}},
        {"needs a login", {"codex", false, false, true, true}, 0, std::nullopt, {false, false, 0.4, 1, A::actionButton, false, false}},
        {"muted, not installed", {"copilot", false, true, true, true}, 2, std::nullopt, {false, false, 0.4, 0.7, A::actionButton, true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toolChoiceLook(c.row, c.index, c.selected), c.expected) << c.name;
}

TEST(ModelFileRow, StatusLineButtonsAndLockPillsPerState)
{
    using S = ModelFileState;
    struct Case {
        const char* name;
        S state;
        bool download, remove;
        std::optional<std::string> downloadReason, removeReason;
        ModelFileRowLook expected;
    };
    const std::string size = "1.2 GB";
    // A reason becomes a pill only when its button is shown: "Offline" is dropped when no download
    // is offered or the model is ready. With both buttons blocked, the download reason comes
    // first. Progress is clamped for the text and the value alike, so 1.5 gives 100% and 1.0.
    const std::vector<Case> cases{
        {"not downloaded, no action", S::notDownloaded(size, std::nullopt), false, true, "Offline", std::nullopt,
         {ModelFileCopy::downloadSize(size), false, std::nullopt, false, false, false, {}}},
        {"not downloaded, blocked", S::notDownloaded(size, "Transcribes speech"), true, true, "Offline", "Busy",
         {ModelFileCopy::downloadSizePurpose(size, "Transcribes speech"), false, std::nullopt, true, false, false, {"Offline"}}},
        {"incomplete, both blocked", S::incomplete("300 MB", std::nullopt), true, true, "Offline", "Busy",
         {ModelFileCopy::incomplete("300 MB", ModelFileCopy::filesMissing()), false, std::nullopt, false, true, true, {"Offline", "Busy"}}},
        {"incomplete, a named file", S::incomplete("300 MB", "model.bin"), true, false, std::nullopt, "Busy",
         {ModelFileCopy::incomplete("300 MB", "model.bin"), false, std::nullopt, false, true, false, {}}},
        {"ready keeps no download pill", S::ready(size), true, true, "Offline", std::nullopt,
         {ModelFileCopy::ready(size), false, std::nullopt, false, false, true, {}}},
        {"downloading over 100%", S::downloading(1.5, size), true, true, "Offline", "Busy",
         {ModelFileCopy::downloading(percentText(1), size), false, 1.0, false, false, false, {}}},
        {"downloading below 0", S::downloading(-0.2, size), true, true, std::nullopt, std::nullopt,
         {ModelFileCopy::downloading(percentText(0), size), false, 0.0, false, false, false, {}}},
        {"checking", S::checking(), true, true, "Offline", "Busy", {ModelFileCopy::checking(), true, std::nullopt, false, false, false, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modelFileRowLook(c.state, c.download, c.remove, c.downloadReason, c.removeReason), c.expected) << c.name;
    // A missing purpose and an empty one are different states, so equality must not treat nullopt
    // as "".
    EXPECT_NE(S::notDownloaded(size, std::nullopt), S::notDownloaded(size, ""));
    // Equality has to include the fraction, or two stages of one download would compare as the
    // same state.
    EXPECT_NE(S::downloading(0.5, size), S::downloading(0.25, size));
}

TEST(ModelFileRow, PercentInTheUsersLocale)
{
    struct Case {
        double fraction;
        const char* locale;
        std::string expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.425 goes up to 43, where rounding half to even would give 42. NaN needs its own handling,
    // since comparisons with it are false and a plain clamp would let it through. German and
    // French put a no-break space before the sign; ar-EG changes the digits and the sign and ends
    // with a direction mark.
    const std::vector<Case> cases{
        {0.424, "en-US", "42%"}, {0.425, "en-US", "43%"}, {1.5, "en-US", "100%"}, {-0.2, "en-US", "0%"}, {nan, "en-US", "0%"},
        {0.5, "de-DE", "50\u00a0%"}, {0.07, "fr-FR", "7\u00a0%"}, {0.5, "ar-EG", "\u0665\u0660\u066a\u061c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentText(c.fraction, c.locale), c.expected) << c.fraction << " " << c.locale;
    // Compared with formattingLocale() rather than fixed text, so the check holds whatever locale
    // the tests run under.
    EXPECT_EQ(percentText(0.5), percentText(0.5, Strings::formattingLocale()));
}

} // namespace tests
} // namespace vellumo::ui
