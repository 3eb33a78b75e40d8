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

import os
import re
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import bindings, on_the_people_pane, person_file, speech_fixture  # noqa: E402
from private_desktop import check, desktop_test, text, wait_for  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "import", "dbus-daemon")


# Who spoke under which label in each meeting, as speaker identification left it.
MEETINGS = {
    "2025.03.12-1400": ("M2", "Quarterly budget review", {"S1": "ada", "S2": "voice-1", "S3": "voice-2"}),
    "2025.03.13-1400": ("M3", "Roadmap planning", {"S1": "voice-1", "S2": "ada"}),
    "2025.03.14-1400": ("M4", "Hiring sync", {"S1": "voice-1", "S2": "voice-2"}),
}
PEOPLE = {"ada": ("Ada Lovelace", "named", False), "voice-1": ("Voice 1", "provisional", False),
          "voice-2": ("Voice 2", "provisional", False)}


def on_disk(root):
    """(folder, label) -> person, from each meeting's "bindings.json"."""
    return bindings(root, MEETINGS)


def in_index(root):
    """(folder, label) -> person, from the index."""
    with sqlite3.connect("file:%s?mode=ro" % os.path.join(root, "vellumo.sqlite"), uri=True) as db:
        folders = {meeting: folder for folder, (meeting, _, _) in MEETINGS.items()}
        rows = db.execute("SELECT meeting_id, label, speaker_id FROM participations").fetchall()
    return {(folders.get(meeting, meeting), label): speaker for meeting, label, speaker in rows if speaker}


def journey(program, work, shots=None):
    shots = shots or work
    os.makedirs(shots, exist_ok=True)
    # The index is built from the folders at start: the three people are in it.
    with on_the_people_pane(program, work, PEOPLE, MEETINGS, lambda root: len(in_index(root)) == 7) as (
            desktop, a11y, app, root):
        field = wait_for(lambda: a11y.find("text", re.escape(text("triage.nameThisVoice"))), 30)
        check(field, "the People pane shows no naming card")
        desktop.grab_main(os.path.join(shots, "people-naming.png"))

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
        desktop.grab_main(os.path.join(shots, "people-merge.png"))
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
        desktop.grab_main(os.path.join(shots, "people-after-merge.png"))
        check(settled, "the pane does not say that every voice has a name")
        check(app.poll() is None, "the program ended during the journey")
        print("named a voice and merged two people; bindings and index agree: %d labels" % len(expected))


if __name__ == "__main__":
    sys.exit(desktop_test(journey, TOOLS, "people.py <vellumo program> [screenshot folder]", needs=(speech_fixture(),),
                          arguments=1))
