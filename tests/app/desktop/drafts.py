#!/usr/bin/env python3
"""Writes, edits and copies a meeting's follow-up e-mail in the real program, through the
accessibility bus as a user with a screen reader would, on a desktop of its own (a private X
server, session bus with a Secret Service, accessibility bus). Drafts are written through a
scripted OpenAI-compatible Helper on the loopback interface whose token sits in that Secret
Service:

  the meeting is opened from the list -> the page's view switch goes to the e-mail -> press
  "Write Email" -> the Helper is asked and the e-mail shows -> type into the body ->
  "email.edits.json" holds the edit a moment later -> press "Copy Email" -> the button says
  "Copied" and the clipboard holds subject and body.

Usage: drafts.py <vellumo program> <clipboard reader program> [screenshot folder]
Exits 77 (skipped) when a tool it needs is missing."""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from private_desktop import (SKIP, Accessibility, PrivateDesktop, check, outline, text, wait_for,  # noqa: E402
                             why_it_cannot_run)
from scripted_helper import ScriptedHelper, helper_settings, secret_binding_missing, store_helper_token  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "xwininfo", "import", "dbus-daemon", "gnome-keyring-daemon")

TITLE = "Budget review"
FOLDER = "2026.08.01-0930"
SUBJECT = "Budget review: next steps"
BODY = "Hi all,\n\nThanks for the meeting. We agreed to ship on Friday.\n\nBest,\nAnn"


def write_meeting(sessions):
    """A meeting folder as the recorder, the transcriber and the summariser leave it."""
    folder = os.path.join(sessions, FOLDER)
    os.makedirs(folder)
    lines = [("me", "Shall we settle the budget today?"), ("them", "Yes, and we ship on Friday."),
             ("me", "Ann sends the notes afterwards.")]
    with open(os.path.join(folder, "meta.json"), "w") as f:
        json.dump({"id": "drafts-road-" + FOLDER, "started": "2026-08-01T09:30:00Z", "ended": "2026-08-01T09:30:15Z",
                   "duration_seconds": 15, "files": {}, "start_offset_ms": {}}, f)
    with open(os.path.join(folder, "transcript.json"), "w") as f:
        json.dump({"engine": "whisper", "model": "large-v3", "created_at": "2026-08-01T09:31:00Z",
                   "segments": [{"speaker": speaker, "start_ms": i * 5000, "end_ms": i * 5000 + 4000, "text": line,
                                 "confidence": 0.9, "min_confidence": 0.8}
                                for i, (speaker, line) in enumerate(lines)]}, f)
    with open(os.path.join(folder, "meeting.json"), "w") as f:
        json.dump({"title": TITLE}, f)
    with open(os.path.join(folder, "summary.json"), "w") as f:
        json.dump({"model": "gemma", "task": "summary-v3", "base_model": "gemma", "source": "original",
                   "source_segments": 3, "created_at": "2026-08-01T11:00:00Z", "title": TITLE,
                   "summary": "We agreed the budget.", "topics": ["Budget"], "questions": [],
                   "decisions": ["Ship Friday"], "actions": [{"text": "Send notes", "owner": "Ann"}]}, f)
    return folder


def write_settings(desktop, port):
    folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as f:
        # Drafts (like summaries) are written through the Helper; the program starts no Helper of
        # its own and builds no semantic index (no embedding model here).
        json.dump(dict(helper_settings(port), **{"summaryHelperModel": "claude/default", "onboarding.seen": True,
                                                 "automaticMeetingDetection": False, "semanticIndexEnabled": False}), f)


def clipboard(desktop, reader):
    """The clipboard's text, as another program on this desktop reads it."""
    result = subprocess.run([reader], env=desktop.env, capture_output=True, text=True, timeout=30)
    return result.stdout


def control(a11y, name):
    """The first control with that name, whatever its role (a button, a tab, a radio button)."""
    root = a11y.application()
    if root is None:
        return None
    for node in a11y.walk(root):
        try:
            if node.name == name and node.getRoleName() not in ("label", "text", "static", "heading", "panel"):
                return node
        except Exception:
            continue
    return None


def road(program, reader, work, shots):
    helper = ScriptedHelper([], [], "", reply=lambda system, user: json.dumps({"subject": SUBJECT, "body": BODY}))
    desktop = PrivateDesktop(work, bus=True, accessibility=True)
    try:
        store_helper_token(desktop)
        write_settings(desktop, helper.port)
        folder = write_meeting(os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "Sessions"))
        app = desktop.launch(program)
        a11y = Accessibility(desktop.env)
        try:
            check(wait_for(a11y.application, 40), "the program is not on the accessibility bus")
            check(wait_for(desktop.main_window, 40), "the main window did not show")

            # The meeting from the list; its page opens on the summary. A click while the window is
            # still being laid out can miss: it is given again while the target is there.
            def open_page(target, shown, tries=3):
                for attempt in range(tries):
                    node = wait_for(target, 60 if attempt == 0 else 5)
                    if not node:
                        break
                    a11y.click(node, desktop.env)
                    found = wait_for(shown, 15)
                    if found:
                        return found
                return wait_for(shown, 30)
            check(open_page(lambda: a11y.find(a11y.application(), "list item", TITLE),
                            lambda: a11y.find(a11y.application(), "heading", text("summary.section.decisions"))),
                  "the meeting's page did not open on its summary\n%s" % outline(a11y))

            # The page's view switch goes to the follow-up e-mail.
            write = open_page(lambda: control(a11y, text("meeting.header.viewEmail")),
                              lambda: a11y.find(a11y.application(), "push button", text("drafts.email.write")))
            check(write, "no write button on the empty e-mail pane\n%s" % outline(a11y))
            asked_before = len(helper.requests)
            a11y.click(write, desktop.env)
            copy = wait_for(lambda: a11y.find(a11y.application(), "push button", text("drafts.email.copy")), 60)
            check(copy, "the written e-mail did not show (the Helper was asked %d times, the folder holds %s)"
                  % (len(helper.requests), sorted(os.listdir(folder))))
            check(helper.refused == 0, "the program reached the Helper without the paired token")
            check(len(helper.requests) == asked_before + 1, "the Helper was not asked once for the e-mail: %d requests"
                  % (len(helper.requests) - asked_before))
            check("Send notes" in "\n".join(m["content"] for m in helper.requests[-1]["messages"]),
                  "the Helper was not given the meeting's summary")
            with open(os.path.join(folder, "email.json")) as f:
                written = json.load(f)
            check(written["subject"] == SUBJECT and written["body"] == BODY, "email.json holds %r" % written)

            body = wait_for(lambda: a11y.find(a11y.application(), "text", text("drafts.email.body")), 10)
            check(body, "no e-mail body editor")
            a11y.click(body, desktop.env)
            subprocess.run(["xdotool", "key", "ctrl+End"], env=desktop.env, check=True)
            subprocess.run(["xdotool", "type", "--delay", "30", " PS: slides attached."], env=desktop.env, check=True)
            edits = os.path.join(folder, "email.edits.json")
            check(wait_for(lambda: os.path.exists(edits), 10), "the edit was not saved")
            with open(edits) as f:
                saved = json.load(f)
            check(saved["body"] == BODY + " PS: slides attached." and saved["edited_from"] == written["provenance"]["created_at"],
                  "email.edits.json holds %r" % saved)
            check("subject" not in saved, "an unchanged subject was stored")

            a11y.click(wait_for(lambda: a11y.find(a11y.application(), "push button", text("drafts.email.copy")), 10),
                       desktop.env)
            check(wait_for(lambda: a11y.find(a11y.application(), "push button", text("drafts.copied")), 5),
                  "the copy button did not confirm")
            copied = wait_for(lambda: clipboard(desktop, reader), 20)
            expected = "%s: %s\n\n%s PS: slides attached." % (text("drafts.email.subject"), SUBJECT, BODY)
            check(copied == expected, "the clipboard holds %r" % copied)
            subprocess.run(["import", "-window", "root", os.path.join(shots, "drafts-desktop.png")], env=desktop.env)
        except AssertionError as failure:
            raise AssertionError("%s\n--- program output\n%s\n--- vellumo.log\n%s" % (
                failure, desktop.program_output()[-4000:], desktop.app_log()[-6000:]))
        app.terminate()
        app.wait(30)
    finally:
        desktop.close()
        helper.close()


def main():
    if len(sys.argv) < 3:
        print("usage: drafts.py <vellumo program> <clipboard reader program> [screenshot folder]")
        return 2
    missing = why_it_cannot_run(TOOLS) or secret_binding_missing()
    if missing:
        print("skipped: " + missing)
        return SKIP
    program, reader = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        shots = sys.argv[3] if len(sys.argv) > 3 else work
        os.makedirs(shots, exist_ok=True)
        road(program, reader, os.path.join(work, "road"), shots)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
