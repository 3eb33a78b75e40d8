#!/usr/bin/env python3
"""Manages voices from the person detail in the real program, driven through the accessibility
bus on a desktop of its own, over an archive written before the program starts: a named person,
a voice waiting for a name, a voice marked as not a person and the user's own voice.
  open People -> "Not People" -> "This Is a Person" on the hold music
  -> its person file is waiting for a name again (not named)
  -> "People" -> the user's own voice: merge, not a person and delete are unavailable, each
     with its reason read out; its name field renames it -> its person file has the new name
  -> Ada: "Delete" -> the confirmation names her -> "Delete"
  -> her person file is gone and her labels are unbound in every meeting.
Usage: people_detail.py <vellumo program> [screenshot folder]
Exits 77 (skipped) when a tool it needs is missing."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import bindings, on_the_people_pane, person_file, speech_fixture  # noqa: E402
from private_desktop import check, desktop_test, text, wait_for  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "import", "dbus-daemon")

MEETINGS = {
    "2025.03.12-1400": ("M2", "Quarterly budget review", {"S1": "ada", "S2": "voice-1", "S3": "hum"}),
    "2025.03.13-1400": ("M3", "Roadmap planning", {"S1": "voice-1", "S2": "ada", "S3": "me"}),
}
PEOPLE = {"ada": ("Ada Lovelace", "named", False), "voice-1": ("Voice 1", "provisional", False),
          "hum": ("Hold music", "ignored", False), "me": ("Me", "named", True)}


def bound(root, person):
    """(folder, label) pairs bound to the person in the meetings' "bindings.json"."""
    return {place for place, bound_to in bindings(root, MEETINGS).items() if bound_to == person}


def journey(program, work, shots=None):
    shots = shots or work
    os.makedirs(shots, exist_ok=True)
    with on_the_people_pane(program, work, PEOPLE, MEETINGS) as (desktop, a11y, app, root):
        # The voice marked as not a person goes back to the voices waiting for a name.
        ignored = wait_for(lambda: a11y.find("radio button", re.escape(text("people.mode.ignored")) + r".*"), 30)
        check(ignored, "no category of voices marked as not a person")
        a11y.click(ignored)
        back = wait_for(lambda: a11y.find("push button", re.escape(text("people.action.notNoise"))), 30)
        check(back, "the ignored voice offers no way back")
        desktop.grab_main(os.path.join(shots, "people-detail-ignored.png"))
        a11y.click(back)
        state = lambda: (person_file(root, "hum") or {}).get("state")
        check(wait_for(lambda: state() == "provisional", 30),
              "a voice taken back is %r, not waiting for a name again" % state())

        # The user's own voice: nothing but its name can change, and the reasons are read out.
        named = wait_for(lambda: a11y.find("radio button", re.escape(text("people.title")) + r".*"), 20)
        check(named, "no People category")
        a11y.click(named)
        own = wait_for(lambda: a11y.find("push button", "Me"), 30)
        check(own, "the user's own voice has no card")
        a11y.click(own)
        field = wait_for(lambda: a11y.find("text", re.escape(text("people.detail.nameFieldNamed"))), 20)
        check(field, "the user's own voice has no name field")
        for key in ("people.merge.disabled.isSelf", "people.noise.disabled.isSelf", "people.delete.disabled.isSelf"):
            check(wait_for(lambda: a11y.find(None, re.escape(text(key))), 10), "no reason line: %s" % key)
        delete = a11y.find("push button", re.escape(text("people.action.delete")))
        check(delete, "no delete button for the own voice")
        # Pressing it asks nothing: the own voice cannot be deleted.
        a11y.click(delete)
        own_title = re.escape(text("confirm.deletePerson.title").replace("%@", "Me"))
        check(not wait_for(lambda: a11y.find("dialog", own_title), 3), "the own voice's delete asked for confirmation")
        desktop.grab_main(os.path.join(shots, "people-detail-self.png"))
        a11y.click(field)
        a11y.type("Sam")
        a11y.key("Return")
        check(wait_for(lambda: (person_file(root, "me") or {}).get("name") == "Sam", 30),
              "the own voice was not renamed: %r" % person_file(root, "me"))

        # Ada: the delete confirmation names her and says that a named person's name goes.
        ada = wait_for(lambda: a11y.find("push button", "Ada Lovelace"), 20)
        check(ada, "no card for Ada")
        a11y.click(ada)
        delete = wait_for(lambda: a11y.find("push button", re.escape(text("people.action.delete"))), 20)
        check(delete, "Ada has no delete button")
        a11y.click(delete)
        title = text("confirm.deletePerson.title").replace("%@", "Ada Lovelace")
        dialog = wait_for(lambda: a11y.find("dialog", re.escape(title)), 20)
        check(dialog, "the delete confirmation does not name Ada")
        desktop.grab_main(os.path.join(shots, "people-delete-confirmation.png"))
        confirm = None
        for node in a11y.walk(dialog):
            try:
                if node.getRoleName() == "push button" and node.name == text("confirm.deletePerson.action"):
                    confirm = node
            except Exception:
                continue
        check(confirm, "the confirmation has no delete button")
        a11y.click(confirm)
        check(wait_for(lambda: person_file(root, "ada") is None, 30), "Ada's person file stayed")
        check(wait_for(lambda: not bound(root, "ada"), 20), "Ada is still bound: %r" % bound(root, "ada"))
        check(app.poll() is None, "the program ended during the journey")
        print("took a voice back, renamed the own voice and deleted a named person")


if __name__ == "__main__":
    sys.exit(desktop_test(journey, TOOLS, "people_detail.py <vellumo program> [screenshot folder]",
                          needs=(speech_fixture(),), arguments=1))
