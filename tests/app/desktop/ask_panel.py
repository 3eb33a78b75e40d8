#!/usr/bin/env python3
"""The Ask panel of the real program on a private X server with an accessibility bus: Ctrl+0
opens it on the all-questions face, the five example questions are buttons named by their
questions, and pressing an example puts its question into the bar without asking it (no
session appears on disk).
Skips (77) when Xvfb, the accessibility bus or pyatspi is missing."""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
CATALOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "VellumoStrings", "catalog")


def reexec_with_pyatspi():
    """pyatspi is Debian's; the interpreter running this script may be another one."""
    try:
        import pyatspi  # noqa: F401
        return True
    except ImportError:
        if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        return False


def wait_for(predicate, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def text(key):
    """The English text of a catalogue key, as the program shows it."""
    for path in glob.glob(os.path.join(CATALOG, "*.json")):
        with open(path) as f:
            entries = json.load(f)
        if key in entries:
            return entries[key]["en"]
    raise KeyError(key)


class Desktop:
    """An X server, a session bus and the accessibility bus, stopped in reverse order by process id."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.run = os.path.join(work, "run")
        os.makedirs(self.run, mode=0o700)
        self.env = dict(os.environ)
        for name in ("PULSE_SERVER", "PIPEWIRE_REMOTE", "WAYLAND_DISPLAY", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env.update({
            "HOME": work,
            "XDG_RUNTIME_DIR": self.run,
            "XDG_DATA_HOME": os.path.join(work, "data"),
            "XDG_CONFIG_HOME": os.path.join(work, "config"),
            "XDG_STATE_HOME": os.path.join(work, "state"),
            "XDG_CACHE_HOME": os.path.join(work, "cache"),
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0",
        })
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten",
                                 "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number, "Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        address = "unix:path=" + os.path.join(self.run, "bus")
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address], "dbus.log")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        check(wait_for(lambda: os.path.exists(os.path.join(self.run, "bus")), 20), "the session bus did not start")
        self.spawn([BUS_LAUNCHER, "--launch-immediately"], "at-spi.log")
        time.sleep(1)

    def spawn(self, argv, log):
        out = open(os.path.join(self.work, log), "w")
        process = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(10)


class Accessibility:
    def __init__(self, env):
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[name] = env[name]
        import pyatspi
        self.atspi = pyatspi

    def application(self):
        desktop = self.atspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name and "vellumo" in app.name.lower():
                return app
        return None

    def walk(self, root):
        queue = [root] if root is not None else []
        while queue:
            node = queue.pop(0)
            yield node
            try:
                queue.extend(node.getChildAtIndex(index) for index in range(node.childCount))
            except Exception:
                continue

    def find(self, role, name):
        for node in self.walk(self.application()):
            try:
                if node.getRoleName() == role and node.name == name and node.getState().contains(self.atspi.STATE_SHOWING):
                    return node
            except Exception:
                continue
        return None

    def press(self, node):
        action = node.queryAction()
        for index in range(action.nActions):
            if action.getName(index) in ("press", "click", "activate", "Press"):
                action.doAction(index)
                return
        action.doAction(0)


def road(program, work):
    desktop = Desktop(work)
    try:
        app = desktop.spawn([program], "vellumo.log")
        a11y = Accessibility(desktop.env)
        check(wait_for(a11y.application, 40), "the program is not on the accessibility bus")
        window = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Vellumo"],
                                                 env=desktop.env, capture_output=True, text=True).stdout.split(), 40)
        check(window, "the main window did not show")
        time.sleep(1)
        subprocess.run(["xdotool", "key", "--window", window[0], "ctrl+0"], env=desktop.env, check=True)

        examples = ["ask.example.meetings.question", "ask.example.digest.question", "ask.example.quotes.question",
                    "ask.example.actions.question", "ask.example.stats.question"]
        first = wait_for(lambda: a11y.find("push button", text(examples[0])), 30)
        check(first, "the all-questions face shows no example questions")
        for key in examples[1:]:
            check(a11y.find("push button", text(key)), "the example %r is not a button" % text(key))
        # An example goes into the bar; nothing is asked.
        a11y.press(a11y.find("push button", text(examples[2])))
        def bar_text():
            for node in a11y.walk(a11y.application()):
                try:
                    if node.getRoleName() == "text":
                        value = node.queryText().getText(0, -1)
                        if value:
                            return value
                except Exception:
                    continue
            return None
        check(wait_for(lambda: bar_text() == text(examples[2]), 20), "the example did not go into the bar: %r" % bar_text())
        sessions = glob.glob(os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "AskSessions", "*.json"))
        check(not sessions, "picking an example asked it: %s" % sessions)
        app.terminate()
        app.wait(30)
        print("ask panel: the examples and the bar work on the accessibility bus")
        return 0
    finally:
        desktop.close()


def main():
    if len(sys.argv) != 2:
        print("usage: ask_panel.py <vellumo binary>")
        return 2
    for tool in ("Xvfb", "dbus-daemon", "xdotool"):
        if shutil.which(tool) is None:
            print("skipped: %s is missing" % tool)
            return SKIP
    if not os.path.exists(BUS_LAUNCHER) or not reexec_with_pyatspi():
        print("skipped: the accessibility bus or pyatspi is missing")
        return SKIP
    work = tempfile.mkdtemp(prefix="vellumo-ask-desktop-")
    try:
        return road(os.path.abspath(sys.argv[1]), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
