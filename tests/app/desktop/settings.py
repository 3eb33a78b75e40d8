#!/usr/bin/env python3
"""Drives the settings page of the real program through the accessibility bus: turns the MCP
server on, reads the address and the revealed token from the page, connects to the server
with the reference MCP client, then switches automatic summaries on and finds both settings
in "settings.json". A private X server, session bus, accessibility bus and keyring (for the
token); skips (77) when a tool is missing."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import private_desktop  # noqa: E402
from private_desktop import BUS_LAUNCHER, SKIP, PrivateDesktop, check, reexec_with, text, wait_for  # noqa: E402,F401

TOOLS = ("Xvfb", "xdotool", "dbus-daemon", "dbus-send", "gnome-keyring-daemon", "node")
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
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


class Accessibility(private_desktop.Accessibility):
    """The shared reader, with this test's lookups and the settings switches."""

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
    desktop = PrivateDesktop(work, accessibility=True, keyring=True)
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
    if not reexec_with("pyatspi"):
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
