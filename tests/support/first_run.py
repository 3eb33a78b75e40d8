"""The first-run introduction walked with the keyboard through the accessibility bus, and the
loopback server its model downloads come from (the program reads the served files' addresses,
sizes and digests from the file named by VELLUMO_TEST_MODEL_SOURCE).

    server = ModelServer(body, pause=0.0)
    manifest = write_model_source(path, server, "test-speech.bin", body, SPEECH_KEYS)
    walk = Walk(program, desktop)          # desktop.env carries VELLUMO_TEST_MODEL_SOURCE
    walk.walk_to_models(speakers=False, summaries=False)
"""

import glob
import hashlib
import http.server
import json
import os
import re
import subprocess
import threading
import time

from desktop_home import fixtures_folder
from private_desktop import LaunchAccessibility, check, text, wait_for

CHUNK = 64 * 1024
STEPS = ("pitch", "features", "ready", "aiModel", "permissions", "models")
# The speech model keys the introduction fetches, whichever engine the machine gets.
SPEECH_KEYS = ("speech.whisper-cpp-f16", "speech.whisper-cpp", "speech.parakeet-streaming")


class ModelServer:
    """A loopback HTTP server for one file: ranged requests honoured, an ETag, and a slow pace
    (a pause after every chunk) so a download can be watched and cut off half-way."""

    def __init__(self, body, pause):
        self.body = body
        self.pause = pause
        self.requests = []
        self.sent = 0
        # No byte at or past this offset leaves until the test moves it on: a slow test
        # cannot miss a running download's controls, nor see it end before it is cut off.
        self.hold_at = len(body)
        self.closed = False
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
                        while offset >= server.hold_at and not server.closed:
                            time.sleep(0.05)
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
        self.closed = True
        self.httpd.shutdown()
        self.httpd.server_close()


def write_model_source(path, server, name, body, keys):
    """The model source file naming one served file for each of `keys`; returns its entry."""
    entry = {"name": name, "url": server.url(name), "bytes": len(body), "sha256": hashlib.sha256(body).hexdigest()}
    with open(path, "w") as f:
        json.dump({key: entry for key in keys}, f)
    return entry


HERE = os.path.dirname(os.path.abspath(__file__))
# The random-weight whisper model of the inference tests, and the real voice-activity weights.
WHISPER_MODEL = os.path.join(HERE, "..", "data", "inference", "tiny-a.bin")
VOICE_ACTIVITY_NAME = "ggml-silero-v5.1.2.bin"
TEST_MODEL_NAME = "whisper-tiny-test"


class TestSpeechModel:
    """The random-weight whisper model and its voice-activity file served from loopback servers
    under every speech key, so the program fetches and transcribes with it as with the published
    one (its words are noise). `env` holds what the program needs to find the source."""

    def __init__(self, work):
        voice_path = os.path.join(fixtures_folder(), "whisper", "for-tests-silero-v6.2.0-ggml.bin")
        check(os.path.isfile(voice_path), "the voice-activity fixture is missing: %s (set VELLUMO_FIXTURES)" % voice_path)
        with open(WHISPER_MODEL, "rb") as f:
            self.body = f.read()
        with open(voice_path, "rb") as f:
            self.voice_body = f.read()
        self.models = ModelServer(self.body, pause=0.0)
        self.voice = ModelServer(self.voice_body, pause=0.0)
        self.manifest = os.path.join(work, "models.json")
        entry = write_model_source(self.manifest, self.models, "tiny-a.bin", self.body, SPEECH_KEYS)
        entry.update({"engine": "whisper", "model": TEST_MODEL_NAME,
                      "voice_activity": {"url": self.voice.url(VOICE_ACTIVITY_NAME), "bytes": len(self.voice_body),
                                         "sha256": hashlib.sha256(self.voice_body).hexdigest()}})
        with open(self.manifest, "w") as f:
            json.dump({key: entry for key in SPEECH_KEYS}, f)
        self.env = {"VELLUMO_TEST_MODEL_SOURCE": self.manifest}

    def arrived(self, models_folder):
        """The program's model folders that hold both files whole."""
        return [folder for folder in glob.glob(models_folder + "/test-*")
                if os.path.isfile(os.path.join(folder, "tiny-a.bin"))
                and os.path.getsize(os.path.join(folder, "tiny-a.bin")) == len(self.body)
                and os.path.isfile(os.path.join(folder, VOICE_ACTIVITY_NAME))
                and os.path.getsize(os.path.join(folder, VOICE_ACTIVITY_NAME)) == len(self.voice_body)]

    def close(self):
        self.models.close()
        self.voice.close()


def press_keys(desktop, *keys):
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), env=desktop.env, check=True)


class Walk:
    """One launch of the program, stepped through with the keyboard."""

    def __init__(self, program, desktop, shots=None, scheme="light"):
        self.desktop = desktop
        self.app = desktop.spawn([program], "vellumo.out")
        self.a11y = LaunchAccessibility(desktop.env, self.app.pid)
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
            # A switch is a check box whose checked state is its value.
            switch = self.tab_to("check box", name)
            checked = self.a11y.atspi.STATE_CHECKED
            check(switch.getState().contains(checked), "the %s switch is not reported on at first" % name)
            if wanted is False:
                press_keys(self.desktop, "space")
                check(wait_for(lambda: not switch.getState().contains(checked), 10),
                      "the %s switch did not report itself off after Space" % name)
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
