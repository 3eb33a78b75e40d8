#!/usr/bin/env python3
"""Names a voice and merges two people in the real program, driven through the accessibility
bus on a desktop of its own (a private X server, session bus and accessibility bus), over an
archive written before the program starts: three meetings with speaker labels, their speech
track, and the people files and bindings that speaker identification would have left.
  open People -> the naming card offers the busiest unnamed voice
  -> type a name and press Return -> the voice is named, in its person file and the index
  -> "Merge Into..." on the next voice, pick the person just named, "Merge"
  -> every label of both voices is bound to that person in each meeting's "bindings.json"
     and in the index; the merged voice's person file is gone.
Usage: people.py <vellumo program> [screenshot folder]
Exits 77 (skipped) when a tool it needs is missing."""

import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import private_desktop  # noqa: E402
from private_desktop import BUS_LAUNCHER, SKIP, PrivateDesktop, check, reexec_with, text, wait_for  # noqa: E402,F401

TOOLS = ("Xvfb", "xdotool", "import", "dbus-daemon")
HERE = os.path.dirname(os.path.abspath(__file__))
SPEECH = os.environ.get("VELLUMO_FIXTURES_DIR", os.path.join(HERE, "..", "..", "..", "..", "shared", "fixtures"))
SPEECH = os.path.join(SPEECH, "whisper", "jfk.wav")


STAMP = "2025-03-12T15:00:00Z"
# Who spoke under which label in each meeting, as speaker identification left it.
MEETINGS = {
    "2025.03.12-1400": ("M2", "Quarterly budget review", {"S1": "ada", "S2": "voice-1", "S3": "voice-2"}),
    "2025.03.13-1400": ("M3", "Roadmap planning", {"S1": "voice-1", "S2": "ada"}),
    "2025.03.14-1400": ("M4", "Hiring sync", {"S1": "voice-1", "S2": "voice-2"}),
}
PEOPLE = {"ada": ("Ada Lovelace", "named"), "voice-1": ("Voice 1", "provisional"), "voice-2": ("Voice 2", "provisional")}
LINES = ["And so my fellow Americans ask not what your country can do for you",
         "ask what you can do for your country", "we choose to go to the moon in this decade"]


def write_archive(data):
    """The support folder as the program keeps it: session folders, person files, bindings."""
    root = os.path.join(data, "vellumo")
    speakers = os.path.join(root, "Speakers")
    os.makedirs(speakers)
    for person, (name, state) in PEOPLE.items():
        with open(os.path.join(speakers, person + ".json"), "w") as f:
            json.dump({"id": person, "name": name, "is_self": False, "state": state,
                       "created_at": STAMP, "updated_at": STAMP}, f)
    for folder, (meeting, title, labels) in MEETINGS.items():
        path = os.path.join(root, "Sessions", folder)
        os.makedirs(path)
        day = folder[8:10]
        with open(os.path.join(path, "meta.json"), "w") as f:
            json.dump({"id": meeting, "started": "2025-03-%sT14:00:00Z" % day, "ended": "2025-03-%sT14:00:11Z" % day,
                       "duration_seconds": 11, "files": {"system": "system.opus"}, "start_offset_ms": {"system": 0}}, f)
        with open(os.path.join(path, "meeting.json"), "w") as f:
            json.dump({"title": title}, f)
        # Real speech as the track (read by its content, whatever its name says).
        shutil.copyfile(SPEECH, os.path.join(path, "system.opus"))
        segments = [{"speaker": label, "start_ms": n * 3600, "end_ms": n * 3600 + 3500, "text": LINES[n % 3],
                     "confidence": 0.9} for n, label in enumerate(sorted(labels))]
        with open(os.path.join(path, "transcript.json"), "w") as f:
            json.dump({"engine": "whisper-cpp", "model": "large-v3", "created_at": STAMP, "languages": {"me": "en"},
                       "diarizer": "pyannote", "segments": segments}, f)
        with open(os.path.join(path, "bindings.json"), "w") as f:
            json.dump({"labels": {label: {"speaker_id": person, "method": "auto", "bound_at": STAMP, "score": 0.9}
                                  for label, person in labels.items()}}, f)
    return root


def on_disk(root):
    """(folder, label) -> person, from each meeting's "bindings.json"."""
    found = {}
    for folder in MEETINGS:
        with open(os.path.join(root, "Sessions", folder, "bindings.json")) as f:
            for label, entry in json.load(f)["labels"].items():
                found[(folder, label)] = entry["speaker_id"]
    return found


def in_index(root):
    """(folder, label) -> person, from the index."""
    with sqlite3.connect("file:%s?mode=ro" % os.path.join(root, "vellumo.sqlite"), uri=True) as db:
        folders = {meeting: folder for folder, (meeting, _, _) in MEETINGS.items()}
        rows = db.execute("SELECT meeting_id, label, speaker_id FROM participations").fetchall()
    return {(folders.get(meeting, meeting), label): speaker for meeting, label, speaker in rows if speaker}


def person_file(root, person):
    try:
        with open(os.path.join(root, "Speakers", person + ".json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def grab(desktop, path):
    """The main window's picture, when it shows."""
    window = desktop.main_window()
    if window:
        desktop.grab(window[4], path)


class Accessibility(private_desktop.Accessibility):
    """The shared reader, with this test's lookup of showing nodes, its click and its keys."""

    def __init__(self, env):
        super().__init__(env)
        self.env = env

    def find(self, role, pattern):
        """The first showing node of that role (any role for None) whose name matches."""
        for node in self.walk(self.application()):
            try:
                if (role is None or node.getRoleName() == role) and re.fullmatch(pattern, node.name or ""):
                    if node.getState().contains(self.atspi.STATE_SHOWING):
                        return node
            except Exception:
                continue
        return None

    def click(self, node):
        super().click(node, self.env)

    def type(self, characters):
        subprocess.run(["xdotool", "type", "--delay", "60", characters], env=self.env, check=True)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self.env, check=True)


def journey(program, work, shots):
    desktop = PrivateDesktop(work, accessibility=True)
    try:
        config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
        os.makedirs(config)
        with open(os.path.join(config, "settings.json"), "w") as f:
            json.dump({"onboarding.seen": True, "automaticMeetingDetection": False}, f)
        root = write_archive(desktop.env["XDG_DATA_HOME"])
        app = desktop.spawn([program], "vellumo.out")
        a11y = Accessibility(desktop.env)
        check(wait_for(a11y.application, 60), "the program is not on the accessibility bus")
        check(wait_for(desktop.main_window, 60), "the main window did not open")
        # The index is built from the folders at start: the three people are in it.
        check(wait_for(lambda: os.path.exists(os.path.join(root, "vellumo.sqlite")) and len(in_index(root)) == 7, 60),
              "the index did not take in the archive")

        people = wait_for(lambda: a11y.find("push button", re.escape(text("people.title")) + r"( \d+)?"), 30)
        check(people, "no People item in the sidebar")
        a11y.click(people)
        field = wait_for(lambda: a11y.find("text", re.escape(text("triage.nameThisVoice"))), 30)
        check(field, "the People pane shows no naming card")
        grab(desktop, os.path.join(shots, "people-naming.png"))

        # The busiest unnamed voice (three meetings) is on offer: name it.
        a11y.click(field)
        a11y.type("Linus Torvalds")
        a11y.key("Return")
        named = lambda: (person_file(root, "voice-1") or {}).get("state") == "named"
        check(wait_for(named, 30), "the person file of the named voice did not change")
        record = person_file(root, "voice-1")
        check(record["name"] == "Linus Torvalds", "the voice was named %r" % record["name"])

        def index_state(person):
            with sqlite3.connect("file:%s?mode=ro" % os.path.join(root, "vellumo.sqlite"), uri=True) as db:
                row = db.execute("SELECT name, state FROM speakers WHERE id = ?", (person,)).fetchone()
            return row
        check(wait_for(lambda: index_state("voice-1") == ("Linus Torvalds", "named"), 20),
              "the index holds %r for the named voice" % (index_state("voice-1"),))
        check(on_disk(root) == in_index(root), "bindings and index disagree after naming")

        # The next voice: merge it into the person just named.
        merge = wait_for(lambda: a11y.find("push button", re.escape(text("people.action.mergeInto"))), 20)
        check(merge, "no merge button on the naming card of the next voice")
        a11y.click(merge)
        target = wait_for(lambda: a11y.find("radio button", "Linus Torvalds"), 20)
        check(target, "the merge panel does not offer the named person")
        a11y.click(target)
        grab(desktop, os.path.join(shots, "people-merge.png"))
        # The confirm button names the person picked.
        merge_into = re.escape(text("confirm.mergeVoice.mergeInto").replace("%@", "Linus Torvalds"))
        confirm = wait_for(lambda: a11y.find("push button", merge_into), 10)
        check(confirm, "no confirm button naming the picked person in the merge panel")
        check(wait_for(lambda: a11y.find("push button", merge_into).getState().contains(
            a11y.atspi.STATE_ENABLED), 10), "the merge cannot be confirmed after a pick")
        a11y.click(confirm)
        check(wait_for(lambda: person_file(root, "voice-2") is None, 30), "the merged voice's person file stayed")
        expected = {(folder, label): ("voice-1" if person in ("voice-1", "voice-2") else person)
                    for folder, (_, _, labels) in MEETINGS.items() for label, person in labels.items()}
        check(wait_for(lambda: on_disk(root) == expected, 20), "bindings after the merge: %r" % on_disk(root))
        check(wait_for(lambda: in_index(root) == expected, 20), "index after the merge: %r" % in_index(root))
        check(index_state("voice-2") is None, "the merged voice is still in the index")
        # Every voice has a name now: the pane says so once the merge has run to its end.
        settled = wait_for(lambda: a11y.find("push button", re.escape(text("triage.queueEmpty.action"))), 30)
        grab(desktop, os.path.join(shots, "people-after-merge.png"))
        check(settled, "the pane does not say that every voice has a name")
        check(app.poll() is None, "the program ended during the journey")
        print("named a voice and merged two people; bindings and index agree: %d labels" % len(expected))
    finally:
        desktop.close()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing or not os.path.exists(BUS_LAUNCHER):
        print("skipped: missing %s" % ", ".join(missing or [BUS_LAUNCHER]))
        return SKIP
    if not os.path.exists(SPEECH):
        print("skipped: missing fixture %s" % SPEECH)
        return SKIP
    if not reexec_with("pyatspi"):
        print("skipped: python3-pyatspi is not installed")
        return SKIP
    program = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="people-shots-")
    os.makedirs(shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vellumo-people-")
    try:
        journey(program, work, shots)
    except AssertionError as failure:
        print("FAILED: %s" % failure)
        for name in ("vellumo.out",):
            path = os.path.join(work, name)
            if os.path.exists(path):
                with open(path) as f:
                    print("--- %s\n%s" % (name, f.read()[-4000:]))
        return 1
    finally:
        if not os.environ.get("PEOPLE_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
