#!/usr/bin/env python3
"""A user finding and tending a meeting in the meetings list of the real program, on a desktop
of its own (private X server, session and accessibility buses, PulseAudio with a null sink),
driven through the accessibility bus with the mouse and the keyboard, over an archive of
session folders with real speech in Ogg Opus tracks:

  search a word -> the meetings that hold it, with where it was found
  -> a facet chip narrows to the spoken hits -> a day picked in the date filter narrows to one
  -> the meeting opens -> the tape plays (its position moves, a stream runs on the sound server)
  -> renamed in its title field -> filed into a group made there and then -> a line edited
  -> the program quits and starts again: every change is in the files and in the list
  -> with the group filter and a search applied, the meeting is deleted from its page: its folder
     is gone, and so is its row in the list, without the search being changed.

Usage: meetings_list.py <vellumo program>
Exits 77 (skipped) when a tool it needs is missing."""

import datetime
import json
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, speech_fixture, write_settings  # noqa: E402
from first_run import press_keys  # noqa: E402
from private_desktop import Road, check, desktop_test, field_holding, outline, read_json, text, wait_for  # noqa: E402
from private_desktop import sound_server, sound_tools  # noqa: E402,F401

TOOLS = ("Xvfb", "xdotool", "xwininfo", "dbus-daemon", "sox", "sndfile-convert") + sound_tools()
SPEECH = speech_fixture()
DEBUG = bool(os.environ.get("VELLUMO_DESKTOP_DEBUG"))

# The archive, in last month (the calendar opens on this one): the search word is in one title
# and in two transcripts, and only one of those was on the 9th. The fourth never mentions it.
WORD = "lighthouse"
_TODAY = datetime.datetime.now(datetime.timezone.utc)
_MONTH = (_TODAY.replace(day=1) - datetime.timedelta(days=1)).replace(day=1, hour=0, minute=0, second=0,
                                                                       microsecond=0)
MEETINGS = [
    {"started": _MONTH.replace(day=2, hour=9, minute=30), "title": "Lighthouse budget",
     "lines": [("me", "Good morning, the repair estimate came back."),
               ("them", "It is higher than the spring figure.")]},
    {"started": _MONTH.replace(day=9, hour=14), "title": "Harbour committee",
     "lines": [("me", "The lighthouse keeper asked about the new lamps."),
               ("them", "We ordered them last week."),
               ("me", "Then the harbour wall is next on the list.")]},
    {"started": _MONTH.replace(day=16, hour=11), "title": "Coast walk planning",
     "lines": [("them", "The path ends at the old lighthouse."),
               ("me", "We meet at the car park at nine.")]},
    {"started": _MONTH.replace(day=20, hour=16), "title": "Quarterly hiring",
     "lines": [("me", "Two roles are open in the support team."),
               ("them", "Interviews start on Monday.")]},
]
for _meeting in MEETINGS:
    _meeting["id"] = _meeting["started"].strftime("%Y-%m-%d_%H-%M-%S")
OPENED = MEETINGS[1]
# The calendar reads a day out as "Monday, March 9, 2026".
DAY = "%s, %s %d, %d" % (OPENED["started"].strftime("%A"), OPENED["started"].strftime("%B"),
                         OPENED["started"].day, OPENED["started"].year)
NEW_TITLE = "Harbour lamps and wall"
NEW_GROUP = "Harbour board"
EDITED_LINE = 1
EDITED_TEXT = "We ordered the lamps on Tuesday."


def make_tracks(folder, work, seconds):
    """Both tracks as Ogg Opus holding the speech fixture, the far side a second later."""
    for track, pad in (("mic", 0), ("system", 1)):
        wav = os.path.join(work, "track.wav")
        subprocess.run(["sox", SPEECH, "-r", "48000", "-c", "1", "-b", "16", wav, "pad", str(pad), "0",
                        "trim", "0", str(seconds)], check=True, capture_output=True)
        subprocess.run(["sndfile-convert", "-opus", wav, os.path.join(folder, track + ".opus")],
                       check=True, capture_output=True)
        os.remove(wav)


def make_archive(data_home, work):
    sessions = os.path.join(data_home, "vellumo", "Sessions")
    for meeting in MEETINGS:
        folder = os.path.join(sessions, meeting["id"])
        os.makedirs(folder)
        seconds = 4 * len(meeting["lines"])
        started = meeting["started"].strftime("%Y-%m-%dT%H:%M:%SZ")
        ended = (meeting["started"] + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%SZ")
        with open(os.path.join(folder, "meta.json"), "w") as f:
            json.dump({"id": meeting["id"], "started": started, "ended": ended,
                       "duration_seconds": seconds, "files": {"mic": "mic.opus", "system": "system.opus"},
                       "start_offset_ms": {"mic": 0, "system": 0}}, f)
        segments = [{"speaker": speaker, "start_ms": i * 4000, "end_ms": (i + 1) * 4000, "text": line}
                    for i, (speaker, line) in enumerate(meeting["lines"])]
        with open(os.path.join(folder, "transcript.json"), "w") as f:
            json.dump({"engine": "whisper", "model": "base", "created_at": ended, "segments": segments}, f)
        with open(os.path.join(folder, "meeting.json"), "w") as f:
            json.dump({"title": meeting["title"]}, f)
        make_tracks(folder, work, seconds)
    return sessions


class Run(Road):
    def __init__(self, program, work):
        super().__init__(program, work, "vellumo-1.out", accessibility=True, sound=sound_server(), key_repeat=False)
        # Days and times as the archive writes them: the calendar and the rows read the local zone.
        self.env["PULSE_SERVER"] = self.desktop.pulse
        self.launches = 0
        write_settings(self.desktop, dict(SETTLED, liveTranscriptOn=False))
        self.data = os.path.join(self.env["XDG_DATA_HOME"], "vellumo")
        self.folder = os.path.join(self.data, "Sessions", OPENED["id"])

    # The program.
    def launch(self):
        self.launches += 1
        self.output = "vellumo-%d.out" % self.launches
        self.start()

    def quit(self):
        self.app.send_signal(signal.SIGTERM)
        check(self.app.wait(60) == 0, "SIGTERM did not end the program cleanly")

    # What the screen shows.
    def rows(self):
        return [row.name for row in self.a11y.find_all(self.a11y.application(), "list item", r".+", shown=True)]

    def lines(self):
        return [line.name for line in self.a11y.find_all(self.a11y.application(), "list item", r".+, \d+:\d\d: .*",
                                                          shown=True)]

    def type(self, words):
        subprocess.run(["xdotool", "type", "--delay", "40", words], env=self.env, check=True)

    def dump(self, why):
        if DEBUG:
            print("=== %s\n%s" % (why, outline(self.a11y)))

    def group_picker(self):
        return self.shown("push button", pattern=re.escape(text("meeting.group.label").split("%")[0]) + ".*")

    def position(self):
        scrubber = self.a11y.find("slider", text("meeting.audio.position"))
        return scrubber.description if scrubber is not None else None

    def playing_stream(self):
        """Whether a playback stream of the program runs (not corked) on the sound server."""
        streams = self.desktop.pactl("list", "sink-inputs").stdout.split("Sink Input #")
        return any('application.process.id = "%d"' % self.app.pid in stream and "Corked: no" in stream
                   for stream in streams)

    def day_cells(self):
        return self.a11y.find_all(self.a11y.application(), "push button", r"\w+day, \w+ \d+, \d{4}", shown=True)

    def first_day(self):
        cells = self.day_cells()
        return cells[0].name if cells else None

    # The files.
    def meeting_file(self):
        return read_json(os.path.join(self.folder, "meeting.json")) or {}

    def group_file(self):
        return (read_json(os.path.join(self.data, "MeetingGroups.json")) or {}).get("groups", [])

    def edits_file(self):
        return read_json(os.path.join(self.folder, "transcript.edits.json"))

    def new_group_id(self):
        return next((group["id"] for group in self.group_file() if group["name"] == NEW_GROUP), None)

    # The road.
    def search(self):
        listed = wait_for(lambda: len(self.rows()) == len(MEETINGS), 60)
        check(listed, "the list does not hold the archive's meetings: %s" % self.rows())
        self.click(self.shown("text", text("meetings.search.label")))
        self.type(WORD)
        wanted = sorted(m["title"] for m in MEETINGS if WORD in (m["title"] + json.dumps(m["lines"])).lower())
        found = wait_for(lambda: sorted(self.rows()) == wanted, 30)
        self.dump("searched")
        check(found, "searching %r lists %s, not %s" % (WORD, self.rows(), wanted))
        # The chips say where the hits came from: one title, two transcripts, no names.
        for key, count in (("titles", 1), ("spoken", 2), ("people", 0)):
            self.shown("push button", text("meetings.search.facet." + key) + " %d" % count)

    def narrow(self):
        self.click(self.shown("push button", pattern=re.escape(text("meetings.search.facet.spoken")) + r" \d+"))
        wanted = sorted(m["title"] for m in MEETINGS if any(WORD in line.lower() for _, line in m["lines"]))
        found = wait_for(lambda: sorted(self.rows()) == wanted, 30)
        self.dump("spoken")
        check(found, "the spoken chip lists %s, not %s" % (self.rows(), wanted))

        pill = self.shown("push button", pattern=re.escape(text("meetings.filter.label").split("%")[0]) + ".*")
        self.click(pill)
        # The calendar opens on this month: back, a month at a time, to the meeting's day.
        previous = self.shown("push button", text("meetings.filter.previousMonth"))
        cell = None
        for _ in range(3):
            cells = self.day_cells()
            cell = next((node for node in cells if node.name == DAY), None)
            if cell is not None:
                break
            first = cells[0].name if cells else None
            self.click(previous)
            check(wait_for(lambda: self.first_day() != first, 20), "the calendar did not go back a month")
        check(cell, "the calendar never showed %s: %s" % (DAY, [node.name for node in self.day_cells()]))
        check(text("meetings.filter.hasRecording") in (cell.description or ""),
              "%s is not read out as having a recording: %r" % (DAY, cell.description))
        # Picked the way a screen reader picks it: the day's Press action.
        self.a11y.press(cell)
        check(wait_for(lambda: text("meetings.filter.selected") in (self.a11y.find("push button", DAY).description
                                                                      or ""), 20),
              "the picked day is not read out as selected")
        self.click(self.shown("push button", text("meetings.filter.apply")))
        found = wait_for(lambda: self.rows() == [OPENED["title"]], 30)
        self.dump("dated")
        check(found, "the date filter lists %s, not %s" % (self.rows(), [OPENED["title"]]))
        check(self.showing("push button", pattern=re.escape(text("meetings.filter.label").split("%")[0]) + r".*\b9\b.*"),
              "the date pill does not name the picked day\n%s" % outline(self.a11y))

    def open_meeting(self):
        # The row's own button: the search's evidence under it takes no clicks.
        self.click(self.shown("push button", pattern=re.escape(OPENED["title"]) + ", .*"))
        wanted = [line for _, line in OPENED["lines"]]
        shown = wait_for(lambda: [name.split(": ", 1)[1] for name in self.lines()] == wanted, 30)
        self.dump("page")
        check(shown, "the meeting's page shows the lines %s, not %s" % (self.lines(), wanted))

    def play(self):
        play, pause = text("meeting.audio.play"), text("meeting.audio.pause")
        button = self.shown("push button", play)
        start = self.position()
        check(start is not None, "the tape has no position slider\n%s" % outline(self.a11y))
        # The tracks load in the background: the button takes no press until they are ready.
        check(wait_for(lambda: button.getState().contains(self.a11y.atspi.STATE_ENABLED), 30),
              "the tape's play button stayed disabled")
        self.click(button)
        paused = self.shown("push button", pause)
        check(wait_for(self.playing_stream, 20), "the tape plays, but no stream of the program runs on the sound "
              "server:\n%s" % self.desktop.pactl("list", "sink-inputs").stdout)
        check(wait_for(lambda: self.position() != start, 20), "the tape's position stood at %r" % start)
        self.click(paused)
        self.shown("push button", play, timeout=20)
        check(wait_for(lambda: not self.playing_stream(), 20), "the program's stream still runs after pause")
        print("the tape played and paused at %s" % self.position())

    def rename(self):
        field = self.shown("text", text("meeting.header.titleField"))
        self.click(field)
        press_keys(self.desktop, "ctrl+a", "BackSpace")
        self.type(NEW_TITLE)
        press_keys(self.desktop, "Return")
        check(wait_for(lambda: self.meeting_file().get("title") == NEW_TITLE, 20),
              "the new title is not in meeting.json: %s" % self.meeting_file())
        check(self.showing("panel", NEW_TITLE, timeout=20), "the page does not carry the new title\n%s"
              % outline(self.a11y))

    def file_into_new_group(self):
        self.click(self.group_picker())
        self.click(self.shown("menu item", text("meeting.group.edit")))
        # The groups editor: name a group and add it.
        self.click(self.shown("text", text("settings.groups.newField")))
        self.type(NEW_GROUP)
        self.click(self.shown("push button", text("settings.groups.add")))
        self.shown("table row", pattern=re.escape(NEW_GROUP) + ",.*")
        check(wait_for(self.new_group_id, 20), "MeetingGroups.json has no %r: %s" % (NEW_GROUP, self.group_file()))
        # Back to the meeting, where the picker now offers it.
        self.click(self.shown("push button", text("navigation.meetings")))
        self.click(self.group_picker())
        self.click(self.shown("menu item", NEW_GROUP))
        self.shown("push button", pattern=re.escape(text("meeting.group.label").split("%")[0]) + ".*" + re.escape(NEW_GROUP))
        check(wait_for(lambda: self.meeting_file().get("group_id") == self.new_group_id(), 20),
              "meeting.json does not file the meeting under %s: %s" % (self.new_group_id(), self.meeting_file()))
        check(self.meeting_file().get("title") == NEW_TITLE, "filing lost the title: %s" % self.meeting_file())

    def edit_line(self):
        with open(os.path.join(self.folder, "transcript.json")) as f:
            machine = f.read()
        self.click(self.shown("push button", text("meeting.header.editTranscript")))
        old = OPENED["lines"][EDITED_LINE][1]
        # In editing mode a line opens its text when it is pressed, as a screen reader presses it.
        line = self.shown("list item", pattern=r".+, \d+:\d\d: " + re.escape(old))
        self.a11y.press(line)
        field = wait_for(lambda: field_holding(self.a11y, old), 30)
        check(field, "editing shows no field holding %r\n%s" % (old, outline(self.a11y)))
        self.click(field)
        press_keys(self.desktop, "ctrl+a", "BackSpace")
        self.type(EDITED_TEXT)
        press_keys(self.desktop, "Return")
        check(wait_for(lambda: self.edited(self.edits_file()), 20),
              "transcript.edits.json does not hold the edit: %s" % self.edits_file())
        self.click(self.shown("push button", text("meeting.header.done")))
        check(wait_for(lambda: any(name.endswith(": " + EDITED_TEXT) for name in self.lines()), 20),
              "the page does not show the edited line: %s" % self.lines())
        with open(os.path.join(self.folder, "transcript.json")) as f:
            check(f.read() == machine, "the edit changed transcript.json")

    @staticmethod
    def edited(overlay):
        return (overlay is not None and overlay.get("segment_count") == len(OPENED["lines"])
                and overlay.get("lines", {}).get(str(EDITED_LINE), {}).get("text") == EDITED_TEXT)

    def back_to_list(self):
        self.click(self.shown("push button", text("navigation.backToMeetings")))
        # The search, chip and day still apply; the row carries the new title.
        check(wait_for(lambda: self.rows() == [NEW_TITLE], 30), "the list shows %s after the changes, not %s"
              % (self.rows(), [NEW_TITLE]))
        self.shown("push button", pattern=re.escape(NEW_TITLE) + ", .*, " + re.escape(NEW_GROUP))

    def reopened(self):
        """After a restart: the files hold every change, and the list and the page show them."""
        meeting = self.meeting_file()
        check(meeting.get("title") == NEW_TITLE and meeting.get("group_id") == self.new_group_id(),
              "meeting.json after the restart: %s (group %s)" % (meeting, self.new_group_id()))
        check(self.edited(self.edits_file()), "transcript.edits.json after the restart: %s" % self.edits_file())
        wanted = sorted([NEW_TITLE] + [m["title"] for m in MEETINGS if m is not OPENED])
        check(wait_for(lambda: sorted(self.rows()) == wanted, 60), "after a restart the list shows %s, not %s"
              % (self.rows(), wanted))
        # The group filter holds the new group, and narrows the list to the filed meeting.
        self.click(self.shown("push button", text("meetings.groupFilter.label")))
        self.click(self.shown("radio button", NEW_GROUP))
        check(wait_for(lambda: self.rows() == [NEW_TITLE], 30), "the group filter %r lists %s"
              % (NEW_GROUP, self.rows()))
        # The row names its group.
        self.click(self.shown("push button", pattern=re.escape(NEW_TITLE) + ", .*, " + re.escape(NEW_GROUP)))
        check(wait_for(lambda: any(name.endswith(": " + EDITED_TEXT) for name in self.lines()), 30),
              "the reopened page does not show the edited line: %s" % self.lines())
        self.shown("panel", NEW_TITLE)
        self.shown("push button", pattern=re.escape(text("meeting.group.label").split("%")[0]) + ".*" + re.escape(NEW_GROUP))

    def delete_while_filtered(self):
        """Deleted under a filter and a search, the meeting leaves the list (it used to stay)."""
        self.click(self.shown("push button", text("navigation.backToMeetings")))
        check(wait_for(lambda: self.rows() == [NEW_TITLE], 30), "back on the list: %s" % self.rows())
        self.click(self.shown("text", text("meetings.search.label")))
        self.type(WORD)
        check(wait_for(lambda: self.rows() == [NEW_TITLE], 30), "the filtered search lists %s" % self.rows())
        self.click(self.shown("push button", pattern=re.escape(NEW_TITLE) + ", .*"))
        self.shown("panel", NEW_TITLE)
        self.click(self.shown("push button", text("meeting.header.more")))
        self.click(self.shown("menu item", text("meeting.header.delete")))
        self.click(self.shown("push button", text("confirm.deleteMeeting.action")))
        check(wait_for(lambda: not os.path.exists(self.folder), 30), "the meeting's folder is still there")
        check(wait_for(lambda: self.a11y.find("panel", NEW_TITLE) is None, 30), "the deleted meeting's page stayed")
        check(wait_for(lambda: not self.rows(), 30), "the deleted meeting is still listed: %s" % self.rows())
        # The search is as it was.
        check(field_holding(self.a11y, WORD), "the search text did not stay")

    def road(self):
        make_archive(self.env["XDG_DATA_HOME"], os.path.dirname(self.work))
        self.steps(self.launch, self.search, self.narrow, self.open_meeting, self.play, self.rename,
                   self.file_into_new_group, self.edit_line, self.back_to_list, self.quit, self.launch,
                   self.reopened, self.delete_while_filtered)


if __name__ == "__main__":
    sys.exit(desktop_test(Run.travel, TOOLS, "meetings_list.py <vellumo program>", needs=(SPEECH,), folder="road"))
