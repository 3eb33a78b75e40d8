#pragma once

#include <string>
#include <string_view>

namespace vellumo {

// What quitting is doing, for the watchdog that ends a quit that hangs: each step of the
// teardown names itself before it starts, and a stuck quit is reported with the step it
// stopped in. Any thread may call these.
struct QuitSteps {
    static void enter(std::string_view step);
    // The step entered last; empty before the first.
    static std::string current();
};

// The exit status of a quit the watchdog had to end (sysexits' EX_SOFTWARE): a hang at quit is a
// failure for the session manager and for tests, never a success.
inline constexpr int stuckQuitExitCode = 70;

// The watchdog's expiry: logs the step still running (to the pipeline log and to standard
// error), gives the log a moment to reach the disk and ends the process with
// stuckQuitExitCode. Never returns.
[[noreturn]] void endStuckQuit();

} // namespace vellumo
