#!/usr/bin/env python3
"""Starts the real program on a private X server, with and without a tray host, and
checks what a user sees: the tray icon, the main window and its size, a second launch
handing over to the first, closing the window keeping the program, every later start by the
user showing the window and a start at login (--autostart) showing none, and SIGTERM ending
it through the shutdown. Skips (77) when Xvfb or trayer is missing."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from private_desktop import SKIP, PrivateDesktop, check, wait_for  # noqa: E402


def glyph_bands(width, height, rows):
    """The dark horizontal bands the tray glyph draws over the host's background: for each,
    (first row, rows, leftmost column, columns, darkest luminance)."""
    def luminance(pixel):
        return 0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2]
    background = luminance(rows[0][0])
    bands = []
    current = None
    for y in range(height):
        inked = [x for x in range(width) if background - luminance(rows[y][x]) > 40]
        if inked:
            darkest = min(luminance(rows[y][x]) for x in inked)
            if current and current[0] + current[1] == y:
                current[1] += 1
                current[2] = min(current[2], inked[0])
                current[3] = max(current[3], inked[-1] - inked[0] + 1)
                current[4] = min(current[4], darkest)
            else:
                current = [y, 1, inked[0], inked[-1] - inked[0] + 1, darkest]
                bands.append(current)
    return bands


def check_tray_glyph(desktop):
    """The docked icon shows the brand's glyph as drawn: three lines of equal thickness,
    left-aligned, evenly spaced, the middle one shortest and darkest (the still mark lights
    it), their lengths in the glyph's proportions."""
    window = wait_for(desktop.docked_icon)
    check(window, "no docked icon window")
    seen = []

    def painted():
        # The icon docks before its first paint; look again until the glyph shows.
        width, height, rows = desktop.window_pixels(window)
        seen[:] = [width, height, glyph_bands(width, height, rows)]
        return len(seen[2]) == 3
    wait_for(painted, timeout=20, step=0.5)
    width, height, bands = seen
    check(len(bands) == 3, "the docked icon (%dx%d) shows %d dark bands, not the glyph's three: %s" %
          (width, height, len(bands), bands))
    top, middle, bottom = bands
    thickness = top[1]
    check(thickness >= 2 and all(band[1] == thickness for band in bands), "uneven line thickness: %s" % bands)
    gap = middle[0] - top[0]
    check(gap == thickness * 5 // 2 and bottom[0] - middle[0] == gap, "uneven line spacing: %s" % bands)
    check(top[2] == middle[2] == bottom[2], "lines not left-aligned: %s" % bands)
    longest = top[3]
    for band, share in ((middle, 0.68), (bottom, 0.88)):
        check(abs(band[3] / longest - share) < 0.12, "line lengths %s, not in the glyph's proportions" % bands)
    check(middle[4] < top[4] - 20 and middle[4] < bottom[4] - 20, "the middle line is not the lit one: %s" % bands)


def first_launch_with_a_tray_host(program, work, screenshot):
    # No key auto-repeat: a repeated Ctrl+W would close the window reopened a moment later.
    desktop = PrivateDesktop(work, key_repeat=False)
    try:
        desktop.start_tray_host()
        first = desktop.launch(program)
        check(wait_for(desktop.docked_icon), "the tray icon did not dock in the tray host")
        check_tray_glyph(desktop)
        window = wait_for(desktop.main_window)
        check(window, "a first launch shows the main window")
        width, height, x, y, window_id = window
        check((width, height) == (1350, 840), "window size %dx%d" % (width, height))
        check((x, y) == (125, 80), "window not centred: %d,%d" % (x, y))
        time.sleep(0.5)
        subprocess.run(["import", "-window", "root", screenshot], env=desktop.env, check=True)
        check(os.path.getsize(screenshot) > 0, "empty screenshot")

        # Closing the window keeps the program in the tray.
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], env=desktop.env)
        subprocess.run(["xdotool", "key", "--window", window_id, "ctrl+w"], env=desktop.env, stderr=subprocess.DEVNULL)
        check(wait_for(lambda: desktop.main_window() is None), "Ctrl+W did not close the window")
        check(first.poll() is None, "closing the last window quit the program")
        check(desktop.docked_icon(), "the tray icon went with the window")

        # A second launch hands over to the first, which shows its window again.
        second = desktop.launch(program)
        check(second.wait(60) == 0, "the second launch did not hand over")
        check(wait_for(desktop.main_window), "the first instance did not reopen its window")
        check(first.poll() is None, "the first instance ended on a second launch")
        # Each showing asks for the front and says in the log whether it got there.
        # Waits for both openings: the second one's line can come after the window shows.
        openings = lambda: re.findall(r"window opened: active=\w+ key=\w+ policy=(\w+)", desktop.app_log())
        wait_for(lambda: len(openings()) >= 2, 5)
        opened = openings()
        check(len(opened) >= 2 and set(opened) == {"regular"}, "window openings in the log: %s" % opened)

        first.send_signal(signal.SIGTERM)
        check(first.wait(60) == 0, "SIGTERM did not end the program cleanly")
        check(wait_for(lambda: "shutting down" in desktop.app_log(), 5), "no shutdown record in the log")
    except AssertionError as failure:
        raise AssertionError("%s\n%s\n%s\n--- vellumo.log\n%s" % (failure, desktop.tree(), desktop.program_output(), desktop.app_log()[-6000:]))
    finally:
        desktop.close()


def later_launches(program, work):
    desktop = PrivateDesktop(work, key_repeat=False)
    try:
        os.makedirs(os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo"), exist_ok=True)
        with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo", "settings.json"), "w") as f:
            json.dump({"onboarding.seen": True}, f)
        app = desktop.launch(program)
        # Nowhere to put an icon: the window is the way in.
        check(wait_for(desktop.main_window), "without a tray host the window did not open")
        app.send_signal(signal.SIGTERM)
        check(app.wait(60) == 0, "SIGTERM did not end the program cleanly")

        # With a tray host a start by the user shows the window as well: the menu entry asks the
        # desktop to wait for it.
        desktop.start_tray_host()
        app = desktop.launch(program)
        check(wait_for(desktop.docked_icon), "the tray icon did not dock")
        check(wait_for(desktop.main_window), "a later start by the user with a tray host showed no window")
        app.send_signal(signal.SIGTERM)
        check(app.wait(60) == 0, "SIGTERM did not end the program cleanly")

        # The login entry's start stays in the tray, and a second one leaves the running program be.
        app = desktop.launch(program, "--autostart")
        check(wait_for(desktop.docked_icon), "the tray icon did not dock at a start at login")
        time.sleep(1.0)
        check(desktop.main_window() is None, "a start at login opened a window")
        again = desktop.launch(program, "--autostart")
        check(again.wait(60) == 0, "a second start at login did not end at once")
        time.sleep(1.0)
        check(desktop.main_window() is None, "a second start at login opened the running program's window")
        check(app.poll() is None, "a second start at login ended the running program")
        app.send_signal(signal.SIGTERM)
        check(app.wait(60) == 0, "SIGTERM did not end the program cleanly")
    finally:
        desktop.close()


def main():
    program = sys.argv[1]
    screenshot = sys.argv[2] if len(sys.argv) > 2 else None
    for tool in ("Xvfb", "trayer", "xwininfo", "xdotool", "import", "identify", "convert"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return SKIP
    with tempfile.TemporaryDirectory() as work:
        first_launch_with_a_tray_host(program, os.path.join(work, "first"),
                                      screenshot or os.path.join(work, "window.png"))
    with tempfile.TemporaryDirectory() as work:
        later_launches(program, os.path.join(work, "later"))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
