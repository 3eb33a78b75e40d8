#!/usr/bin/env python3
"""The first look of the real program before anything was recorded, on a private X server with a
tray host and the accessibility bus, as a user with a screen reader finds it:

  the empty meetings list offers to show the tray icon -> pressing that button opens the tray
  panel, with its record button -> pressing it again closes the panel.

Usage: nothing_recorded_yet.py <vellumo program>
Exits 77 (skipped) when a tool it needs is missing."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, write_settings  # noqa: E402
from private_desktop import LaunchAccessibility, PrivateDesktop, check, desktop_test, outline, text, wait_for  # noqa: E402

TOOLS = ("Xvfb", "trayer", "xdotool", "xwininfo", "dbus-daemon")


def panel_window(desktop):
    """The X window id of the visible tray panel (the program's 320-wide window), or None."""
    return next((w[4] for w in desktop.windows() if w[0] == 320), None)


def road(program, work):
    with PrivateDesktop(work, accessibility=True, tray=True, key_repeat=False) as desktop:
        write_settings(desktop, dict(SETTLED, liveTranscriptOn=False))
        app = desktop.launch(program, output="vellumo.out")
        check(wait_for(desktop.docked_icon, 60), "the tray icon did not dock")
        check(wait_for(desktop.main_window, 60), "the main window did not show")
        a11y = LaunchAccessibility(desktop.env, app.pid)
        check(wait_for(a11y.application, 60), "the program is not on the accessibility bus")

        show = wait_for(lambda: a11y.find("push button", text("meetings.empty.action")), 30)
        check(show, "the empty list offers no %r\n%s" % (text("meetings.empty.action"), outline(a11y)))
        check(panel_window(desktop) is None, "the tray panel is open before it was asked for")

        a11y.press(show)
        check(wait_for(lambda: panel_window(desktop), 20), "the button did not open the tray panel")
        check(wait_for(lambda: a11y.find("push button", text("menubar.recording.start")), 20),
              "the tray panel shows no record button\n%s" % outline(a11y))

        a11y.press(show)
        check(wait_for(lambda: panel_window(desktop) is None, 20), "pressing the button again left the panel open")
        check(app.poll() is None, "the program ended")


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS, "nothing_recorded_yet.py <vellumo program>", folder="nothing-recorded"))
