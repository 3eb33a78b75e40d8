#include "chrome/MenuBarStatusCopy.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

using namespace MenuBarStatusCopy;

std::string copyText(const char* key) { return Strings::localized(key, ""); }

TEST(MenuBarStatusCopy, EachStateHasItsTitleMessageAndMark)
{
    using S = MenuBarStatusState;
    struct Case {
        const char* name;
        S state;
        const char* title;
        const char* message; // nullptr: none
        const char* icon;    // nullptr: none
    };
    const Case cases[] = {
        {"idle", S::idle, "menubar.status.idle.title", "menubar.status.idle.body", nullptr},
        {"recording", S::recording, "recording.sidebar.title", nullptr, nullptr},
        {"failed", S::failed, "menubar.status.failed.title", "menubar.status.failed.body", "triangleAlert"},
        {"unsaved", S::unsaved, "menubar.status.unsaved.title", "menubar.status.unsaved.body", "circleAlert"},
        {"blocked", S::blocked, "menubar.status.blocked.title", "menubar.status.blocked.body", "lock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stateNamed(c.name), c.state);
        EXPECT_EQ(defaultTitle(c.state), copyText(c.title)) << c.name;
        EXPECT_EQ(defaultMessage(c.state), c.message ? std::optional(copyText(c.message)) : std::nullopt) << c.name;
        EXPECT_EQ(icon(c.state), c.icon ? std::optional<std::string>(c.icon) : std::nullopt) << c.name;
    }
    EXPECT_FALSE(stateNamed("Idle").has_value());
    EXPECT_FALSE(stateNamed("working").has_value());
}

TEST(MenuBarStatusCopy, SourceLineAndIdleMessage)
{
    EXPECT_EQ(sourceLine(std::nullopt), copyText("menubar.recording.startedManually"));
    EXPECT_EQ(sourceLine(std::string("Zoom")), Strings::format("menubar.recording.startedBy", "", {std::string("Zoom")}));
    EXPECT_EQ(sourceLine(std::string()), Strings::format("menubar.recording.startedBy", "", {std::string()}));
    EXPECT_NE(sourceLine(std::string()), sourceLine(std::nullopt));
    EXPECT_EQ(idleMessage(true), copyText("menubar.status.waitingForCall"));
    EXPECT_FALSE(idleMessage(false).has_value());
}

TEST(MenuBarStatusCopy, RowLabelsCarryTheReasonThenTheCount)
{
    const std::string quit = "Quit";
    struct Case {
        std::optional<std::string> reason;
        std::optional<long long> badge;
        std::string spoken;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, quit},
        {std::nullopt, 3, labelCount(quit, 3)},
        {std::nullopt, 0, labelCount(quit, 0)},
        {std::string("Recording"), std::nullopt, labelDetail(quit, "Recording")},
        {std::string("Recording"), 2, labelCount(labelDetail(quit, "Recording"), 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(itemAccessibilityLabel(quit, c.reason, c.badge), c.spoken);
    EXPECT_NE(labelCount(quit, 3).find("3"), std::string::npos);
    EXPECT_NE(labelDetail(quit, "Recording").find("Recording"), std::string::npos);
}

TEST(MenuBarStatusCopy, CancelNamesTheJobInLowerCaseAndTheMarkNamesItsState)
{
    EXPECT_EQ(cancelJob("Transcribing"), Strings::format("progress.cancel", "", {std::string("transcribing")}));
    EXPECT_EQ(cancelJob("ÜBERSETZEN"), Strings::format("progress.cancel", "", {std::string("übersetzen")}));
    EXPECT_EQ(markName("idle", std::string("1:00")), copyText("menubar.mark.idle"));
    EXPECT_EQ(markName("recording", std::nullopt), copyText("menubar.mark.recording"));
    EXPECT_EQ(markName("recording", std::string("3:04")),
              Strings::format("menubar.mark.recordingElapsed", "", {std::string("3:04")}));
    EXPECT_EQ(markName("working", std::string("3:04")), copyText("menubar.mark.working"));
    EXPECT_EQ(markName("blocked", std::nullopt), copyText("menubar.mark.microphoneBlocked"));
}

} // namespace
} // namespace vellumo::ui
