#!/usr/bin/env python3
"""Records a meeting from the tray panel of the real program, driven through the
accessibility bus as a user with a screen reader would, on a desktop of its own: a private X
server with a tray host, a private session bus with the accessibility bus, and a private
PulseAudio server whose microphone plays about 20 s of synthetic speech.

  click the tray icon -> the panel opens under it
  -> press "Start recording" in the panel -> the elapsed time and the level waveform move
  -> switch the live transcript on -> the setting follows, and live lines are counted when
     the live transcriber has a model to run
  -> press "Stop" -> the meeting's folder holds both tracks and meta.json.

Usage: panel_recording.py <vellumo program> [screenshot folder]
Exits 77 (skipped) when a tool it needs is missing."""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TOOLS = ("Xvfb", "trayer", "xdotool", "xwininfo", "import", "compare", "dbus-daemon", "pulseaudio", "pactl",
         "paplay", "espeak-ng", "sox")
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
    """The processes of one private desktop, stopped in reverse order by process id."""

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
        self.pulse = "unix:" + os.path.join(self.run, "pulse", "native")
        self.start_x()
        self.start_bus()
        self.start_pulseaudio()
        self.start_tray_host()

    def spawn(self, argv, log):
        out = open(os.path.join(self.work, log), "w")
        process = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def start_x(self):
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

    def start_bus(self):
        address = "unix:path=" + os.path.join(self.run, "bus")
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address], "dbus.log")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        check(wait_for(lambda: os.path.exists(os.path.join(self.run, "bus")), 20), "the session bus did not start")
        # The accessibility bus the program and this script meet on.
        self.spawn([BUS_LAUNCHER, "--launch-immediately"], "at-spi.log")
        time.sleep(1)

    def pactl(self, *arguments):
        return subprocess.run(["pactl", "--server=" + self.pulse] + list(arguments), env=self.env,
                              capture_output=True, text=True)

    def start_pulseaudio(self):
        self.spawn(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--realtime=no",
                    "--high-priority=no", "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
                    "--load=module-native-protocol-unix auth-anonymous=1",
                    "--load=module-null-source source_name=silence rate=48000",
                    "--load=module-null-sink sink_name=speakers rate=48000",
                    "--load=module-loopback source=silence sink=speakers latency_msec=20 source_dont_move=true sink_dont_move=true",
                    "--load=module-null-sink sink_name=micfeed rate=48000",
                    "--load=module-loopback source=silence sink=micfeed latency_msec=20 source_dont_move=true sink_dont_move=true",
                    "--load=module-remap-source source_name=mic master=micfeed.monitor channels=1 "
                    "master_channel_map=front-left channel_map=mono"], "pulseaudio.log")
        check(wait_for(lambda: self.pactl("info").returncode == 0, 20), "pulseaudio did not answer")
        self.pactl("set-default-sink", "speakers")
        self.pactl("set-default-source", "mic")

    def start_tray_host(self):
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--width", "10"], "trayer.log")
        check(wait_for(lambda: '"panel"' in self.tree(), 20), "trayer did not show its panel")

    def tree(self):
        return subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True).stdout

    def docked_icon(self):
        """The X window id of the program's icon in the tray host's panel, or None."""
        lines = self.tree().splitlines()
        for i, line in enumerate(lines):
            if '"panel"' in line:
                indent = len(line) - len(line.lstrip())
                for child in lines[i + 1:]:
                    if len(child) - len(child.lstrip()) <= indent:
                        break
                    if '"Vellumo"' in child:
                        return child.split()[0]
        return None

    def panel_window(self):
        """The X window id of the visible tray panel (the program's 320-wide window), or None."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vellumo$"],
                               env=self.env, capture_output=True, text=True).stdout.split()
        for window in found:
            info = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True).stdout
            width = re.search(r"Width: (\d+)", info)
            if width and int(width.group(1)) == 320:
                return window
        return None

    def grab(self, window, path):
        subprocess.run(["import", "-window", window, path], env=self.env, check=True, capture_output=True)
        return path

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(10)


def differs(first, second, env):
    """Whether two grabs of the same window differ in any pixel."""
    result = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], env=env,
                            capture_output=True, text=True)
    try:
        return float(result.stderr.split()[0]) > 0
    except (ValueError, IndexError):
        return False


class Accessibility:
    """The program as the accessibility bus shows it."""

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

    def find(self, root, role, name=None, pattern=None):
        def matches(node):
            try:
                if node.getRoleName() != role:
                    return False
                if name is not None and node.name != name:
                    return False
                return pattern is None or re.fullmatch(pattern, node.name or "") is not None
            except Exception:
                return False
        for node in self.walk(root):
            if matches(node):
                return node
        return None

    def find_all(self, root, role, pattern):
        """Every node under root of that role whose name matches; a node that goes away while it
        is read (the view moved on) is passed over."""
        found = []
        for node in self.walk(root):
            try:
                if node.getRoleName() == role and re.fullmatch(pattern, node.name or "", re.S):
                    found.append(node)
            except Exception:
                continue
        return found

    def walk(self, root):
        """Every node under root, breadth first."""
        queue = [root] if root is not None else []
        while queue:
            node = queue.pop(0)
            yield node
            try:
                queue.extend(node.getChildAtIndex(index) for index in range(node.childCount))
            except Exception:
                continue

    def press(self, node):
        action = node.queryAction()
        if os.environ.get("PANEL_DEBUG"):
            print("actions of %s: %s" % (node.name, [action.getName(i) for i in range(action.nActions)]))
        for index in range(action.nActions):
            if action.getName(index) in ("press", "click", "toggle", "activate", "Press", "Toggle"):
                action.doAction(index)
                return
        action.doAction(0)

    def click(self, node, env):
        """A click in the middle of the node, where the accessibility bus says it is."""
        extents = node.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        if os.environ.get("PANEL_DEBUG"):
            print("click %s at %d,%d (%dx%d)" % (node.name, x, y, extents.width, extents.height))
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)

    def checked(self, node):
        return node.getState().contains(self.atspi.STATE_CHECKED)


def sessions(desktop):
    return sorted(glob.glob(os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "Sessions", "*")))


def app_log(desktop):
    try:
        with open(os.path.join(desktop.env["XDG_STATE_HOME"], "vellumo", "Logs", "vellumo.log")) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def settings(desktop):
    try:
        with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo", "settings.json")) as f:
            return json.load(f)
    except (FileNotFoundError, ValueError):
        return {}


def road(program, work, shots):
    desktop = Desktop(work)
    app = None
    speech = []
    try:
        config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
        os.makedirs(config)
        with open(os.path.join(config, "settings.json"), "w") as f:
            json.dump({"onboarding.seen": True, "automaticMeetingDetection": False, "liveTranscriptOn": False}, f)

        # About 20 s of speech for the microphone, and the far side on the speakers.
        voice = os.path.join(work, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en", "-s", "140", "-w", voice,
                        "Good morning everyone. Thank you for joining the weekly planning meeting. "
                        "First we look at the launch, then at the budget, and last at the hiring plan. "
                        "The launch moves to the second week of March, because the installer still needs "
                        "testing on older machines. The budget is on track. We hire two engineers and one "
                        "designer this quarter. Any questions before we close?"],
                       check=True, capture_output=True)
        length = float(subprocess.run(["soxi", "-D", voice], capture_output=True, text=True).stdout or 0)
        check(length >= 15, "the speech lasts %.1f s" % length)

        app = desktop.spawn([program], "vellumo.out")
        icon = wait_for(desktop.docked_icon, 60)
        check(icon, "the tray icon did not dock")
        check(app.poll() is None, "the program ended at start")
        a11y = Accessibility(desktop.env)
        check(wait_for(a11y.application, 30), "the program is not on the accessibility bus")

        # A click on the icon opens the panel under it.
        subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], env=desktop.env, check=True)
        panel = wait_for(desktop.panel_window, 20)
        check(panel, "the panel did not open on a click on the tray icon")
        record = wait_for(lambda: a11y.find(a11y.application(), "push button", text("menubar.recording.start")), 20)
        check(record, "no record button in the panel")

        env = dict(desktop.env, PULSE_SERVER=desktop.pulse)
        speech.append(subprocess.Popen(["paplay", "--device=micfeed", voice], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        speech.append(subprocess.Popen(["paplay", "--device=speakers", voice], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        started = time.monotonic()
        a11y.click(record, desktop.env)
        folder = wait_for(lambda: sessions(desktop), 30)
        check(folder, "pressing record in the panel started no recording")
        folder = folder[0]
        # Record is a command: the panel closed before it acted. Open it again to watch.
        check(wait_for(lambda: desktop.panel_window() is None, 10), "the panel stayed open after its record command")
        subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], env=desktop.env, check=True)
        check(wait_for(desktop.panel_window, 20), "the panel did not open again during the recording")

        if os.environ.get("PANEL_DEBUG"):
            for node in a11y.walk(a11y.application()):
                try:
                    print("a11y: %s %r" % (node.getRoleName(), node.name))
                except Exception:
                    pass
        # The elapsed time moves.
        clock = r".* \d{1,2}:\d{2}(:\d{2})?"
        first = wait_for(lambda: a11y.find(a11y.application(), "panel", pattern=clock), 20)
        check(first, "the panel shows no elapsed time")
        before = first.name
        check(wait_for(lambda: (a11y.find(a11y.application(), "panel", pattern=clock) or first).name != before, 10),
              "the elapsed time stood still at %s" % before)
        # The level waveform moves: two grabs of the panel a moment apart differ.
        panel = wait_for(desktop.panel_window, 10)
        check(panel, "the panel closed when the recording started")
        one = desktop.grab(panel, os.path.join(shots, "panel-recording-1.png"))
        time.sleep(0.7)
        two = desktop.grab(panel, os.path.join(shots, "panel-recording-2.png"))
        check(differs(one, two, desktop.env), "the panel's waveform did not move")

        # The live transcript switch: the setting follows, the switch shows it.
        switch = wait_for(lambda: a11y.find(a11y.application(), "push button", text("live.switch.title")), 10)
        check(switch, "no live transcript switch in the panel while recording")
        a11y.click(switch, desktop.env)
        check(wait_for(lambda: settings(desktop).get("liveTranscriptOn") is True, 10),
              "switching the live transcript on did not reach the setting")
        check(wait_for(lambda: a11y.checked(a11y.find(a11y.application(), "push button", text("live.switch.title"))), 10),
              "the live transcript switch does not show it is on")
        # Live lines: counted as they arrive while the speech plays (the live transcriber runs only
        # with a speech model installed; without one the status line says it waits for it).
        arrivals = []
        deadline = started + length + 3
        while time.monotonic() < deadline:
            # A line reads "speaker, time: text".
            count = len(a11y.find_all(a11y.application(), "label", r".+, \d{1,2}:\d{2}(:\d{2})?: .*"))
            if not arrivals or arrivals[-1][1] != count:
                arrivals.append((round(time.monotonic() - started, 1), count))
            time.sleep(0.5)
        print("live lines over time (s, count): %s" % arrivals)
        if arrivals and arrivals[-1][1] >= 3:
            # Lines come while the speech plays, not all at the end.
            check(len(arrivals) > 2, "the live lines came in one batch: %s" % arrivals)
        desktop.grab(panel, os.path.join(shots, "panel-recording-live.png"))

        stop = a11y.find(a11y.application(), "push button", text("recording.stop"))
        check(stop, "no stop button in the panel while recording")
        a11y.click(stop, desktop.env)

        def stopped():
            meta = os.path.join(folder, "meta.json")
            if not os.path.exists(meta):
                return None
            with open(meta) as f:
                data = json.load(f)
            return data if data.get("ended") else None
        meta = wait_for(stopped, 45)
        check(meta, "the recording did not stop; folder: %s" % os.listdir(folder))
        files = set(os.listdir(folder))
        for track in ("mic.opus", "system.opus", "meta.json"):
            check(track in files, "%s missing from %s" % (track, sorted(files)))
        check(meta.get("duration_seconds", 0) >= 5, "meeting of %s s" % meta.get("duration_seconds"))
        check(desktop.panel_window() is None, "the panel stayed open after its stop command")
        print("recorded %s s into %s" % (meta.get("duration_seconds"), sorted(files)))
    except AssertionError as failure:
        out = ""
        try:
            with open(os.path.join(work, "vellumo.out")) as f:
                out = f.read()[-4000:]
        except OSError:
            pass
        raise AssertionError("%s\n--- program output\n%s\n--- vellumo.log\n%s" % (failure, out, app_log(desktop)[-6000:]))
    finally:
        for process in speech:
            if process.poll() is None:
                process.kill()
                process.wait(10)
        if app is not None and app.poll() is None:
            app.terminate()
            try:
                app.wait(60)
            except subprocess.TimeoutExpired:
                app.kill()
        desktop.close()


def main():
    if not reexec_with_pyatspi():
        print("skipped: python3-pyatspi is not installed")
        return SKIP
    program = sys.argv[1]
    for tool in TOOLS:
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return SKIP
    if not os.path.exists(BUS_LAUNCHER):
        print("skipped: at-spi2-core is not installed")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        shots = sys.argv[2] if len(sys.argv) > 2 else work
        os.makedirs(shots, exist_ok=True)
        road(program, os.path.join(work, "road"), shots)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
