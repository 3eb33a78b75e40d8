#!/usr/bin/env python3
"""A search typed on the first launch over a large archive, while the meetings index is still
being built, in the real program on a private desktop, driven through the accessibility bus:

  thousands of meeting folders and no index yet -> the list shows -> a word is typed at once ->
  the list answers from the titles and says the index is being built, with how far it is, and
  never says the index couldn't be opened -> once the index is ready the same search, not typed
  again, finds the meeting where the word was only spoken.

Usage: index_being_built.py <vellumo program> [folders]
Exits 77 (skipped) when a tool it needs is missing."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, ended_meta, sessions_folder, write_meeting, write_settings  # noqa: E402
from private_desktop import (Accessibility, PrivateDesktop, check, containing, desktop_test, named,  # noqa: E402
                             outline, program_shown, text, wait_for)

TOOLS = ("Xvfb", "xdotool", "dbus-daemon")
WORD = "lighthouse"
TITLED = "Lighthouse budget"          # the word in a title: found at once
SPOKEN = "Harbour committee"          # the word only spoken: found once the index is ready
BUILDING_START = text("meetings.index.buildingSearch").split(":")[0]
# The counts as the locale writes them ("%'lld": digits grouped).
BUILDING = re.sub(r"%'?lld", lambda _: r"[\d,. ]+", re.escape(text("meetings.index.buildingSearch")))


def write_archive(sessions, count):
    for n in range(count):
        minute = n % 60
        hour = 8 + (n // 60) % 10
        day = 1 + (n // 600) % 28
        month = 1 + (n // (600 * 28)) % 12
        folder = "2025.%02d.%02d-%02d%02d-%d" % (month, day, hour, minute, n + 2)
        title, line = "Weekly sync %d" % n, "The numbers for week %d are in." % n
        if n == 1:
            title = TITLED
        elif n == count // 2:
            title, line = SPOKEN, "The lighthouse keeper asked about the new lamps."
        started = "2025-%02d-%02dT%02d:%02d:00Z" % (month, day, hour, minute)
        write_meeting(sessions, folder, ended_meta("index-road-%d" % n, started, started, 5, {}), title=title,
                      transcript={"engine": "whisper", "model": "large-v3", "created_at": started,
                                  "segments": [{"speaker": "me", "start_ms": 0, "end_ms": 4000, "text": line,
                                                "confidence": 0.9, "min_confidence": 0.8}]})


def road(program, work, count=4000):
    count = int(count)
    with PrivateDesktop(work, accessibility=True) as desktop:
        write_settings(desktop, dict(SETTLED, semanticIndexEnabled=False, automaticSummary=False,
                                     transcriptionEnabled=False))
        write_archive(sessions_folder(desktop), count)
        desktop.launch(program)
        a11y = Accessibility(desktop.env)
        program_shown(a11y, desktop)
        search = wait_for(lambda: named(a11y, "text", text("meetings.search.label")), 60)
        check(search, "the list has no search field\n%s" % outline(a11y))
        a11y.click(search, desktop.env)
        subprocess.run(["xdotool", "type", "--delay", "40", WORD], env=desktop.env, check=True)
        typed = time.monotonic()
        seen_building = False
        found = False
        while time.monotonic() - typed < 400:
            check(not containing(a11y, text("meetings.indexUnavailable.title")),
                  "the list says the index couldn't be opened while it is being built\n%s" % outline(a11y))
            if any(re.search(BUILDING, name or "") for _, name, _ in containing(a11y, BUILDING_START)):
                seen_building = True
                # Meanwhile the titles answer.
                check(wait_for(lambda: named(a11y, "list item", TITLED), 20),
                      "no answer from the titles while the index is built\n%s" % outline(a11y))
            if named(a11y, "list item", SPOKEN):
                found = True
                break
            time.sleep(0.5)
        check(found, "the spoken match never came once the index was ready\n%s" % outline(a11y))
        print("index being built: %d folders; the building note %s; the spoken match after %.0f s, "
              "without typing again" % (count, "showed" if seen_building else "never showed (the index was quick)",
                                       time.monotonic() - typed))


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS, "index_being_built.py <vellumo program> [folders]", arguments=1))
