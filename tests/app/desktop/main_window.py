#!/usr/bin/env python3
"""The main window's own behaviour in the real program, on a desktop of its own (private X
server, session and accessibility buses), driven through the accessibility bus with the mouse
and the keyboard, over an archive of two meetings, one filed into the group "Planning":

  a first launch: the introduction is a sheet over the window, named as the introduction, no
  wider than its bounds, that Escape does not dismiss -> the next launch, past the introduction:
  Ctrl+N -> the Ask panel opens on a new, empty question (its way back to all questions shows)
  -> the meetings list is narrowed to the group "Planning" -> in the Groups destination the
  group's name is edited: a click 10 points beside the field keeps the editing, one 20 points
  away ends it and the new name is saved -> edited again, a click on the sidebar's Meetings
  destination both ends the editing (saved) and goes there; the renamed group still narrows the
  list -> the group is deleted: the list is no longer narrowed to it.

Usage: main_window.py <vellumo program>
Exits 77 (skipped) when a tool it needs is missing."""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, write_settings  # noqa: E402
from private_desktop import (Road, check, desktop_test, end, field_holding, outline, read_json, text,  # noqa: E402
                             wait_for)

TOOLS = ("Xvfb", "xdotool", "xwininfo", "dbus-daemon")
PLANNING = "grp11111111-1111-4111-8111-111111111111"
MEETINGS = [
    {"id": "2026.01.05-0930", "started": "2026-01-05T09:30:00Z", "title": "Roadmap planning", "group": PLANNING},
    {"id": "2026.01.06-1400", "started": "2026-01-06T14:00:00Z", "title": "Logo review", "group": None},
]
RENAMED = "Planning 2026"
RENAMED_AGAIN = "Planning 2026 Q1"


def make_archive(data):
    stamp = "2026-01-01T00:00:00Z"
    os.makedirs(data)
    with open(os.path.join(data, "MeetingGroups.json"), "w") as f:
        json.dump({"groups": [
            {"id": PLANNING, "name": "Planning", "ordinal": 0, "created_at": stamp, "updated_at": stamp},
            {"id": "grp22222222-2222-4222-8222-222222222222", "name": "Design", "ordinal": 1,
             "created_at": stamp, "updated_at": stamp}]}, f)
    for meeting in MEETINGS:
        folder = os.path.join(data, "Sessions", meeting["id"])
        os.makedirs(folder)
        ended = meeting["started"].replace(":00Z", ":08Z")
        with open(os.path.join(folder, "meta.json"), "w") as f:
            json.dump({"id": meeting["id"], "started": meeting["started"], "ended": ended, "duration_seconds": 8,
                       "files": {"mic": "mic.opus", "system": "system.opus"},
                       "start_offset_ms": {"mic": 0, "system": 0}}, f)
        with open(os.path.join(folder, "transcript.json"), "w") as f:
            json.dump({"engine": "whisper", "model": "base", "created_at": ended, "segments": [
                {"speaker": "me", "start_ms": 0, "end_ms": 4000, "text": "Shall we start with the first point"},
                {"speaker": "them", "start_ms": 4000, "end_ms": 8000, "text": "Yes, the budget first"}]}, f)
        with open(os.path.join(folder, "meeting.json"), "w") as f:
            json.dump({"title": meeting["title"], **({"group_id": meeting["group"]} if meeting["group"] else {})}, f)


class Run(Road):
    def __init__(self, program, work):
        super().__init__(program, work, accessibility=True, key_repeat=False)
        self.data = os.path.join(self.env["XDG_DATA_HOME"], "vellumo")
        make_archive(self.data)

    # What the screen shows.
    def rows(self):
        return sorted(row.name for row in self.a11y.find_all(self.a11y.application(), "list item", r".+", shown=True))

    def box(self, node):
        extents = node.queryComponent().getExtents(self.a11y.atspi.DESKTOP_COORDS)
        return extents.x, extents.y, extents.width, extents.height

    def click_at(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.env, check=True)

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), env=self.env, check=True)

    def type(self, words):
        subprocess.run(["xdotool", "type", "--delay", "40", words], env=self.env, check=True)

    def focused(self, node):
        try:
            return node.getState().contains(self.a11y.atspi.STATE_FOCUSED)
        except Exception:
            return False

    def group_names(self):
        return [group["name"] for group in (read_json(os.path.join(self.data, "MeetingGroups.json")) or {}).get("groups", [])]

    def destination(self, key):
        return self.shown("push button", text(key))

    def write_settings(self, seen):
        write_settings(self.desktop, dict(SETTLED, liveTranscriptOn=False, **{"onboarding.seen": seen}))

    # The road.
    def introduction_sheet(self):
        self.write_settings(False)
        self.start("first-launch.out")
        sheet = self.shown("dialog", text("onboarding.accessibilityLabel"))
        step = self.shown("dialog", text("onboarding.pitch.title"))
        x, y, w, h = self.box(sheet)
        check(0 < w <= 648 and 0 < h <= 848, "the introduction's sheet is %dx%d, beyond its bounds" % (w, h))
        sx, sy, sw, sh = self.box(step)
        check(x <= sx and sx + sw <= x + w and y <= sy and sy + sh <= y + h,
              "the introduction does not lie in its sheet: %s in %s" % ((sx, sy, sw, sh), (x, y, w, h)))
        self.keys("Escape")
        time.sleep(1)
        check(self.showing("dialog", text("onboarding.accessibilityLabel"), timeout=2),
              "Escape dismissed the introduction")
        end(self.app)

    def launch(self):
        self.write_settings(True)
        self.start()
        everything = sorted(m["title"] for m in MEETINGS)
        check(wait_for(lambda: self.rows() == everything, 60), "the list shows %s, not %s" % (self.rows(), everything))

    def new_question(self):
        """Ctrl+N opens the Ask panel on a new question, not on the list of all questions."""
        self.keys("ctrl+n")
        self.shown("push button", text("ask.allQuestions"))
        self.keys("Escape")
        check(wait_for(lambda: self.a11y.find("push button", text("ask.allQuestions")) is None, 20),
              "Escape did not close the Ask panel")

    def narrow_to_planning(self):
        self.click(self.shown("push button", text("meetings.groupFilter.label")))
        self.click(self.shown("radio button", "Planning"))
        check(wait_for(lambda: self.rows() == ["Roadmap planning"], 30), "the group filter lists %s" % self.rows())

    def edit_away_from_the_field(self):
        self.click(self.destination("navigation.groups"))
        field = wait_for(lambda: field_holding(self.a11y, "Planning"), 30)
        check(field, "no field holds the group's name\n%s" % outline(self.a11y))
        self.click(field)
        check(wait_for(lambda: self.focused(field), 10), "the name field did not take the keyboard")
        self.keys("ctrl+a")
        self.type(RENAMED)
        x, y, w, h = self.box(field)
        # Just beside the field: still editing, nothing saved.
        self.click_at(x + w + 10, y + h // 2)
        time.sleep(1)
        check(self.focused(field), "a click 10 points beside the field ended the editing")
        check("Planning" in self.group_names() and RENAMED not in self.group_names(),
              "the name was saved while it was still being edited: %s" % self.group_names())
        # Farther away: the editing ends and the name is saved.
        self.click_at(x + w + 20, y + h // 2)
        check(wait_for(lambda: not self.focused(field), 10), "a click 20 points away did not end the editing")
        check(wait_for(lambda: RENAMED in self.group_names(), 20), "the new name was not saved: %s" % self.group_names())

    def click_a_destination_while_editing(self):
        field = wait_for(lambda: field_holding(self.a11y, RENAMED), 30)
        check(field, "no field holds the new name\n%s" % outline(self.a11y))
        self.click(field)
        check(wait_for(lambda: self.focused(field), 10), "the name field did not take the keyboard")
        self.keys("End")
        self.type(RENAMED_AGAIN[len(RENAMED):])
        # The click both ends the editing and goes to the meetings.
        self.click(self.destination("navigation.meetings"))
        check(wait_for(lambda: RENAMED_AGAIN in self.group_names(), 20),
              "the editing did not end with the click on Meetings: %s" % self.group_names())
        # The renamed group still narrows the list.
        check(wait_for(lambda: self.rows() == ["Roadmap planning"], 30),
              "after the rename the list shows %s" % self.rows())

    def delete_the_filtered_group(self):
        self.click(self.destination("navigation.groups"))
        self.click(self.shown("push button", text("settings.groups.delete").replace("%@", RENAMED_AGAIN)))
        self.click(self.shown("push button", text("confirm.deleteGroup.action")))
        check(wait_for(lambda: RENAMED_AGAIN not in self.group_names(), 20), "the group was not deleted")
        self.click(self.destination("navigation.meetings"))
        everything = sorted(m["title"] for m in MEETINGS)
        check(wait_for(lambda: self.rows() == everything, 30),
              "the list stays narrowed to the deleted group: %s" % self.rows())

    def road(self):
        self.steps(self.introduction_sheet, self.launch, self.new_question, self.narrow_to_planning,
                   self.edit_away_from_the_field, self.click_a_destination_while_editing, self.delete_the_filtered_group)


if __name__ == "__main__":
    sys.exit(desktop_test(Run.travel, TOOLS, "main_window.py <vellumo program>", folder="window"))
