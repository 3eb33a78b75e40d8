#!/usr/bin/env python3
"""Meetings whose transcription failed are transcribed again, from their row in the meetings
list and from their page, in the real program on a private X server with the accessibility bus,
as a user with a screen reader finds them:

  the row of a failed meeting offers "Retry" -> pressing it queues the meeting again: its
  transcription failure and its index failure are gone from the folder, so the new transcript
  is indexed too -> another failed meeting's page offers "Retry" -> the same happens there.

Usage: retry_from_the_list.py <vellumo program>
Exits 77 (skipped) when a tool it needs is missing."""

import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, write_settings  # noqa: E402
from private_desktop import (Accessibility, LaunchAccessibility, PrivateDesktop, check, desktop_test,  # noqa: E402
                             outline, text, wait_for)

TOOLS = ("Xvfb", "xdotool", "xwininfo", "dbus-daemon")


MARKERS = ("transcribe.failed", "index.failed")


def failed_meeting(data, name, day, title):
    folder = os.path.join(data, "Sessions", name)
    os.makedirs(folder)
    started = "2026-01-%02dT09:30:00Z" % day
    with open(os.path.join(folder, "meta.json"), "w") as f:
        json.dump({"id": name, "started": started, "ended": started.replace(":00Z", ":08Z"),
                   "duration_seconds": 8, "files": {"mic": "mic.opus"}, "start_offset_ms": {"mic": 0}}, f)
    with open(os.path.join(folder, "meeting.json"), "w") as f:
        json.dump({"title": title}, f)
    for marker in MARKERS:
        with open(os.path.join(folder, marker), "w") as f:
            f.write("1")
    return folder


def road(program, work):
    with PrivateDesktop(work, accessibility=True, key_repeat=False) as desktop:
        write_settings(desktop, dict(SETTLED, liveTranscriptOn=False))
        data = os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo")
        from_row = failed_meeting(data, "2026.01.05-0930", 5, "Roadmap planning")
        from_page = failed_meeting(data, "2026.01.06-0930", 6, "Logo review")
        app = desktop.launch(program, output="vellumo.out")
        check(wait_for(desktop.main_window, 60), "the main window did not show")
        a11y = LaunchAccessibility(desktop.env, app.pid)
        check(wait_for(a11y.application, 60), "the program is not on the accessibility bus")

        def markers(folder):
            return [m for m in MARKERS if os.path.exists(os.path.join(folder, m))]

        def row(title):
            return a11y.find("push button", pattern=re.escape(title) + ".*")

        # From the row: its own Retry, under it on the bus.
        roadmap = wait_for(lambda: row("Roadmap planning"), 30)
        check(roadmap, "no row of the failed meeting\n%s" % outline(a11y))
        retry = wait_for(lambda: Accessibility.find(a11y, roadmap, "push button", text("meetings.row.retry")), 30)
        check(retry, "the failed meeting's row offers no %r\n%s" % (text("meetings.row.retry"), outline(a11y)))
        check(markers(from_row) == list(MARKERS), "the markers went before the retry: %s" % markers(from_row))
        a11y.press(retry)
        check(wait_for(lambda: not markers(from_row), 20), "after the retry the folder still holds %s" % markers(from_row))

        # From the page.
        a11y.press(wait_for(lambda: row("Logo review"), 30))
        retry = wait_for(lambda: a11y.find("push button", text("action.retry")), 30)
        check(retry, "the failed meeting's page offers no %r\n%s" % (text("action.retry"), outline(a11y)))
        check(markers(from_page) == list(MARKERS), "the page's markers went before its retry: %s" % markers(from_page))
        a11y.press(retry)
        check(wait_for(lambda: not markers(from_page), 20),
              "after the page's retry the folder still holds %s" % markers(from_page))
        check(app.poll() is None, "the program ended")


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS, "retry_from_the_list.py <vellumo program>", folder="retry"))
