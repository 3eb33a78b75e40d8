#!/usr/bin/env python3
"""Drives the settings page of the real program through the accessibility bus: turns the MCP
server on, reads the address and the revealed token from the page, connects to the server
with the reference MCP client, then switches automatic summaries on and finds both settings
in "settings.json". A private X server, session bus, accessibility bus and keyring (for the
token); skips (77) when a tool is missing."""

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
TOOLS = ("Xvfb", "xdotool", "dbus-daemon", "dbus-send", "gnome-keyring-daemon", "node")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CATALOG = os.path.join(SOURCE, "VellumoStrings", "catalog")
SDK = os.path.join(SOURCE, "tests", "mcp-sdk")

# Connects with the shown address and token and lists the tools; prints their number.
CLIENT = """
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
const [url, token] = process.argv.slice(1);
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: "vellumo-settings-check", version: "1.0.0" });
await client.connect(transport);
const { tools } = await client.listTools();
console.log(`tools ${tools.length}`);
await client.close();
"""


def reexec_with_pyatspi():
    try:
        import pyatspi  # noqa: F401
        return True
    except ImportError:
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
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
    for path in glob.glob(os.path.join(CATALOG, "*.json")):
        with open(path) as f:
            entries = json.load(f)
        if key in entries:
            return entries[key]["en"]
    raise KeyError(key)


class Desktop:
    """A private X server, session bus, accessibility bus and keyring, stopped by process id."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.run = os.path.join(work, "run")
        os.makedirs(self.run, mode=0o700)
        self.env = dict(os.environ)
        for name in ("PULSE_SERVER", "WAYLAND_DISPLAY", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS"):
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
            # No sound server: the program must not reach the user's own.
            "PULSE_SERVER": "unix:" + os.path.join(self.run, "no-pulse"),
        })
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1400x1000x24", "-nolisten",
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
        keyring = self.spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"], "keyring.log",
                             stdin=subprocess.PIPE)
        keyring.stdin.write(b"test-keyring-password")
        keyring.stdin.close()
        check(wait_for(self.has_keyring, 20), "the keyring did not take the Secret Service name")

    def has_keyring(self):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                 "string:org.freedesktop.secrets"], env=self.env, capture_output=True, text=True)
        return "boolean true" in result.stdout

    def spawn(self, argv, log, stdin=None):
        out = open(os.path.join(self.work, log), "w")
        process = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT, stdin=stdin)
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

    def find(self, role, pattern):
        for node in self.walk(self.application()):
            try:
                if node.getRoleName() == role and re.fullmatch(pattern, node.name or "", re.S):
                    return node
            except Exception:
                continue
        return None

    def press(self, node):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if os.environ.get("SETTINGS_DEBUG"):
            print("actions of %r: %s" % (node.name, names))
        for wanted in ("press", "Press", "toggle", "Toggle", "click", "activate"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        action.doAction(0)

    def click(self, node, env):
        """A click in the middle of the node, where the accessibility bus says it is."""
        extents = node.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)

    def switch(self, name):
        """A settings switch: a button named by its row whose description is its value, 1 or 0."""
        for node in self.walk(self.application()):
            try:
                if node.getRoleName() in ("push button", "check box") and node.name == name \
                        and node.description in ("0", "1"):
                    return node
            except Exception:
                continue
        return None

    def checked(self, node):
        return node.description == "1"


def stored(desktop):
    try:
        with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo", "settings.json")) as f:
            return json.load(f)
    except (FileNotFoundError, ValueError):
        return {}


def journey(program, work):
    desktop = Desktop(work)
    app = None
    try:
        config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
        os.makedirs(config)
        with open(os.path.join(config, "settings.json"), "w") as f:
            json.dump({"onboarding.seen": True, "automaticMeetingDetection": False}, f)

        app = desktop.spawn([program], "vellumo.out")
        a11y = Accessibility(desktop.env)
        check(wait_for(a11y.application, 60), "the program is not on the accessibility bus")
        # Without a tray host the window opens at launch; the sidebar leads to the settings.
        window = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vellumo$"],
                                                 env=desktop.env, capture_output=True, text=True).stdout.split(), 60)
        check(window, "the main window did not open")
        destination = wait_for(lambda: a11y.find("push button", "Settings"), 30)
        check(destination, "the sidebar has no Settings destination")
        a11y.click(destination, desktop.env)

        mcp = wait_for(lambda: a11y.switch(text("settings.mcp.title")), 30)
        if not mcp and os.environ.get("SETTINGS_DEBUG"):
            for node in a11y.walk(a11y.application()):
                try:
                    print(node.getRoleName(), repr(node.name))
                except Exception:
                    pass
        if not mcp and os.environ.get("SETTINGS_DEBUG"):
            with open(os.path.join(work, "vellumo.out")) as f:
                print(f.read()[-3000:])
        check(mcp, "the MCP switch is not on the settings page")
        check(not a11y.checked(mcp), "the MCP server starts switched off")
        a11y.press(mcp)
        check(wait_for(lambda: stored(desktop).get("mcpServerEnabled") is True, 20), "mcpServerEnabled was not stored")

        address = wait_for(lambda: a11y.find("label", r"http://127\.0\.0\.1:\d+/mcp"), 60)
        check(address, "the server's address did not show (is the Secret Service answering?)")
        url = address.name
        reveal = a11y.find("push button", re.escape(text("settings.mcp.token.reveal")))
        check(reveal, "no button reveals the token")
        masked = text("settings.mcp.token.masked")
        a11y.press(reveal)
        token_node = wait_for(lambda: a11y.find("label", r"[A-Za-z0-9_\-]{20,}"), 20)
        check(token_node and token_node.name != masked, "the revealed token is not readable")
        token = token_node.name

        client = subprocess.run(["node", "--input-type=module", "-e", CLIENT, url, token], cwd=SDK,
                                capture_output=True, text=True, timeout=60)
        check(client.returncode == 0 and re.search(r"tools [1-9]", client.stdout),
              "the MCP client could not use the shown address and token: %s %s" % (client.stdout, client.stderr))
        wrong = subprocess.run(["node", "--input-type=module", "-e", CLIENT, url, token + "x"], cwd=SDK,
                               capture_output=True, text=True, timeout=60)
        check(wrong.returncode != 0, "a wrong token was let in")

        summaries = a11y.switch(text("settings.summaries.title"))
        check(summaries, "the automatic summaries switch is not on the page")
        check(not a11y.checked(summaries), "automatic summaries start switched off")
        a11y.press(summaries)
        check(wait_for(lambda: stored(desktop).get("automaticSummary") is True, 20),
              "automaticSummary was not stored in settings.json")
        check(app.poll() is None, "the program ended")
        print("ok   MCP client connected to %s; automaticSummary and mcpServerEnabled stored" % url)
    finally:
        if app is not None and app.poll() is None:
            app.terminate()
            try:
                app.wait(30)
            except subprocess.TimeoutExpired:
                app.kill()
        desktop.close()


def main():
    if not reexec_with_pyatspi():
        print("skipped: python3-pyatspi is not installed")
        return SKIP
    for tool in TOOLS:
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return SKIP
    if not os.path.exists(BUS_LAUNCHER):
        print("skipped: at-spi2-core is not installed")
        return SKIP
    if not os.path.isdir(os.path.join(SDK, "node_modules", "@modelcontextprotocol")):
        print("skipped: the MCP client package is not installed")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        journey(sys.argv[1], os.path.join(work, "settings"))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
