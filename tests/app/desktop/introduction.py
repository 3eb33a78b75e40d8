#!/usr/bin/env python3
"""The first-run introduction on a fresh home, driven through the accessibility bus with the
keyboard alone: it appears at the first launch, every screen is walked forward and back, a
speech model is fetched from a loopback HTTP server with its progress, speed and time left
shown, the program is killed half-way, and the next launch starts the introduction over and
continues the download where it stopped (a ranged request), until the model is on disk and
finishing the introduction remembers it. With a second argument, screenshots of every screen
in light and dark go there. Skips (77) when a tool is missing."""

import glob
import hashlib
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from first_run import SPEECH_KEYS, ModelServer, Walk, write_model_source  # noqa: E402
from private_desktop import PrivateDesktop, check, desktop_test, sound_server, sound_tools, text, wait_for  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "import", "dbus-daemon") + sound_tools()
MODEL_BYTES = 6 * 1024 * 1024


def Desktop(work, extra_env=None):
    """A private desktop with the accessibility bus and a sound server, and no key repeat."""
    desktop = PrivateDesktop(work, accessibility=True, sound=sound_server(), key_repeat=False)
    desktop.env.pop("VELLUMO_COLOR_SCHEME", None)
    desktop.env.update(extra_env or {})
    return desktop


def partial_bytes(desktop):
    total = 0
    for path in glob.glob(os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "SpeechModels", "test-*", "**"),
                          recursive=True):
        if os.path.isfile(path) and not path.endswith((".etag", ".sha256")):
            total = max(total, os.path.getsize(path))
    return total


def scenario(program, work, shots):
    body = os.urandom(MODEL_BYTES)
    server = ModelServer(body, pause=0.3)
    manifest = os.path.join(work, "models.json")
    os.makedirs(work, exist_ok=True)
    entry = write_model_source(manifest, server, "test-speech.bin", body, SPEECH_KEYS)
    desktop = Desktop(os.path.join(work, "home"), {"VELLUMO_TEST_MODEL_SOURCE": manifest})
    walk = None
    try:
        walk = Walk(program, desktop, shots)
        walk.walk_to_models(speakers=False, summaries=False, back_and_forth=True)
        # Speech and search only: the search model is not served here, so its row fails with a retry.
        check(wait_for(lambda: walk.a11y.find("push button", text("modelDownload.pause")), 30),
              "the speech download shows no pause button while it runs")
        pace = wait_for(lambda: walk.a11y.find("label", pattern=r".*/s · .*left"), 30)
        check(pace, "no speed and time left under the running download: %s" % walk.row_texts())
        walk.shoot("models")
        # The failure line itself is drawn text the row does not expose; its retry button is.
        check(wait_for(lambda: walk.a11y.find("push button", text("modelFile.action.download")), 30),
              "the search row, which nothing serves, offers no retry: %s" % walk.row_texts())
        check(wait_for(lambda: server.sent > MODEL_BYTES * 0.25, 60), "the download did not get a quarter through")
        check(server.sent < MODEL_BYTES, "the download ended before it could be cut off")
        # Killed half-way: no quit, no tidying.
        walk.app.send_signal(signal.SIGKILL)
        walk.app.wait(10)
        kept = partial_bytes(desktop)
        check(kept > 0, "nothing of the download was kept on disk")
        check("onboarding.seen" not in desktop.settings(), "an unfinished introduction was remembered")

        first_requests = len(server.requests)
        walk = Walk(program, desktop)
        walk.walk_to_models(speakers=False, summaries=False)
        check(wait_for(lambda: len(server.requests) > first_requests, 30), "the second launch asked for nothing")
        resumed = server.requests[first_requests]
        check(resumed["range"] and int(re.search(r"\d+", resumed["range"]).group(0)) > 0,
              "the second launch started over instead of continuing: %s" % resumed)
        done = os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "SpeechModels")
        check(wait_for(lambda: any(os.path.getsize(p) == len(body) for p in glob.glob(done + "/test-*/test-speech.bin")), 120),
              "the model never arrived whole")
        check(wait_for(lambda: walk.a11y.find("push button", text("modelDownload.pause")) is None, 30),
              "the finished download still offers a pause")
        walk.forward("models", "onboarding.nav.done")
        check(wait_for(lambda: desktop.settings().get("onboarding.seen") is True, 20),
              "finishing did not remember the introduction: %s" % desktop.settings())
        check(wait_for(lambda: walk.a11y.find("dialog", walk.title("models")) is None, 20),
              "the introduction stayed after it finished")
        settings = desktop.settings()
        check(settings.get("diarizeSpeakers") is False and settings.get("automaticSummary") is False,
              "the opt-ins were not written at the finish: %s" % settings)
        with open(glob.glob(done + "/test-*/test-speech.bin")[0], "rb") as f:
            check(hashlib.sha256(f.read()).hexdigest() == entry["sha256"], "the resumed file is not the served one")
    finally:
        desktop.close()
        server.close()



def dark_shots(program, work, shots):
    """Every screen in dark, for the screenshots; run in a process of its own, since the
    accessibility client stays bound to the first desktop's bus."""
    body = os.urandom(MODEL_BYTES)
    server = ModelServer(body, pause=0.3)
    manifest = os.path.join(work, "models.json")
    os.makedirs(work, exist_ok=True)
    write_model_source(manifest, server, "test-speech.bin", body, SPEECH_KEYS[:1])
    dark = Desktop(os.path.join(work, "dark"), {"VELLUMO_TEST_MODEL_SOURCE": manifest, "VELLUMO_COLOR_SCHEME": "dark"})
    try:
        walk = Walk(program, dark, shots, "dark")
        walk.walk_to_models(speakers=True, summaries=False)
        wait_for(lambda: walk.a11y.find("label", pattern=r".*/s · .*left"), 30)
        walk.shoot("models")
    finally:
        dark.close()
        server.close()


def road(program, work, shots=None, dark=None):
    if shots:
        os.makedirs(shots, exist_ok=True)
    if dark == "--dark":
        dark_shots(program, work, shots)
        return
    scenario(program, work, shots)
    if shots:
        subprocess.run([sys.executable, os.path.abspath(__file__), program, shots, "--dark"], check=True)


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS, "introduction.py <vellumo program> [screenshot folder [--dark]]", arguments=2))
