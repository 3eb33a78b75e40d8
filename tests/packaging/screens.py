"""Every screen of the program, visited as a user visits them on a private desktop (with the
accessibility bus and a tray host), each found loaded by what it shows, optionally
photographed. Shared by the test of the installed package and scripts/screenshots.py.

    tour = Tour(desktop, launch, shots)
    tour.introduction()      # a fresh home: the first run's introduction
    tour.archive()           # a home with a meeting: meetings, the meeting, Ask, People, Groups,
                             # Settings (switching "Open at login" on) and the tray panel

`launch(arguments)` starts the program on the desktop and returns its process."""

import json
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_desktop import Accessibility, check, text, wait_for  # noqa: E402

MEETING_TITLE = "Budget review"
# What Qt and the QML engine say when a screen does not load or misbehaves: a component that
# cannot be made, a module that is missing, a script error at a QML file's line.
QML_PROBLEM = re.compile(r"module \"[^\"]+\" is not installed|is not a type|QQmlApplicationEngine failed|"
                         r"QQmlComponent|(qrc|file):/\S+\.qml:\d+|ReferenceError|TypeError|Cannot assign|"
                         r"Unable to assign|Binding loop|plugin cannot be loaded|Could not load the Qt platform plugin")


def qml_problems(text_):
    return [line for line in text_.splitlines() if QML_PROBLEM.search(line)]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(data if isinstance(data, str) else json.dumps(data, indent=1))


def seed_archive(env, now=None):
    """Settings past the introduction, and one transcribed and summarised meeting."""
    write(os.path.join(env["XDG_CONFIG_HOME"], "vellumo", "settings.json"),
          {"onboarding.seen": True, "automaticMeetingDetection": False, "liveTranscriptOn": False})
    if now is None:
        # This morning at ten, or yesterday's when it is not past eleven yet.
        today = time.localtime()
        now = time.mktime(today[:3] + (10, 0, 0) + today[6:])
        if today.tm_hour < 11:
            now -= 24 * 3600
    started = time.localtime(now)
    name = time.strftime("%Y-%m-%d_%H-%M-%S", started)
    folder = os.path.join(env["XDG_DATA_HOME"], "vellumo", "Sessions", name)
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.mktime(started)))
    ended = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.mktime(started) + 1500))
    write(os.path.join(folder, "meta.json"), {"id": name, "started": created, "ended": ended, "duration_seconds": 1500,
                                              "files": {}, "start_offset_ms": {}})
    lines = [
        ("me", "Good morning, shall we start with the budget?"),
        ("them", "The third quarter came in under plan, mostly because two roles stayed open."),
        ("me", "Then the open roles move to October, and we keep the travel line as it is."),
        ("them", "Agreed. I will send the revised plan to finance by Friday."),
        ("me", "And the tooling renewal waits for the new quote."),
    ]
    write(os.path.join(folder, "transcript.json"), {
        "engine": "whisper", "model": "base", "created_at": created,
        "segments": [{"speaker": speaker, "start_ms": i * 6000, "end_ms": i * 6000 + 5500, "text": line}
                     for i, (speaker, line) in enumerate(lines)]})
    write(os.path.join(folder, "meeting.json"), {"title": MEETING_TITLE})
    write(os.path.join(folder, "summary.json"), {
        "model": "qwen", "task": "summary", "base_model": "qwen", "source": "original", "source_segments": len(lines),
        "created_at": created, "summary": "Hiring slipped, so the open roles move to October; travel stays as planned.",
        "decisions": ["Move the open roles into October", "Keep the travel budget unchanged"],
        "topics": ["Budget", "Hiring"],
        "actions": [{"text": "Send the revised plan to finance", "owner": "Dana"},
                    {"text": "Get a new quote for the tooling renewal", "owner": "Sam"}],
        "questions": []})
    return folder


class Tour:
    def __init__(self, desktop, launch, shots=None):
        self.desktop = desktop
        self.launch = launch
        self.shots = shots
        self.seen = []
        self.app = None
        self.a11y = None
        # An empty model source: the meeting's waiting work finds no model to fetch, and nothing
        # is downloaded from the model hub while the screens are visited.
        source = os.path.join(desktop.work, "no-models.json")
        write(source, {})
        desktop.env["VELLUMO_TEST_MODEL_SOURCE"] = source

    def step(self, what):
        self.seen.append(what)
        if os.environ.get("VELLUMO_DESKTOP_DEBUG"):
            print("screen: %s" % what, flush=True)

    def start(self, *arguments):
        self.app = self.launch(list(arguments))
        self.a11y = self.a11y or Accessibility(self.desktop.env)
        check(wait_for(self.a11y.application, 60), "the program is not on the accessibility bus")
        window = wait_for(self.desktop.main_window, 60)
        check(window, "a start by the user showed no window")
        self.window = window[4]
        return self.app

    def stop(self):
        if self.app is not None and self.app.poll() is None:
            self.app.send_signal(signal.SIGTERM)
            check(self.app.wait(90) == 0, "SIGTERM did not end the program cleanly")
        self.app = None
        wait_for(lambda: self.a11y.application() is None, 20)

    def shown(self, role, name=None, pattern=None, timeout=30):
        return wait_for(lambda: self.a11y.find(self.a11y.application(), role, name, pattern, shown=True), timeout, 0.3)

    def shoot(self, name, window=None):
        if not self.shots:
            return
        time.sleep(1.0)  # transitions and loading placeholders settle
        self.desktop.grab(window or self.window, os.path.join(self.shots, name + ".png"))

    def loaded(self, screen, role, name=None, pattern=None):
        node = self.shown(role, name, pattern)
        if node is None and os.environ.get("VELLUMO_DESKTOP_DEBUG"):
            for shown in self.a11y.shown_walk(self.a11y.application()):
                try:
                    print("  %s %r" % (shown.getRoleName(), shown.name))
                except Exception:
                    pass
        check(node, "the %s screen did not load: no %s %r" % (screen, role, name or pattern))
        check(self.app.poll() is None, "the program ended on the %s screen" % screen)
        self.step(screen)
        return node

    def switch(self, name):
        """A settings switch: a check box named by its row."""
        return self.a11y.find(self.a11y.application(), "check box", name)

    def sidebar(self, screen, title):
        button = self.shown("push button", pattern=re.escape(title) + r"( \d+)?")
        check(button, "no %s in the sidebar" % title)
        self.a11y.click(button, self.desktop.env)

    def introduction(self):
        self.start()
        self.loaded("introduction", "dialog", text("onboarding.pitch.title"))
        self.shoot("introduction")
        self.stop()

    def archive(self):
        seed_archive(self.desktop.env)
        self.start()
        row = self.loaded("meetings", "list item", MEETING_TITLE)
        self.shoot("meetings")

        self.a11y.click(row, self.desktop.env)
        self.loaded("meeting", "heading", text("summary.section.decisions"))
        self.shoot("meeting")

        subprocess.run(["xdotool", "key", "--window", self.window, "ctrl+0"], env=self.desktop.env, check=True)
        self.loaded("Ask", "push button", text("ask.example.meetings.question"))
        self.shoot("ask")
        subprocess.run(["xdotool", "key", "--window", self.window, "Escape"], env=self.desktop.env, check=True)

        self.sidebar("People", text("people.title"))
        self.loaded("People", "heading", text("people.title"))

        self.sidebar("Groups", text("navigation.groups"))
        self.loaded("Groups", "heading", text("navigation.groups"))

        self.sidebar("Settings", text("navigation.settings"))
        login = wait_for(lambda: self.switch(text("settings.launchAtLogin.title")), 30, 0.3)
        check(login, "the Settings screen did not load: no %r switch" % text("settings.launchAtLogin.title"))
        check(self.app.poll() is None, "the program ended on the Settings screen")
        self.step("Settings")
        self.shoot("settings")
        # Open at login: the program writes its login entry.
        self.a11y.press(login)
        entry = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "autostart", "com.tessaloom.vellumo.desktop")
        check(wait_for(lambda: os.path.exists(entry), 20), "switching Open at login on wrote no login entry")

        icon = wait_for(self.desktop.docked_icon, 30)
        check(icon, "the tray icon did not dock")
        subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], env=self.desktop.env,
                       check=True)
        panel = wait_for(lambda: next((w[4] for w in self.desktop.windows() if w[0] == 320), None), 20)
        check(panel, "the tray panel did not open on a click on the tray icon")
        self.loaded("tray panel", "push button", text("menubar.recording.start"))
        self.shoot("panel", panel)
        subprocess.run(["xdotool", "key", "Escape"], env=self.desktop.env)
        self.stop()
        return entry
