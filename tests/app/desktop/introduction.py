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
import http.server
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import private_desktop  # noqa: E402
from private_desktop import SKIP, PrivateDesktop, check, text, wait_for, why_it_cannot_run  # noqa: E402,F401

TOOLS = ("Xvfb", "xdotool", "import", "dbus-daemon", "pulseaudio", "pactl")
MODEL_BYTES = 6 * 1024 * 1024
CHUNK = 64 * 1024
STEPS = ("pitch", "features", "ready", "aiModel", "permissions", "models")


class ModelServer:
    """A loopback HTTP server for one file: ranged requests honoured, an ETag, and a slow pace
    (a pause after every chunk) so a download can be watched and cut off half-way."""

    def __init__(self, body, pause):
        self.body = body
        self.pause = pause
        self.requests = []
        self.sent = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                start = 0
                ranged = self.headers.get("Range")
                server.requests.append({"path": self.path, "range": ranged, "if-range": self.headers.get("If-Range")})
                match = re.fullmatch(r"bytes=(\d+)-", ranged or "")
                if match and self.headers.get("If-Range") in (None, '"model-1"'):
                    start = int(match.group(1))
                if start:
                    self.send_response(206)
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(server.body) - 1, len(server.body)))
                else:
                    self.send_response(200)
                self.send_header("ETag", '"model-1"')
                self.send_header("Content-Length", str(len(server.body) - start))
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                try:
                    for offset in range(start, len(server.body), CHUNK):
                        self.wfile.write(server.body[offset:offset + CHUNK])
                        server.sent = offset + CHUNK
                        time.sleep(server.pause)
                except (BrokenPipeError, ConnectionResetError):
                    pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def Desktop(work, extra_env=None):
    """A private desktop with the accessibility bus and a sound server, and no key repeat."""
    desktop = PrivateDesktop(work, accessibility=True, sound="pulseaudio", key_repeat=False)
    desktop.env.pop("VELLUMO_COLOR_SCHEME", None)
    desktop.env.update(extra_env or {})
    return desktop


def press_keys(desktop, *keys):
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), env=desktop.env, check=True)


class Accessibility(private_desktop.Accessibility):
    """The program as the accessibility bus shows it: this launch's, by its process."""

    def __init__(self, env, pid):
        super().__init__(env)
        self.pid = pid

    def application(self):
        """This launch's program: a killed earlier one may still be listed for a while."""
        desktop = self.atspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(index)
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:
                continue
        return None

    def find(self, role, name=None, pattern=None, root=None, state=None):
        """The first node of that role (and name, or name pattern) under root (the program by
        default) in that state (showing by default)."""
        state = self.atspi.STATE_SHOWING if state is None else state
        for node in self.walk(self.application() if root is None else root):
            try:
                if node.getRoleName() != role:
                    continue
                if name is not None and node.name != name:
                    continue
                if pattern is not None and re.fullmatch(pattern, node.name or "", re.S) is None:
                    continue
                if not node.getState().contains(state):
                    continue
                return node
            except Exception:
                continue
        return None

    def focused(self):
        """The innermost focused node: a focus scope around it reports the focus as well."""
        found = None
        for node in self.walk(self.application()):
            try:
                if node.getState().contains(self.atspi.STATE_FOCUSED):
                    found = node
            except Exception:
                continue
        return found



class Walk:
    """One launch of the program, stepped through with the keyboard."""

    def __init__(self, program, desktop, shots=None, scheme="light"):
        self.desktop = desktop
        self.app = desktop.spawn([program], "vellumo.out")
        self.a11y = Accessibility(desktop.env, self.app.pid)
        self.shots = shots
        self.scheme = scheme
        check(wait_for(self.a11y.application, 60), "the program is not on the accessibility bus")
        window = wait_for(desktop.main_window, 60)
        check(window, "the main window did not open at the first launch")
        self.window = window[4]
        # No window manager here: the keyboard goes where the test puts the input focus.
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=desktop.env)

    def title(self, step):
        return text("onboarding.%s.title" % step)

    def on_step(self, step):
        return wait_for(lambda: self.a11y.find("dialog", self.title(step)), 30)

    def shoot(self, step):
        if self.shots:
            time.sleep(0.6)  # the step's fade and the progress bar's easing
            self.desktop.grab(self.window, os.path.join(self.shots, "introduction-%d-%s-%s.png" % (
                STEPS.index(step) + 1, step, self.scheme)))

    def tab_to(self, role, name, limit=30):
        """Tab until the control with that name has the keyboard focus."""
        seen = []
        for _ in range(limit):
            node = self.a11y.focused()
            try:
                seen.append((node.getRoleName(), node.name) if node is not None else None)
            except Exception:
                seen.append("gone")
            try:
                if node is not None and node.getRoleName() in role.split("|") and node.name == name:
                    return node
            except Exception:
                pass
            press_keys(self.desktop, "Tab")
            time.sleep(0.15)
        raise AssertionError("Tab never reached the %s %r; focus went %s" % (role, name, seen))

    def forward(self, step, label_key="onboarding.nav.next"):
        """The forward button has the focus on every screen: Return moves on."""
        button = wait_for(lambda: self.a11y.find("push button", text(label_key)), 20)
        check(button, "the %s screen has no %r button" % (step, text(label_key)))
        self.tab_to("push button", text(label_key))
        press_keys(self.desktop, "Return")

    def walk_to_models(self, speakers, summaries, back_and_forth=False):
        check(self.on_step("pitch"), "the introduction does not start at its first screen")
        self.shoot("pitch")
        self.forward("pitch")
        check(self.on_step("features"), "Return on the first screen did not show the features")
        self.shoot("features")
        if back_and_forth:
            press_keys(self.desktop, "Escape")
            check(self.on_step("pitch"), "Escape did not go back a screen")
            self.forward("pitch")
            check(self.on_step("features"), "forward again after going back")
        self.forward("features")
        check(self.on_step("ready"), "no opt-in screen")
        for name, wanted in ((text("settings.identifySpeakers.title"), speakers),
                             (text("settings.summaries.title"), summaries)):
            # Qt's bridge shows the switch as a button whose description says on or off.
            switch = self.tab_to("check box|push button|toggle button", name)
            before = switch.description
            if wanted is False:
                press_keys(self.desktop, "space")
                check(wait_for(lambda: switch.description != before, 10), "the %s switch did not flip" % name)
        self.shoot("ready")
        self.forward("ready")
        check(self.on_step("aiModel"), "no model-choice screen")
        self.shoot("aiModel")
        self.forward("aiModel")
        check(self.on_step("permissions"), "no permissions screen")
        check(self.a11y.find("push button", text("permission.action.requestAccess")),
              "the permission rows offer no request on a first launch")
        self.shoot("permissions")
        self.forward("permissions", "onboarding.nav.continue")
        check(self.on_step("models"), "no models screen")

    def row_texts(self):
        texts = []
        for node in self.a11y.walk(self.a11y.application()):
            try:
                if node.name:
                    texts.append(node.name)
            except Exception:
                continue
        return texts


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
    entry = {"name": "test-speech.bin", "url": server.url("test-speech.bin"), "bytes": len(body),
             "sha256": hashlib.sha256(body).hexdigest()}
    with open(manifest, "w") as f:
        json.dump({key: entry for key in ("speech.whisper-cpp-f16", "speech.whisper-cpp", "speech.parakeet-streaming")}, f)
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
    with open(manifest, "w") as f:
        json.dump({"speech.whisper-cpp-f16": {"name": "test-speech.bin", "url": server.url("test-speech.bin"),
                                              "bytes": len(body), "sha256": hashlib.sha256(body).hexdigest()}}, f)
    dark = Desktop(os.path.join(work, "dark"), {"VELLUMO_TEST_MODEL_SOURCE": manifest, "VELLUMO_COLOR_SCHEME": "dark"})
    try:
        walk = Walk(program, dark, shots, "dark")
        walk.walk_to_models(speakers=True, summaries=False)
        wait_for(lambda: walk.a11y.find("label", pattern=r".*/s · .*left"), 30)
        walk.shoot("models")
    finally:
        dark.close()
        server.close()


def main():
    missing = why_it_cannot_run(TOOLS)
    if missing:
        print("skipped: " + missing)
        return SKIP
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        work = os.environ.get("INTRODUCTION_WORK") or work
        shots = sys.argv[2] if len(sys.argv) > 2 else None
        if shots:
            os.makedirs(shots, exist_ok=True)
        if "--dark" in sys.argv:
            dark_shots(program, work, shots)
        else:
            scenario(program, work, shots)
            if shots:
                subprocess.run([sys.executable, os.path.abspath(__file__), program, shots, "--dark"], check=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
