"""A desktop of a test's own for the real program: a private X server on a display number of
its own (so no other program's key events reach it), and on request a private session bus with
the accessibility bus and a notification daemon, a private sound server (PulseAudio, or PipeWire
with WirePlumber and its pulse server) with a speaker sink and a microphone fed from a sink of
its own, and a tray host. Everything is started here and stopped by process id, in reverse
order; the home and XDG folders are the test's work folder.

    desktop = PrivateDesktop(work, bus=True, accessibility=True, sound="pulseaudio", tray=True)
    try:
        app = desktop.launch(program)
        ...
    finally:
        desktop.close()
"""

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
# How long a call over the accessibility bus (a press) may take before it counts as failed.
PRESS_TIMEOUT_MS = 20000
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
CATALOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "VellumoStrings", "catalog")


def sound_server():
    """The sound server a test starts: VELLUMO_SOUND_SERVER, "pulseaudio" (the default) or "pipewire"."""
    return "pipewire" if os.environ.get("VELLUMO_SOUND_SERVER") == "pipewire" else "pulseaudio"


def sound_tools():
    """The programs that server's private instance needs, with its client."""
    if sound_server() == "pipewire":
        return ("pipewire", "wireplumber", "pipewire-pulse", "pactl")
    return ("pulseaudio", "pactl")


def wait_for(predicate, timeout=60.0, step=0.1):
    """The predicate's first true value within `timeout` seconds, else its last value."""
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


def debian_python_with(module):
    """An interpreter that has `module` (Debian's python3 packages), or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([python, "-c", "import " + module], capture_output=True).returncode == 0:
            return python
    return None


def reexec_with(module):
    """Runs this script again under Debian's python3 when the running interpreter lacks
    `module` (pyatspi, dbusmock). False when no interpreter has it."""
    try:
        __import__(module)
        return True
    except ImportError:
        python = debian_python_with(module)
        if python and os.path.realpath(python) != os.path.realpath(sys.executable):
            os.execv(python, [python] + sys.argv)
        return False


def why_it_cannot_run(tools, accessibility=True):
    """Why a desktop test cannot run here (a tool or the accessibility stack is missing), or None.
    Runs the script again under Debian's python3 when only that one has pyatspi."""
    if accessibility and not reexec_with("pyatspi"):
        return "python3-pyatspi is not installed"
    for tool in tools:
        if shutil.which(tool) is None:
            return "%s is not installed" % tool
    if accessibility and not os.path.exists(BUS_LAUNCHER):
        return "at-spi2-core is not installed"
    return None


def cannot_run(tools, needs=(), refusals=(), accessibility=True):
    """Why a desktop test cannot run here, or None: a tool or the accessibility stack is missing
    (see why_it_cannot_run), a file it `needs` (a fixture) is missing, or one of the `refusals`
    (each a call giving a reason, or None) gives one."""
    reason = why_it_cannot_run(tools, accessibility)
    if reason:
        return reason
    for path in needs:
        if not os.path.exists(path):
            return "the fixture %s is missing" % path
    for refusal in refusals:
        reason = refusal()
        if reason:
            return reason
    return None


def desktop_test(road, tools, usage, needs=(), refusals=(), arguments=0, folder=None, done="ok",
                 accessibility=True):
    """The main of a desktop test: `road(program, work, *rest)` with the command line's program and
    up to `arguments` more of it, on a work folder of its own (`folder` below a temporary one when
    given). It is skipped (77) when the test cannot run here (see cannot_run), and refused (2) on a
    wrong command line. VELLUMO_KEEP_WORK=1 keeps the work folder for a look afterwards."""
    if not 2 <= len(sys.argv) <= 2 + arguments:
        print("usage: " + usage)
        return 2
    reason = cannot_run(tools, needs, refusals, accessibility)
    if reason:
        print("skipped: " + reason)
        return SKIP
    top = tempfile.mkdtemp(prefix="vellumo-desktop-")
    try:
        work = os.path.join(top, folder) if folder else top
        os.makedirs(work, exist_ok=True)
        road(os.path.abspath(sys.argv[1]), work, *sys.argv[2:])
    finally:
        if os.environ.get("VELLUMO_KEEP_WORK"):
            print("work folder kept: %s" % top)
        else:
            shutil.rmtree(top, ignore_errors=True)
    print(done)
    return 0


class PrivateDesktop:
    """The processes of one private desktop."""

    def __init__(self, work, bus=False, accessibility=False, notifications=False, keyring=False, sound=None,
                 tray=False, key_repeat=True):
        self.work = work
        self.processes = []
        self.launched = []
        self.outputs = []
        self.trayer = None
        self.run = os.path.join(work, "run")
        os.makedirs(self.run, mode=0o700, exist_ok=True)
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
        })
        # Without a bus of its own the program must not reach the caller's: no portal, no
        # notifications, the theme's defaults at once.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        self.pulse = "unix:" + os.path.join(self.run, "pulse", "native")
        try:
            self.start_x(key_repeat)
            if bus or accessibility or notifications or keyring:
                self.start_bus()
            if accessibility:
                self.start_accessibility()
            if notifications:
                self.start_notifications()
            if keyring:
                self.start_keyring()
            if sound == "pipewire":
                self.start_pipewire()
            elif sound:
                self.start_pulseaudio()
            if tray:
                self.start_tray_host()
        except BaseException:
            self.close()
            raise

    # Processes.
    def spawn(self, argv, log, **kwargs):
        out = open(os.path.join(self.work, log), "w")
        process = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(process)
        return process

    def launch(self, program, *arguments, through=(), output=None):
        """Starts the program (inside the `through` command line when given); its output goes to
        `output`, by default app-<n>.log, in the work folder."""
        output = output or "app-%d.log" % len(self.launched)
        process = self.spawn(list(through) + [program] + list(arguments), output)
        self.launched.append(process)
        self.outputs.append(output)
        return process

    def play(self, sound, device):
        """Plays a sound file into a sink of the sound server ("speakers", or "micfeed" for the
        microphone); it is stopped with the desktop."""
        process = subprocess.Popen(["paplay", "--device=" + device, sound], env=dict(self.env, PULSE_SERVER=self.pulse),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def program_output(self):
        """What each launch of the program wrote: the app-<n>.log files in the work folder, then
        the launches' outputs named otherwise."""
        names = sorted(name for name in os.listdir(self.work) if name.startswith("app-") and name.endswith(".log"))
        texts = []
        for name in names + [name for name in self.outputs if name not in names]:
            with open(os.path.join(self.work, name)) as f:
                texts.append("--- %s\n%s" % (name, f.read()))
        return "\n".join(texts)

    def app_log(self):
        path = os.path.join(self.env["XDG_STATE_HOME"], "vellumo", "Logs", "vellumo.log")
        try:
            with open(path) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def settings(self):
        """The program's "settings.json", or {} when there is none yet."""
        try:
            with open(os.path.join(self.env["XDG_CONFIG_HOME"], "vellumo", "settings.json")) as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return {}

    def sessions(self):
        return sorted(glob.glob(os.path.join(self.env["XDG_DATA_HOME"], "vellumo", "Sessions", "*")))

    def __enter__(self):
        return self

    def __exit__(self, kind, failure, trace):
        """A failed check comes with the tail of what the program wrote and of its log; each
        launch is asked to end (killed when it does not in time), then the desktop's processes."""
        reported = with_logs(failure, self) if isinstance(failure, AssertionError) else None
        for process in reversed(self.launched):
            end(process, 30)
        self.close()
        if reported is not None:
            raise reported from failure
        return False

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(10)

    # The X server.
    def start_x(self, key_repeat=True):
        read_fd, write_fd = os.pipe()
        # Without -noreset the server resets whenever its last client leaves (each of our
        # xwininfo/xdotool probes), and a program connecting during the reset is refused.
        argv = ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"]
        if not key_repeat:
            # A loaded machine can stretch xdotool's press-to-release past the default 660 ms,
            # and a repeated key then acts twice.
            argv += ["-ardelay", "60000"]
        xvfb = subprocess.Popen(argv, pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number, "Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def tree(self):
        return subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True).stdout

    def windows(self, name="^Vellumo$"):
        """(width, height, x, y, id) of each visible window whose name matches."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               env=self.env, capture_output=True, text=True).stdout.split()
        result = []
        for window in found:
            info = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True).stdout
            numbers = [re.search(pattern, info) for pattern in
                       (r"Width: (\d+)", r"Height: (\d+)", r"Absolute upper-left X:\s+(-?\d+)",
                        r"Absolute upper-left Y:\s+(-?\d+)")]
            if all(numbers):
                result.append(tuple(int(n.group(1)) for n in numbers) + (window,))
        return result

    def main_window(self):
        """(width, height, x, y, id) of the visible main window, or None."""
        return next((w for w in self.windows() if w[0] > 400), None)

    def grab(self, window, path):
        subprocess.run(["import", "-window", window, path], env=self.env, check=True, capture_output=True)
        return path

    def grab_main(self, path):
        """A picture of the main window, when it shows."""
        window = self.main_window()
        if window:
            self.grab(window[4], path)

    def window_pixels(self, window):
        """(width, height, rows of (r, g, b)) of a window as the X server shows it."""
        path = self.grab(window, os.path.join(self.work, "window-%s.png" % window))
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
        width, height = (int(v) for v in size.stdout.split())
        data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        rows = [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]
        return width, height, rows

    # The tray host.
    def start_tray_host(self):
        self.trayer = self.spawn(["trayer", "--edge", "top", "--align", "right", "--width", "10"], "trayer.log")
        check(wait_for(lambda: '"panel"' in self.tree(), 20), "trayer did not show its panel")

    def stop_tray_host(self):
        if self.trayer and self.trayer.poll() is None:
            self.trayer.terminate()
            self.trayer.wait(10)
        self.trayer = None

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

    # The session bus, the accessibility bus and notifications.
    def start_bus(self):
        address = "unix:path=" + os.path.join(self.run, "bus")
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address], "dbus.log")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        check(wait_for(lambda: os.path.exists(os.path.join(self.run, "bus")), 20), "the session bus did not start")

    def start_accessibility(self):
        """The accessibility bus the program and the test meet on."""
        self.env.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1", "NO_AT_BRIDGE": "0"})
        self.spawn([BUS_LAUNCHER, "--launch-immediately"], "at-spi.log")
        time.sleep(1)

    def bus_has(self, name):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                 "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                                env=self.env, capture_output=True, text=True)
        return "boolean true" in result.stdout

    def start_notifications(self):
        python = debian_python_with("dbusmock")
        check(python, "python3-dbusmock is not installed")
        self.spawn([python, "-m", "dbusmock", "--template", "notification_daemon"], "notifications.log")
        check(wait_for(lambda: self.bus_has("org.freedesktop.Notifications"), 20), "no notification daemon")

    def start_keyring(self):
        """An unlocked gnome-keyring holding the Secret Service on the private bus."""
        keyring = self.spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                             "keyring.log", stdin=subprocess.PIPE)
        keyring.stdin.write(b"test-keyring-password")
        keyring.stdin.close()
        check(wait_for(lambda: self.bus_has("org.freedesktop.secrets"), 20), "the keyring did not take the Secret Service name")

    def notify_calls(self):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
                                 "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock.GetMethodCalls",
                                 "string:Notify"], env=self.env, capture_output=True, text=True)
        return result.stdout

    # The sound server: "speakers" is the default output, "mic" the default input, fed by
    # whatever plays into the "micfeed" sink.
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

    def start_pipewire(self):
        self.spawn(["pipewire"], "pipewire.log")
        # WirePlumber and the pulse server give up at once when PipeWire's socket is not there yet.
        check(wait_for(lambda: os.path.exists(os.path.join(self.run, "pipewire-0")), 20, 0.01), "pipewire did not start")
        self.spawn(["wireplumber"], "wireplumber.log")
        self.spawn(["pipewire-pulse"], "pipewire-pulse.log")
        check(wait_for(lambda: self.pactl("info").returncode == 0, 20), "pipewire-pulse did not answer")
        self.pactl("load-module", "module-null-sink", "sink_name=speakers rate=48000")
        self.pactl("load-module", "module-null-sink", "sink_name=micfeed rate=48000")
        self.pactl("load-module", "module-remap-source",
                   "source_name=mic master=micfeed.monitor channels=1 master_channel_map=front-left channel_map=mono")

        def defaults_taken():
            return (self.pactl("set-default-sink", "speakers").returncode == 0 and
                    self.pactl("set-default-source", "mic").returncode == 0 and
                    self.pactl("get-default-source").stdout == "mic\n")
        check(wait_for(defaults_taken, 20), "WirePlumber did not take the default devices")


class Road:
    """A test's road through the program as steps of one object: the desktop (its environment
    with the zone and language the test's archive is written in), the program once launched, and
    lookups of what the screen shows through `a11y`, the reader the road makes."""

    def __init__(self, program, work, output="vellumo.out", **desktop_options):
        self.program = program
        self.work = work
        self.desktop = PrivateDesktop(work, **desktop_options)
        self.env = dict(self.desktop.env, TZ="UTC", LANG="en_US.UTF-8")
        self.desktop.env = self.env
        self.app = None
        self.a11y = None
        self.output = output
        self.started = time.monotonic()

    @classmethod
    def travel(cls, program, work, *rest):
        """Makes the road, goes its steps and ends the program and the desktop; a failure comes
        with the logs (a road function for desktop_test)."""
        road = cls(program, work, *rest)
        try:
            road.road()
        except AssertionError as failure:
            raise with_logs(failure, road.desktop, road.output)
        finally:
            road.close()

    def steps(self, *steps):
        """Each step in turn, with when it was done."""
        for step in steps:
            step()
            print("%6.1f s  %s" % (time.monotonic() - self.started, step.__name__), flush=True)

    def start(self, output=None, focus=True):
        """Starts the program (its output in `output`, by default the road's) and waits for it on
        the bus and for its main window; with `focus`, the window takes the keyboard (no window
        manager here: the keyboard goes where the test puts the input focus). The window."""
        self.app = self.desktop.spawn([self.program], output or self.output)
        self.a11y = LaunchAccessibility(self.env, self.app.pid)
        window = program_shown(self.a11y, self.desktop)
        if focus:
            subprocess.run(["xdotool", "windowfocus", "--sync", window[4]], env=self.env)
        return window

    def close(self):
        end(self.app)
        self.desktop.close()

    def click(self, node):
        """A click in the middle of the node once it holds still: a page or popover still
        settling moves it away."""
        still, seen = holds_still(self.a11y, node)
        check(still, "%s %r has no steady place on the screen: %s" % (node.getRoleName(), node.name, seen[-3:]))
        self.a11y.click(node, self.env)

    def showing(self, role, name=None, pattern=None, timeout=30):
        return wait_for(lambda: self.a11y.find(role, name, pattern), timeout, 0.2)

    def shown(self, role, name=None, pattern=None, timeout=30):
        """Like `showing`, but a missing node fails the step with what the screen showed."""
        node = self.showing(role, name, pattern, timeout)
        check(node, "no %s %r on the screen\n%s" % (role, name or pattern, outline(self.a11y)))
        return node


def end(process, timeout=60):
    """Ends a process this test started: asked first, killed if it does not go in time."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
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


def read_json(path):
    """A JSON file's value, or None when it is missing or does not decode."""
    try:
        with open(path) as f:
            return json.load(f)
    except (FileNotFoundError, ValueError):
        return None


def ended_meeting(folder):
    """The meeting folder's meta.json once the recording has ended, else None."""
    meta = os.path.join(folder, "meta.json")
    if not os.path.exists(meta):
        return None
    with open(meta) as f:
        data = json.load(f)
    return data if data.get("ended") else None


def with_logs(failure, desktop, output=None):
    """The failure with the tail of the program's output file (every launch's when None) and of
    its log."""
    out = ""
    try:
        if output is None:
            out = desktop.program_output()[-4000:]
        else:
            with open(os.path.join(desktop.work, output)) as f:
                out = f.read()[-4000:]
    except OSError:
        pass
    return AssertionError("%s\n--- program output\n%s\n--- vellumo.log\n%s" % (failure, out, desktop.app_log()[-6000:]))


class Accessibility:
    """The program as the accessibility bus shows it."""

    def __init__(self, env):
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[name] = env[name]
        import pyatspi
        self.atspi = pyatspi
        # A press answers once the program has done what it does (a page it opens is made by
        # then), which can take seconds on a loaded machine with sanitizers; the bus's own
        # limit is under one. A press that gets no answer in this time has failed.
        pyatspi.setTimeout(PRESS_TIMEOUT_MS, 30000)

    def application(self):
        desktop = self.atspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name and "vellumo" in app.name.lower():
                return app
        return None

    def find(self, root, role, name=None, pattern=None, shown=False, state=None):
        """The first node under root of that role (one of "a|b", any for None) with that name, or
        whose whole name matches the pattern. With `shown`, only what is on the screen is read;
        with `state`, only a node in that state counts. None when there is none."""
        def matches(node):
            try:
                if role is not None and node.getRoleName() not in role.split("|"):
                    return False
                if name is not None and node.name != name:
                    return False
                if pattern is not None and re.fullmatch(pattern, node.name or "", re.S) is None:
                    return False
                return state is None or node.getState().contains(state)
            except Exception:
                return False
        for node in (self.shown_walk(root) if shown else self.walk(root)):
            if matches(node):
                return node
        return None

    def find_all(self, root, role, pattern, shown=False):
        """Every node under root of that role whose name matches; a node that goes away while it
        is read (the view moved on) is passed over. With `shown`, only what is on the screen."""
        found = []
        for node in (self.shown_walk(root) if shown else self.walk(root)):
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

    def shown_walk(self, root):
        """Every node under root that is on the screen, breadth first, without going into what
        is not: hidden pages and closed views are not read at all."""
        queue = [root] if root is not None else []
        while queue:
            node = queue.pop(0)
            try:
                if node is not root and not node.getState().contains(self.atspi.STATE_SHOWING):
                    continue
                yield node
                queue.extend(node.getChildAtIndex(index) for index in range(node.childCount))
            except Exception:
                continue

    def press(self, node):
        """The node's press (or toggle, for what only toggles) over the bus. It fails when the
        node offers neither, when the program refuses the action, and when it does not answer
        in time: a press that fails never passes."""
        action = node.queryAction()
        names = [action.getName(index) for index in range(action.nActions)]
        if os.environ.get("VELLUMO_DESKTOP_DEBUG"):
            print("actions of %s: %s" % (node.name, names))
        for wanted in ("Press", "press", "click", "Toggle", "toggle", "activate"):
            if wanted in names:
                if not action.doAction(names.index(wanted)):
                    raise AssertionError("the program refused the press on %r" % node.name)
                return
        raise AssertionError("%r offers no press: %s" % (node.name, names))

    def click(self, node, env):
        """A click in the middle of the node, where the accessibility bus says it is."""
        extents = node.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        if os.environ.get("VELLUMO_DESKTOP_DEBUG"):
            print("click %s at %d,%d (%dx%d)" % (node.name, x, y, extents.width, extents.height))
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)

    def checked(self, node):
        return node.getState().contains(self.atspi.STATE_CHECKED)

    def showing(self, node):
        """The node is on the screen (a node that went away reads as not)."""
        try:
            return node.getState().contains(self.atspi.STATE_SHOWING)
        except Exception:
            return False


class LaunchAccessibility(Accessibility):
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

    def find(self, role, name=None, pattern=None):
        """The first node on the screen of that role, with that name or matching that pattern."""
        return Accessibility.find(self, self.application(), role, name, pattern, shown=True)

    def focused(self):
        """The innermost focused node: a focus scope around it reports the focus as well."""
        found = None
        for node in self.shown_walk(self.application()):
            try:
                if node.getState().contains(self.atspi.STATE_FOCUSED):
                    found = node
            except Exception:
                continue
        return found


def program_shown(a11y, desktop, timeout=60):
    """Waits for the program on the accessibility bus and for its main window; the window's
    (width, height, x, y, id)."""
    check(wait_for(a11y.application, timeout), "the program is not on the accessibility bus")
    window = wait_for(desktop.main_window, timeout)
    check(window, "the main window did not show")
    return window


def holds_still(a11y, node, timeout=20, step=0.1):
    """Whether the node keeps one place on the screen for two looks in a row within the timeout
    (a page or popover still settling moves it), and the places seen."""
    def place():
        try:
            box = node.queryComponent().getExtents(a11y.atspi.DESKTOP_COORDS)
            return (box.x, box.y, box.width, box.height)
        except Exception:
            return None
    seen = []

    def steady():
        seen.append(place())
        return len(seen) > 1 and seen[-1] == seen[-2] and seen[-1] is not None and seen[-1][2] > 0
    return bool(wait_for(steady, timeout, step)), seen


class UserAccessibility(Accessibility):
    """The reader with a user's pointer and keyboard on the same desktop, finding what is on the
    screen by role (any for None) and a pattern of the whole name."""

    def __init__(self, env):
        super().__init__(env)
        self.env = env

    def find(self, role, pattern):
        """The first showing node of that role whose whole name matches."""
        return Accessibility.find(self, self.application(), role, pattern=pattern, state=self.atspi.STATE_SHOWING)

    def click(self, node):
        super().click(node, self.env)

    def type(self, characters):
        subprocess.run(["xdotool", "type", "--delay", "60", characters], env=self.env, check=True)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self.env, check=True)


# Lookups over what the program shows, for any of the readers above: nodes on the screen.
def named(a11y, role, name):
    """A showing node of that role and exact name, or None."""
    for node in a11y.shown_walk(a11y.application()):
        try:
            if node.getRoleName() == role and node.name == name:
                return node
        except Exception:
            continue
    return None


def containing(a11y, fragment):
    """Every showing node whose name or text holds the fragment, as (role, name, node)."""
    found = []
    for node in a11y.shown_walk(a11y.application()):
        try:
            name = node.name or ""
            if fragment not in name and node.getRoleName() in ("text", "label", "static"):
                try:
                    name = node.queryText().getText(0, -1) or name
                except Exception:
                    pass
            if fragment in name:
                found.append((node.getRoleName(), name, node))
        except Exception:
            continue
    return found


def texts(a11y):
    """(node, its text) of every showing text field."""
    found = []
    for node in a11y.shown_walk(a11y.application()):
        try:
            if node.getRoleName() == "text":
                found.append((node, node.queryText().getText(0, -1)))
        except Exception:
            continue
    return found


def field_holding(a11y, value):
    return next((node for node, held in texts(a11y) if held == value), None)


def outline(a11y):
    """The showing nodes that carry a name, one a line, for a failure message."""
    lines = []
    for node in a11y.shown_walk(a11y.application()):
        try:
            if node.name and node.getRoleName() != "application":
                lines.append("%s: %s" % (node.getRoleName(), node.name[:120]))
        except Exception:
            continue
    return "\n".join(lines[:200])


def matching(a11y, role, pattern):
    """The first node of that role whose whole name matches the pattern, shown or not."""
    for node in a11y.walk(a11y.application()):
        try:
            if node.getRoleName() == role and re.fullmatch(pattern, node.name or "", re.S):
                return node
        except Exception:
            continue
    return None


# A live transcript line as the accessibility bus reads it: "speaker, time: text".
LIVE_LINE = r".+, \d{1,2}:\d{2}(:\d{2})?: .*"


def live_lines_arriving(a11y, started, timeout=100):
    """Gathers the live lines the view holds until they have grown twice (or the timeout): a list
    of (seconds since `started`, lines seen so far, lines seen on the screen so far), and the set
    of lines. A view shows the newest few and lines of the other track land in time order among
    them, so every line ever held is kept."""
    seen, shown = set(), set()
    arrivals = []

    def grown_twice():
        held = a11y.find_all(a11y.application(), "label", LIVE_LINE)
        new = {line.name for line in held} - seen
        showing = {line.name for line in held if a11y.showing(line)} - shown
        shown.update(showing)
        if new:
            seen.update(new)
            arrivals.append((round(time.monotonic() - started, 1), len(seen), len(shown)))
        return len(arrivals) >= 2
    wait_for(grown_twice, timeout, step=0.5)
    return arrivals, seen, shown


def live_line_in_view(a11y):
    """Whether a live line lies inside its list's visible area (a list scrolled past its rows
    shows nothing, though its rows are still on the bus)."""
    def box(node):
        e = node.queryComponent().getExtents(a11y.atspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height
    for line in a11y.find_all(a11y.application(), "label", LIVE_LINE, shown=True):
        try:
            x, y, w, h = box(line)
            lx, ly, lw, lh = box(line.parent)
        except Exception:
            continue
        if h > 0 and y < ly + lh and y + h > ly:
            return True
    return False


def check_live_lines(arrivals, seen, shown, started):
    """Live lines came while the recording ran, piece by piece, not in one batch, and the view
    showed them."""
    print("live lines over time (s since the start, lines held, lines shown): %s" % arrivals)
    print("live lines: %s" % [line[:60] for line in sorted(seen)[:4]])
    check(arrivals, "no live line arrived during %.0f s of recording" % (time.monotonic() - started))
    check(len(arrivals) >= 2, "the live lines came in one batch: %s" % arrivals)
    check(shown, "no live line was shown on the screen: %s" % arrivals)


def watch_rail_jobs(a11y, done, timeout, first_seen=None):
    """The titles of the jobs the work rail showed with their cancel button, read from when it is
    called until `done()` holds (and a second after) or the timeout ends; `first_seen` is called
    when the first shows. Only the rail's part of the tree is read, every few hundredths of a
    second, so a job that runs for a moment is seen."""
    heading = wait_for(lambda: named(a11y, "heading", text("rail.runningNow")), 10)
    check(heading, "no work rail with its running-now heading in the window")
    rail = heading.parent
    cancel = text("rail.cancelJob")
    seen = []
    ends = time.monotonic() + timeout
    finished_at = None
    while time.monotonic() < ends:
        for node in a11y.walk(rail):
            try:
                if node.getRoleName() == "push button" and node.name == cancel:
                    row = node.parent
                    while row is not None and row.getRoleName() not in ("grouping", "panel"):
                        row = row.parent
                    title = row.name if row is not None else ""
                    if title not in seen:
                        seen.append(title)
                        if len(seen) == 1 and first_seen is not None:
                            first_seen()
            except Exception:
                continue
        if finished_at is None and done():
            finished_at = time.monotonic()
        if finished_at is not None and time.monotonic() > finished_at + 1:
            break
        time.sleep(0.03)
    return seen


def check_live_transcript(a11y, desktop, model, started):
    """With the live transcript switched on: the served speech model arrives, live lines arrive
    piece by piece while the recording runs (a track's first piece about 35 s into it, the two
    tracks apart), and after the other track's lines landed among them the view still shows lines."""
    models = os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "SpeechModels")
    check(wait_for(lambda: model.arrived(models), 60), "the speech model never arrived from the loopback servers")
    check_live_lines(*live_lines_arriving(a11y, started), started)
    check(wait_for(lambda: live_line_in_view(a11y), 5), "the live lines are held but none is in view")

