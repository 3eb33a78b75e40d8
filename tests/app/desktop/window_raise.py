#!/usr/bin/env python3
"""A start from the menu brings the running program's window back, in the real program on a
private X server with a window manager (openbox), as a user finds it:

  the window is minimized -> a second launch, with the startup id a menu gives it, hands over to
  the running program and ends -> the window is mapped again and is the active window;
  the window is covered by another one that has the focus -> a second launch -> it is in front
  with the focus again.

Usage: window_raise.py <vellumo program>
Exits 77 (skipped) when Xvfb, openbox, xdotool, xwininfo or xmessage is missing."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, write_settings  # noqa: E402
from private_desktop import PrivateDesktop, check, desktop_test, wait_for  # noqa: E402

TOOLS = ("Xvfb", "openbox", "xdotool", "xwininfo", "xmessage")


def x(desktop, *argv):
    return subprocess.run(list(argv), env=desktop.env, capture_output=True, text=True, timeout=30).stdout.strip()


def mapped(desktop, window):
    return "Map State: IsViewable" in x(desktop, "xwininfo", "-id", window)


def active(desktop):
    return x(desktop, "xdotool", "getactivewindow")


def launch_from_the_menu(desktop, program, number):
    """A second start as a desktop's menu makes it: with a startup id that carries the time."""
    env = dict(desktop.env)
    env["DESKTOP_STARTUP_ID"] = "test-menu-%d-vellumo_TIME%d" % (number, int(time.monotonic() * 1000) & 0xFFFFFFFF)
    with open(os.path.join(desktop.work, "later-%d.log" % number), "w") as out:
        later = subprocess.run([program], env=env, stdout=out, stderr=subprocess.STDOUT, timeout=120)
    check(later.returncode == 0, "the second launch did not hand over to the running program (exit %d)" % later.returncode)


def road(program, work):
    with PrivateDesktop(work, key_repeat=False) as desktop:
        desktop.spawn(["openbox", "--sm-disable"], "openbox.log")
        check(wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in x(desktop, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
                       and "not found" not in x(desktop, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 30),
              "the window manager did not start")
        write_settings(desktop, SETTLED)
        app = desktop.launch(program)
        shown = wait_for(desktop.main_window, 60)
        check(shown, "the main window did not show")
        window = shown[4]
        check(wait_for(lambda: active(desktop) == window, 30), "the window was not active after the start")

        # Minimized: gone from the screen, and a start from the menu brings it back with the focus.
        # The start settles first (its own first showing of the window may still be under way).
        time.sleep(3.0)
        subprocess.run(["xdotool", "windowminimize", "--sync", window], env=desktop.env, timeout=30)
        check(wait_for(lambda: not mapped(desktop, window), 30), "the window manager did not minimize the window")
        time.sleep(2.0)
        check(not mapped(desktop, window), "the minimized window came back by itself")
        launch_from_the_menu(desktop, program, 1)
        check(wait_for(lambda: mapped(desktop, window), 30), "a start from the menu left the window minimized")
        check(wait_for(lambda: active(desktop) == window, 30),
              "the window came back without the focus (active: %s)" % active(desktop))
        check(app.poll() is None, "the running program ended")

        # Covered by another window that has the focus.
        cover = desktop.spawn(["xmessage", "-geometry", "1600x1000+0+0", "a window on top"], "cover.log")
        covering = wait_for(lambda: x(desktop, "xdotool", "search", "--onlyvisible", "--pid", str(cover.pid)) or
                            x(desktop, "xdotool", "search", "--onlyvisible", "--class", "Xmessage"), 30)
        check(covering, "the covering window did not show")
        covering = covering.split()[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", covering], env=desktop.env, timeout=30)
        check(wait_for(lambda: active(desktop) != window, 30), "the covering window did not take the focus")
        launch_from_the_menu(desktop, program, 2)
        check(wait_for(lambda: active(desktop) == window, 30),
              "a start from the menu left the window behind another one (active: %s)" % active(desktop))
        stacking = x(desktop, "xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        ids = [int(token.strip(","), 16) for token in stacking.split("#")[-1].split() if token.strip(",").startswith("0x")]
        check(ids and ids[-1] == int(window), "the window is not on top of the stack: %s" % stacking)


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS, "window_raise.py <vellumo program>", accessibility=False,
                          done="a start from the menu brought the minimized and the covered window back in front, "
                               "with the focus"))
