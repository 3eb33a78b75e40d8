#include "chrome/MenuBarNotice.h"

#include <gtest/gtest.h>

using namespace vellumo::ui;

TEST(MenuBarNotice, TonesHaveExactRawValuesAndTheirLooks)
{
    struct Case {
        MenuBarNotice::Tone tone;
        std::string_view raw;
        MenuBarNotice::Look look;
    };
    const Case cases[] = {
        {MenuBarNotice::Tone::info, "info", {"info", "textSecondary", "bgSunken", "textPrimary", "textSecondary"}},
        {MenuBarNotice::Tone::warning, "warning", {"triangleAlert", "warningInk", "highlightTint", "textPrimary", "textSecondary"}},
        {MenuBarNotice::Tone::error, "error", {"circleAlert", "statusFailed", "statusFailedTint", "textPrimary", "textSecondary"}},
        // What the machine marking leaves without a colour of its own takes the machine ink.
        {MenuBarNotice::Tone::machine, "machine", {"cpu", "machineInk", "machineTint", "machineInk", "machineInk"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuBarNotice::look(c.tone), c.look) << c.raw;
        EXPECT_EQ(MenuBarNotice::rawValue(c.tone), c.raw);
        EXPECT_EQ(MenuBarNotice::toneFromRawValue(c.raw), c.tone);
    }
    for (const char* wrong : {"Info", "WARNING", "", "machine ", "notice"})
        EXPECT_FALSE(MenuBarNotice::toneFromRawValue(wrong)) << wrong;
}
