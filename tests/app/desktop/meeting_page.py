#!/usr/bin/env python3
"""A reader on a meeting's page, through the accessibility bus on a desktop of its own (private
X server, session and accessibility buses, sound server): opens a meeting from the list, plays
from a line, reassigns a line's speaker, copies the summary, exports the audio tracks through the
folder dialog the program opens (Qt's own: this desktop has no portal), renames the meeting from
its title's editing menu, and checks the files on disk. Skips (77) when a tool is missing."""

import filecmp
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


def file_manager(desktop, work):
    """A stand-in file manager on the session bus that writes down what it was asked to show."""
    python = desk.debian_python_with("dbusmock")
    log = os.path.join(work, "file-manager.calls")
    name, path = "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1"
    desktop.spawn([python, "-m", "dbusmock", "-l", log, name, path, name], "file-manager.log")
    desk.check(desk.wait_for(lambda: desktop.bus_has(name), 20), "the stand-in file manager is not on the bus")
    subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path", path,
                    "--method", "org.freedesktop.DBus.Mock.AddMethod", name, "ShowItems", "ass", "", ""],
                   env=desktop.env, check=True, capture_output=True)
    return log


def showing(a11y, node):
    try:
        return node.getState().contains(a11y.atspi.STATE_SHOWING)
    except Exception:
        return False


def steady_click(a11y, node, env):
    """A click in the middle of the node once it holds still on the screen (a menu or dialog still
    settling moves it). A busy program may not answer a question in time: it is asked again."""
    still, seen = desk.holds_still(a11y, node, 60, 0.2)
    desk.check(still, "%s did not settle on the screen" % node.name)
    x, y, width, height = seen[-1]
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"], env=env, check=True)


def dump(a11y, root, why):
    lines = []
    for node in a11y.walk(root):
        try:
            if showing(a11y, node):
                lines.append("%s: %r" % (node.getRoleName(), node.name))
        except Exception:
            continue
    return "%s\n%s" % (why, "\n".join(lines[:300]))


def folder_dialog(a11y, root):
    """The folder dialog the program opened, found by the prompt it was given."""
    prompt = desk.text("meeting.export.audio.prompt")
    for node in a11y.walk(root):
        try:
            if node.getRoleName() in ("dialog", "file chooser", "frame") and node.name == prompt and showing(a11y, node):
                return node
        except Exception:
            continue
    return None


def directory_field(a11y, dialog):
    """The dialog's editable field for the folder's path."""
    for node in a11y.walk(dialog):
        try:
            if node.getRoleName() == "text" and showing(a11y, node) and \
                    node.getState().contains(a11y.atspi.STATE_EDITABLE):
                return node
        except Exception:
            continue
    return None


def field_text(node):
    try:
        return node.queryText().getText(0, -1)
    except Exception:
        return None


def settled_text(field, wanted, quiet=5.0, limit=120.0):
    """The field's text once it reads `wanted`, or once it has not changed for `quiet` seconds."""
    last, since = None, time.monotonic()
    deadline = since + limit
    while time.monotonic() < deadline:
        now = field_text(field)
        if now == wanted:
            return now
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return now
        time.sleep(0.25)
    return field_text(field)


def export_audio(a11y, root, desktop, folder, work, calls):
    """Audio Tracks… in the export menu, a folder typed into the real dialog, and its button."""
    target = os.path.join(work, "exported-audio")
    os.makedirs(target)
    export = desk.wait_for(lambda: a11y.find(root, "push button", desk.text("meeting.header.export")), 20)
    desk.check(export, "no export button")
    steady_click(a11y, export, desktop.env)
    entry = desk.wait_for(lambda: a11y.find(root, "menu item", desk.text("meeting.header.audioTracks")), 20)
    desk.check(entry, "the export menu has no audio entry")
    steady_click(a11y, entry, desktop.env)
    dialog = desk.wait_for(lambda: folder_dialog(a11y, root), 60)
    if dialog is None:
        raise AssertionError(dump(a11y, root, "no folder dialog opened"))
    field = desk.wait_for(lambda: directory_field(a11y, dialog), 20)
    if field is None:
        raise AssertionError(dump(a11y, dialog, "the folder dialog has no path field"))
    # Typed as a user types it. A loaded machine can take seconds over the keys: the text is read
    # once it stops changing, and typed again only then if a key went astray.
    for _ in range(3):
        steady_click(a11y, field, desktop.env)
        subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], env=desktop.env, check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", target], env=desktop.env, check=True)
        if settled_text(field, target) == target:
            break
    desk.check(field_text(field) == target, "the path field holds %r" % field_text(field))
    # The dialog's confirming button reads as the export's own action.
    action = desk.text("meeting.export.audio.action")
    choose = desk.wait_for(lambda: a11y.find(dialog, "push button", pattern="&?" + action.replace("&", "")), 10)
    if choose is None:
        raise AssertionError(dump(a11y, dialog, "the folder dialog has no %r button" % action))
    if os.environ.get("MEETING_PAGE_DEBUG"):
        print("dialog %s %r, field %r, button %r" % (dialog.getRoleName(), dialog.name, field.name, choose.name))
    for _ in range(3):
        try:
            a11y.press(choose)
        except Exception:
            pass  # no answer in time: the press may still have gone through
        if desk.wait_for(lambda: folder_dialog(a11y, root) is None, 30):
            break
    desk.check(folder_dialog(a11y, root) is None, "the folder dialog stayed open")

    # Both tracks land whole in the chosen folder under the meeting's name, the meeting keeps its
    # own, and the file manager is asked to show the folder.
    copies = [MEETING + "-" + track for track in ("mic.opus", "system.opus")]
    for track, name in zip(("mic.opus", "system.opus"), copies):
        copy = os.path.join(target, name)
        desk.check(desk.wait_for(lambda: os.path.exists(copy), 30), "%s was not exported: %s" % (track, os.listdir(target)))
        desk.check(filecmp.cmp(os.path.join(folder, track), copy, shallow=False), "%s differs from the meeting's" % track)
    desk.check(sorted(os.listdir(target)) == copies, "the folder holds %s" % os.listdir(target))
    shown = "file://" + target

    def asked():
        try:
            with open(calls) as f:
                return any("ShowItems" in line and shown in line for line in f)
        except FileNotFoundError:
            return False
    desk.check(desk.wait_for(asked, 20), "the file manager was not asked to show %s" % shown)


def road(program, work):
    # No key repeat: a loaded machine can hold a typed key down long enough to repeat it.
    desktop = desk.PrivateDesktop(work, accessibility=True, sound=desk.sound_server(), tray=True, key_repeat=False)
    app = None
    try:
        config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
        os.makedirs(config)
        write(os.path.join(config, "settings.json"),
              {"onboarding.seen": True, "automaticMeetingDetection": False, "liveTranscriptOn": False})
        folder = make_meeting(desktop.env["XDG_DATA_HOME"])
        calls = file_manager(desktop, work)
        env = dict(desktop.env, PULSE_SERVER=desktop.pulse)
        # Qt's own dialogs, whatever desktop the test runs under.
        env.pop("QT_QPA_PLATFORMTHEME", None)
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

        export_audio(a11y, root, desktop, folder, work, calls)
        desk.check(app.poll() is None, "the program ended")

        # Rename from the title's editing menu: Shift+F10 on the title opens it, its Select All is
        # pressed over the bus, the typed name replaces the title and Return keeps it on disk.
        field = desk.wait_for(lambda: a11y.find(root, "text", desk.text("meeting.header.titleField")), 20)
        desk.check(field, "the title field is not on the bus")
        a11y.click(field, desktop.env)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "shift+F10"], env=desktop.env, check=True)
        select_all = desk.wait_for(lambda: a11y.find(root, "menu item", desk.text("menu.selectAll")), 20)
        desk.check(select_all, "the title's editing menu did not open")
        a11y.press(select_all)
        desk.check(desk.wait_for(lambda: a11y.find(root, "menu item", desk.text("menu.selectAll")) is None, 20),
                   "the editing menu stayed open")
        subprocess.run(["xdotool", "type", "--delay", "60", "Budget review, revised"], env=desktop.env, check=True)
        subprocess.run(["xdotool", "key", "Return"], env=desktop.env, check=True)

        def saved_title():
            try:
                with open(os.path.join(folder, "meeting.json")) as f:
                    return json.load(f).get("title")
            except (OSError, ValueError):
                return None
        desk.check(desk.wait_for(lambda: saved_title() == "Budget review, revised", 20),
                   "the title typed after the menu's Select All was not saved: %r" % saved_title())
        desk.check(app.poll() is None, "the program ended")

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
    for tool in ("Xvfb", "trayer", "xdotool", "xwininfo", "dbus-daemon", "gdbus", "sox") + desk.sound_tools():
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return SKIP
    if desk.debian_python_with("dbusmock") is None:
        print("skipped: python3-dbusmock is not installed")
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
