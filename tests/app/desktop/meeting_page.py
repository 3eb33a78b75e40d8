#!/usr/bin/env python3
"""A reader on a meeting's page, through the accessibility bus on a desktop of its own (private
X server, session and accessibility buses, sound server): opens a meeting from the list, plays
from a line, reassigns a line's speaker, copies the summary, and checks the files on disk.
Skips (77) when a tool is missing."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import private_desktop as desk  # noqa: E402  (the desktop, buses and sound server it starts)

SKIP = desk.SKIP
MEETING = "2026-03-01_10-00-00"


def write(path, data):
    with open(path, "w") as f:
        f.write(data if isinstance(data, str) else json.dumps(data))


def make_meeting(data_home):
    folder = os.path.join(data_home, "vellumo", "Sessions", MEETING)
    os.makedirs(folder)
    write(os.path.join(folder, "meta.json"), {"start_offset_ms": {"mic": 0, "system": 0}, "duration_seconds": 15})
    write(os.path.join(folder, "transcript.json"), {
        "engine": "whisper", "model": "base", "created_at": "2026-03-01T10:00:00Z",
        "segments": [
            {"speaker": "me", "start_ms": 0, "end_ms": 4000, "text": "Good morning, shall we start with the budget?"},
            {"speaker": "them", "start_ms": 4000, "end_ms": 9000, "text": "The third quarter came in under plan."},
            {"speaker": "me", "start_ms": 9000, "end_ms": 15000, "text": "Then the open roles move to October."},
        ]})
    write(os.path.join(folder, "meeting.json"), {"title": "Budget review"})
    write(os.path.join(folder, "summary.json"), {
        "model": "qwen", "task": "summary", "base_model": "qwen", "source": "original", "source_segments": 3,
        "created_at": "2026-03-01T11:00:00Z", "summary": "Hiring slipped; the roles move to October.",
        "decisions": ["Move the open roles into October"], "topics": ["Budget"], "actions": [
            {"text": "Send the revised plan", "owner": "Dana"}], "questions": []})
    # Both tracks as 15 s of quiet tone; the track reader goes by the file's content, not its name.
    for track in ("mic", "system"):
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "-t", "wav",
                        os.path.join(folder, track + ".opus"), "synth", "15", "sine", "300", "vol", "0.05"], check=True)
    return folder


def named(a11y, root, name):
    """The first node with that name whatever its role."""
    for node in a11y.walk(root):
        try:
            if node.name == name and node.getRoleName() not in ("label", "text", "static"):
                return node
        except Exception:
            continue
    return None


def road(program, work):
    desktop = desk.PrivateDesktop(work, accessibility=True, sound="pulseaudio", tray=True)
    app = None
    try:
        config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
        os.makedirs(config)
        write(os.path.join(config, "settings.json"),
              {"onboarding.seen": True, "automaticMeetingDetection": False, "liveTranscriptOn": False})
        folder = make_meeting(desktop.env["XDG_DATA_HOME"])
        env = dict(desktop.env, PULSE_SERVER=desktop.pulse)
        out = open(os.path.join(work, "vellumo.out"), "w")
        app = subprocess.Popen([program], env=env, stdout=out, stderr=subprocess.STDOUT)
        a11y = desk.Accessibility(desktop.env)
        root = desk.wait_for(a11y.application, 60)
        desk.check(root, "the program is not on the accessibility bus")
        # The window opens without a tray host's click when the list is asked for: the meeting
        # row is on the bus once the archive was read.
        row = desk.wait_for(lambda: a11y.find(root, "list item", "Budget review"), 20)
        if row is None:
            # With a tray host the program starts in the tray; a second launch opens its window.
            subprocess.run([program], env=env, stdout=out, stderr=subprocess.STDOUT, timeout=60)
            row = desk.wait_for(lambda: a11y.find(root, "list item", "Budget review"), 60)
        desk.check(row, "the meeting is not in the list")
        a11y.click(row, desktop.env)

        # A meeting with a summary opens on it; Ctrl+Shift+C copies it (there is no clipboard
        # reader on this desktop: the program must stay up and leave the summary file alone).
        heading = desk.wait_for(lambda: a11y.find(root, "heading", desk.text("summary.section.decisions")), 20)
        if heading is None and os.environ.get("MEETING_PAGE_DEBUG"):
            for node in a11y.walk(root):
                try:
                    print(node.getRoleName(), repr(node.name))
                except Exception:
                    pass
        desk.check(heading, "the summary's sections did not show")
        subprocess.run(["xdotool", "key", "ctrl+shift+c"], env=desktop.env, check=True)
        time.sleep(1)
        desk.check(app.poll() is None, "the program ended")
        with open(os.path.join(folder, "summary.json")) as f:
            desk.check("Send the revised plan" in f.read(), "the summary file changed")
        # Back to the transcript.
        tab = desk.wait_for(lambda: named(a11y, root, desk.text("meeting.header.viewTimeline")), 20)
        desk.check(tab, "no transcript view switch")
        a11y.click(tab, desktop.env)

        # Play from the second line: its button turns into a pause button.
        play_name = desk.text("transcript.line.play")
        pause_name = desk.text("transcript.line.pause")
        desk.check(desk.wait_for(lambda: len(a11y.find_all(root, "push button", play_name)) >= 3, 30),
                   "the transcript lines did not show")
        # The tracks load in the background: a click before they are ready plays nothing yet.
        playing = None
        for _ in range(6):
            a11y.click(a11y.find_all(root, "push button", play_name)[1], desktop.env)
            playing = desk.wait_for(lambda: a11y.find(root, "push button", pause_name), 5)
            if playing:
                break
        desk.check(playing, "playing from a line did not start")
        pause = a11y.find(root, "push button", pause_name)
        if pause is not None:
            a11y.click(pause, desktop.env)
        desk.check(desk.wait_for(lambda: a11y.find(root, "push button", pause_name) is None, 20), "playback did not pause")

        # Reassign the first line's speaker in editing mode.
        edit = desk.wait_for(lambda: a11y.find(root, "push button", desk.text("meeting.header.editTranscript")), 20)
        desk.check(edit, "no edit button")
        a11y.click(edit, desktop.env)
        # The header names the people heard first; the lines' speaker controls follow (lines 0 and 2).
        chips = desk.wait_for(lambda: a11y.find_all(root, "push button", "me")[1:] or None, 30)
        desk.check(chips, "no speaker control in editing mode")
        a11y.click(chips[0], desktop.env)
        entry = desk.wait_for(lambda: a11y.find(root, "menu item", "them"), 20)
        desk.check(entry, "the speaker menu did not open")
        a11y.click(entry, desktop.env)
        edits = os.path.join(folder, "transcript.edits.json")
        desk.check(desk.wait_for(lambda: os.path.exists(edits), 20), "no transcript.edits.json was written")
        with open(edits) as f:
            overlay = json.load(f)
        desk.check("them" in json.dumps(overlay), "the edit file does not hold the new speaker: %s" % overlay)
        with open(os.path.join(folder, "transcript.json")) as f:
            desk.check("edits" not in f.read(), "the machine transcript was changed")
        a11y.click(desk.wait_for(lambda: a11y.find(root, "push button", desk.text("meeting.header.done")), 20), desktop.env)

    finally:
        if app is not None and app.poll() is None:
            app.terminate()
            try:
                app.wait(20)
            except subprocess.TimeoutExpired:
                app.kill()
        desktop.close()


def main():
    if not desk.reexec_with("pyatspi"):
        print("skipped: python3-pyatspi is not installed")
        return SKIP
    for tool in ("Xvfb", "trayer", "xdotool", "xwininfo", "dbus-daemon", "pulseaudio", "pactl", "sox"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return SKIP
    if not os.path.exists(desk.BUS_LAUNCHER):
        print("skipped: at-spi2-core is not installed")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        road(sys.argv[1], os.path.join(work, "road"))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
