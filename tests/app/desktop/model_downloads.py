#!/usr/bin/env python3
"""Model downloads in the settings after the introduction, through the accessibility bus: the
Transcription pane lists the speech model, its Download button fetches it from a loopback HTTP
server with its speed and time left, Pause stops the transfer and Resume continues it with a
ranged request; the program is killed half-way, and the next launch goes on with the cut-off
download by itself (a ranged request again) until the model is on disk, while a recorded download
the user's choices no longer need is not started. Skips (77) when a tool is missing."""

import glob
import hashlib
import json
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from introduction import Desktop, partial_bytes  # noqa: E402
from first_run import ModelServer, press_keys  # noqa: E402
import private_desktop  # noqa: E402
from private_desktop import LaunchAccessibility, check, desktop_test, text, wait_for  # noqa: E402
from private_desktop import sound_server, sound_tools  # noqa: E402,F401

TOOLS = ("Xvfb", "xdotool", "dbus-daemon") + sound_tools()
MODEL_BYTES = 6 * 1024 * 1024


class Accessibility(LaunchAccessibility):
    """This launch's program; nodes found whether or not the page is scrolled to them."""

    def find_in(self, root, role, name=None, pattern=None):
        # A control the row hides stays on the bus; only what it shows counts, scrolled to or not.
        return private_desktop.Accessibility.find(self, root, role, name, pattern, state=self.atspi.STATE_VISIBLE)

    def row(self, title):
        """The model row of that title in the settings page (the work rail names its row of the
        same download by the model too)."""
        page = self.find_in(self.application(), "panel", text("settings.pane.accessibleName"))
        return self.find_in(page, "panel", title)

    def press(self, node):
        """The keyboard's way: the button takes the focus and Return activates it, wherever
        the page is scrolled."""
        node.queryComponent().grabFocus()
        check(wait_for(lambda: node.getState().contains(self.atspi.STATE_FOCUSED), 10),
              "the %r button did not take the focus" % node.name)
        press_keys(self.desktop, "Return")


def launch(program, desktop):
    app = desktop.spawn([program], "vellumo-%d.out" % len(desktop.processes))
    a11y = Accessibility(desktop.env, app.pid)
    a11y.desktop = desktop
    check(wait_for(a11y.application, 60), "the program is not on the accessibility bus")
    window = wait_for(desktop.main_window, 60)
    check(window, "the main window did not open")
    # No window manager here: the keyboard goes where the test puts the input focus.
    subprocess.run(["xdotool", "windowfocus", "--sync", window[4]], env=desktop.env)
    return app, a11y


def open_settings(a11y, desktop):
    destination = wait_for(lambda: a11y.find_in(a11y.application(), "push button", "Settings"), 30)
    check(destination, "the sidebar has no Settings destination")
    a11y.click(destination, desktop.env)


def describe(a11y, root):
    """What a row shows on the bus, for a failure's message."""
    if root is None:
        return "nothing (no such row)"
    shown = []
    for node in a11y.walk(root):
        try:
            if node.getState().contains(a11y.atspi.STATE_VISIBLE) and node.name:
                shown.append("%s %r" % (node.getRoleName(), node.name))
        except Exception:
            continue
    return "; ".join(shown) or "nothing"


def scenario(program, work):
    body = os.urandom(MODEL_BYTES)
    server = ModelServer(body, pause=0.15)
    server.hold_at = MODEL_BYTES * 3 // 10
    manifest = os.path.join(work, "models.json")
    os.makedirs(work, exist_ok=True)
    entry = {"name": "test-speech.bin", "url": server.url("test-speech.bin"), "bytes": len(body),
             "sha256": hashlib.sha256(body).hexdigest()}
    # The speaker model is served too: a launch that started it would ask for it.
    speakers = {"name": "test-speakers.bin", "url": server.url("test-speakers.bin"), "bytes": len(body),
                "sha256": entry["sha256"]}
    with open(manifest, "w") as f:
        json.dump({"speech.whisper-cpp-f16": entry, "diarizer": speakers}, f)
    desktop = Desktop(os.path.join(work, "home"), {"VELLUMO_TEST_MODEL_SOURCE": manifest})
    config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
    os.makedirs(config)
    with open(os.path.join(config, "settings.json"), "w") as f:
        json.dump({"onboarding.seen": True, "automaticMeetingDetection": False,
                   "transcriptionEngine": "whisper-cpp-f16"}, f)
    record = os.path.join(desktop.env["XDG_CACHE_HOME"], "vellumo", "unfinished-model-downloads.json")
    try:
        app, a11y = launch(program, desktop)
        open_settings(a11y, desktop)
        speech = text("model.name.transcription")
        row = wait_for(lambda: a11y.row(speech), 30)
        check(row, "the Transcription pane shows no speech model row")
        download = wait_for(lambda: a11y.find_in(a11y.row(speech), "push button", text("modelFile.action.download")), 30)
        check(download, "the speech model row offers no download")
        check(not server.requests, "something was downloaded before the button was pressed: %s" % server.requests)
        a11y.press(download)

        check(wait_for(lambda: server.requests, 30),
              "Download asked for nothing; the row shows %s" % describe(a11y, a11y.row(speech)))
        pause = wait_for(lambda: a11y.find_in(a11y.row(speech), "push button", text("modelDownload.pause")), 30)
        check(pause, "the running download offers no pause; the row shows %s" % describe(a11y, a11y.row(speech)))
        check(wait_for(lambda: a11y.find_in(a11y.row(speech), "label", pattern=r".*/s · .*left"), 30),
              "no speed and time left under the running download")
        check(wait_for(lambda: server.sent > MODEL_BYTES * 0.1, 60), "the download did not get going")
        a11y.press(pause)
        resume = wait_for(lambda: a11y.find_in(a11y.row(speech), "push button", text("modelDownload.resume")), 30)
        check(resume, "the paused download offers no resume")
        check(a11y.find_in(a11y.row(speech), "label", pattern=text("modelDownload.paused").replace("%@", ".*")),
              "the paused row does not say what arrived")
        held = partial_bytes(desktop)
        check(held > 0, "the pause kept nothing on disk")
        server.hold_at = MODEL_BYTES * 7 // 10
        requests = len(server.requests)
        a11y.press(resume)
        check(wait_for(lambda: len(server.requests) > requests, 30), "Resume asked for nothing")
        resumed = server.requests[requests]
        check(resumed["range"] and int(re.search(r"\d+", resumed["range"]).group(0)) > 0,
              "Resume started over instead of continuing: %s" % resumed)

        check(wait_for(lambda: server.sent > MODEL_BYTES * 0.4, 60), "the resumed download did not get on")
        check(server.sent < MODEL_BYTES, "the download ended before it could be cut off")
        app.send_signal(signal.SIGKILL)
        app.wait(10)
        check(partial_bytes(desktop) > held, "nothing more was kept after the resume")
        with open(record) as f:
            recorded = json.load(f)
        check(recorded == ["speech.whisper-cpp-f16"], "the cut-off download is not recorded: %s" % recorded)
        # A download recorded earlier whose model the user's choices no longer need.
        with open(record, "w") as f:
            json.dump(["diarizer", "speech.whisper-cpp-f16"], f)

        server.hold_at = MODEL_BYTES
        requests = len(server.requests)
        app, a11y = launch(program, desktop)
        check(wait_for(lambda: len(server.requests) > requests, 30), "the next launch did not go on with the download")
        again = server.requests[requests]
        check(again["path"].endswith("test-speech.bin") and again["range"]
              and int(re.search(r"\d+", again["range"]).group(0)) > 0,
              "the next launch started over instead of continuing: %s" % again)
        done = os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "SpeechModels")
        check(wait_for(lambda: any(os.path.getsize(p) == len(body) for p in glob.glob(done + "/test-*/test-speech.bin")), 120),
              "the model never arrived whole")
        with open(glob.glob(done + "/test-*/test-speech.bin")[0], "rb") as f:
            check(hashlib.sha256(f.read()).hexdigest() == entry["sha256"], "the resumed file is not the served one")
        check(not any(r["path"].endswith("test-speakers.bin") for r in server.requests),
              "a recorded download the choices no longer need was started")
        check(wait_for(lambda: json.load(open(record)) == [], 20), "the record kept a finished or unneeded download")
        open_settings(a11y, desktop)
        check(wait_for(lambda: a11y.row(speech) and a11y.find_in(a11y.row(speech), "push button", text("modelDownload.pause")) is None
                       and a11y.find_in(a11y.row(speech), "push button", text("modelFile.action.download")) is None, 30),
              "the finished model still offers a download or a pause")
        check(app.poll() is None, "the program ended")
    finally:
        desktop.close()
        server.close()


if __name__ == "__main__":
    sys.exit(desktop_test(scenario, TOOLS, "model_downloads.py <vellumo program>"))
