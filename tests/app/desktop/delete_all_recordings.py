#!/usr/bin/env python3
"""Deleting every recording in the real program takes the meetings out of everything that
serves them at once, driven through the accessibility bus on a desktop of its own (private X
server, session and accessibility buses, a keyring for the MCP token), over an archive of two
meetings in which Ada Lovelace speaks, as speaker identification left them:

  the MCP server switched on from the settings page -> the reference MCP client's search finds
  the lines of both meetings -> People shows Ada heard in both -> "Delete All..." in the settings,
  confirmed -> the folders are gone, the index holds no meeting, the same MCP search finds
  nothing and People shows Ada heard in none, without the program being started again.

Usage: delete_all_recordings.py <vellumo program>
Exits 77 (skipped) when a tool it needs is missing."""

import os
import re
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, ended_meta, write_json, write_meeting, write_settings  # noqa: E402
from mcp_reference import client_missing, run_client, settings_switch, shown_connection, tool_result  # noqa: E402
from private_desktop import Road, check, desktop_test, matching, text, wait_for  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "xwininfo", "dbus-daemon", "dbus-send", "gnome-keyring-daemon", "node")
STAMP = "2025-03-12T15:00:00Z"
WORD = "lighthouse"
# Two meetings; Ada speaks under S1 in both.
MEETINGS = {
    "2025.03.12-1400": ("M1", "Lighthouse repairs"),
    "2025.03.13-1400": ("M2", "Harbour committee"),
}


def write_archive(data):
    root = os.path.join(data, "vellumo")
    speakers = os.path.join(root, "Speakers")
    os.makedirs(speakers)
    write_json(os.path.join(speakers, "ada.json"), {"id": "ada", "name": "Ada Lovelace", "is_self": False,
                                                    "state": "named", "created_at": STAMP, "updated_at": STAMP})
    for folder, (meeting, title) in MEETINGS.items():
        day = folder[8:10]
        segments = [{"speaker": "S1", "start_ms": 0, "end_ms": 4000, "text": "The %s lamp needs a new lens" % WORD,
                     "confidence": 0.9},
                    {"speaker": "S2", "start_ms": 4000, "end_ms": 8000, "text": "We ordered one last week",
                     "confidence": 0.9}]
        write_meeting(os.path.join(root, "Sessions"), folder,
                      ended_meta(meeting, "2025-03-%sT14:00:00Z" % day, "2025-03-%sT14:00:08Z" % day, 8,
                                 {"system": "system.opus"}),
                      title=title,
                      transcript={"engine": "whisper-cpp", "model": "large-v3", "created_at": STAMP,
                                  "segments": segments},
                      bindings={"labels": {"S1": {"speaker_id": "ada", "method": "auto", "bound_at": STAMP,
                                                  "score": 0.9}}})
    return root


def indexed_meetings(root):
    try:
        with sqlite3.connect("file:%s?mode=ro" % os.path.join(root, "vellumo.sqlite"), uri=True) as db:
            return db.execute("SELECT COUNT(*) FROM meetings").fetchone()[0]
    except sqlite3.Error:
        return None


class Run(Road):
    def __init__(self, program, work):
        super().__init__(program, work, accessibility=True, keyring=True, key_repeat=False)
        write_settings(self.desktop, dict(SETTLED, liveTranscriptOn=False))
        self.root = write_archive(self.env["XDG_DATA_HOME"])
        self.url = self.token = None

    def press(self, node):
        self.a11y.press(node)

    def destination(self, key):
        self.press(self.shown("push button", text(key)))

    def mcp_matches(self):
        run = run_client(self.url, self.token, "search_transcripts", {"text": WORD})
        check(run.returncode == 0, "the MCP search failed: %s %s" % (run.stdout, run.stderr))
        return tool_result(run)["total_matches"]

    def heard_in(self):
        """The meetings People shows Ada heard in, by the move buttons of her detail."""
        self.destination("people.title")
        self.press(self.shown("push button", "Ada Lovelace"))
        time.sleep(1)
        # Each meeting's move button is read out with the meeting's title as its description.
        return sorted(node.description for node in self.a11y.find_all(
            self.a11y.application(), "push button", re.escape(text("people.action.moveTo")), shown=True))

    # The road.
    def launch(self):
        self.start(focus=False)
        check(wait_for(lambda: indexed_meetings(self.root) == len(MEETINGS), 60),
              "the index does not hold the archive: %s" % indexed_meetings(self.root))

    def reach_the_mcp_server(self):
        self.destination("navigation.settings")
        switch = wait_for(lambda: settings_switch(self.a11y, text("settings.mcp.title")), 30)
        check(switch, "the MCP switch is not on the settings page")
        self.press(switch)
        self.url, self.token = shown_connection(self.a11y)
        check(wait_for(lambda: self.mcp_matches() == len(MEETINGS), 30), "the MCP search does not find both meetings")

    def people_before(self):
        wanted = sorted(title for _, title in MEETINGS.values())
        check(wait_for(lambda: self.heard_in() == wanted, 30), "People shows Ada heard in %s" % self.heard_in())

    def delete_everything(self):
        self.destination("navigation.settings")
        # Far down the settings page: pressed over the bus wherever the page is scrolled.
        delete = wait_for(lambda: matching(self.a11y, "push button", re.escape(text("settings.storage.deleteAll.action"))), 30)
        check(delete, "the settings page offers no %r" % text("settings.storage.deleteAll.action"))
        self.press(delete)
        confirm = self.shown("push button", pattern=r"Delete %d Recordings" % len(MEETINGS))
        self.press(confirm)
        check(wait_for(lambda: not os.listdir(os.path.join(self.root, "Sessions")), 30), "the folders are still there")

    def nothing_served(self):
        check(wait_for(lambda: indexed_meetings(self.root) == 0, 30),
              "the index still holds %s meetings" % indexed_meetings(self.root))
        check(wait_for(lambda: self.mcp_matches() == 0, 30), "the MCP search still finds the deleted lines")
        check(wait_for(lambda: self.heard_in() == [], 30), "People still shows Ada heard in %s" % self.heard_in())
        check(self.app.poll() is None, "the program ended")

    def road(self):
        self.steps(self.launch, self.reach_the_mcp_server, self.people_before, self.delete_everything,
                   self.nothing_served)


if __name__ == "__main__":
    sys.exit(desktop_test(Run.travel, TOOLS, "delete_all_recordings.py <vellumo program>", refusals=(client_missing,),
                          folder="delete-all"))
