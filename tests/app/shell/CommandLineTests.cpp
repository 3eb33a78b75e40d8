#include "CommandLine.h"

#include "foundation/AppIdentity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumo {
namespace {

using Action = CommandLine::Action;

struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::string mentions; // part of the printed text
    bool atLogin = false;
};

TEST(CommandLine, HelpAndVersionPrintWhileUnknownArgumentsAreUsageErrorsAndQtsOwnOptionsAndTheLoginStartPassThrough)
{
    const std::string version = std::string(AppIdentity::executable) + " " + std::string(AppIdentity::version) + "\n";
    const std::vector<Case> cases{
        {{}, Action::run, ""},
        {{"--help"}, Action::help, "Usage: vellumo"},
        {{"-h"}, Action::help, "--version"},
        {{"--version"}, Action::version, version},
        {{"-V"}, Action::version, version},
        // The first of help and version wins, even after options Qt reads.
        {{"-platform", "xcb", "--version", "--help"}, Action::version, version},
        {{"--frobnicate"}, Action::usageError, "unknown option '--frobnicate'"},
        {{"-x"}, Action::usageError, "unknown option '-x'"},
        {{"-"}, Action::usageError, "unexpected argument '-'"},
        {{"meeting.opus"}, Action::usageError, "unexpected argument 'meeting.opus'"},
        // An unknown option is refused even when help follows it.
        {{"--verbose", "--help"}, Action::usageError, "unknown option '--verbose'"},
        // A session manager restarts the program with -session; the value is not an argument of ours.
        {{"-session", "10ab3f"}, Action::run, ""},
        {{"--session=10ab3f"}, Action::run, ""},
        {{"-platform", "offscreen", "-style", "Basic", "-reverse", "-qmljsdebugger=port:4000"}, Action::run, ""},
        {{"-platform"}, Action::usageError, "option '-platform' needs a value"},
        // "--helpme" is not "--help".
        {{"--helpme"}, Action::usageError, "unknown option '--helpme'"},
        // The login entry's start, among Qt's options too; help and version still answer.
        {{"--autostart"}, Action::run, "", true},
        {{"-session", "10ab3f", "--autostart"}, Action::run, "", true},
        {{"--autostart", "--version"}, Action::version, version},
        {{"--autostart=yes"}, Action::usageError, "unknown option '--autostart=yes'"},
        {{"-autostart"}, Action::usageError, "unknown option '-autostart'"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        const auto parsed = CommandLine::parse(c.arguments);
        EXPECT_EQ(parsed.action, c.action) << shown;
        EXPECT_NE(parsed.text.find(c.mentions), std::string::npos) << shown << "\n" << parsed.text;
        if (c.action == Action::usageError) {
            EXPECT_TRUE(parsed.text.ends_with("Usage: vellumo [--autostart] [--help] [--version]\n"))
                << shown << "\n" << parsed.text;
        }
        if (c.action == Action::run) {
            EXPECT_EQ(parsed.text, "") << shown;
            EXPECT_EQ(parsed.atLogin, c.atLogin) << shown;
        }
    }
    EXPECT_EQ(CommandLine::usageErrorExitCode, 2);
}

} // namespace
} // namespace vellumo
