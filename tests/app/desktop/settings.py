#!/usr/bin/env python3
"""Drives the settings page of the real program through the accessibility bus: turns the MCP
server on, reads the address and the revealed token from the page, connects to the server
with the reference MCP client, then switches automatic summaries on and finds both settings
in "settings.json". A private X server, session bus, accessibility bus and keyring (for the
token); skips (77) when a tool is missing."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import private_desktop  # noqa: E402
from desktop_home import SETTLED, write_settings  # noqa: E402
from private_desktop import PrivateDesktop, check, desktop_test, matching, text, wait_for  # noqa: E402
from mcp_reference import client_missing, run_client, settings_switch, shown_connection, switched_on  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "dbus-daemon", "dbus-send", "gnome-keyring-daemon", "node")


class Accessibility(private_desktop.Accessibility):
    """The shared reader, with this test's lookups and the settings switches."""

    def find(self, role, pattern):
        return matching(self, role, pattern)

    def switch(self, name):
        return settings_switch(self, name)

    def checked(self, node):
        return switched_on(node)


def journey(program, work):
    with PrivateDesktop(work, accessibility=True, keyring=True) as desktop:
        write_settings(desktop, SETTLED)

        app = desktop.launch(program, output="vellumo.out")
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
        check(wait_for(lambda: desktop.settings().get("mcpServerEnabled") is True, 20), "mcpServerEnabled was not stored")

        url, token = shown_connection(a11y)

        client = run_client(url, token)
        check(client.returncode == 0 and re.search(r"tools [1-9]", client.stdout),
              "the MCP client could not use the shown address and token: %s %s" % (client.stdout, client.stderr))
        wrong = run_client(url, token + "x")
        check(wrong.returncode != 0, "a wrong token was let in")

        summaries = a11y.switch(text("settings.summaries.title"))
        check(summaries, "the automatic summaries switch is not on the page")
        check(not a11y.checked(summaries), "automatic summaries start switched off")
        a11y.press(summaries)
        check(wait_for(lambda: desktop.settings().get("automaticSummary") is True, 20),
              "automaticSummary was not stored in settings.json")
        check(app.poll() is None, "the program ended")
        print("ok   MCP client connected to %s; automaticSummary and mcpServerEnabled stored" % url)


if __name__ == "__main__":
    sys.exit(desktop_test(journey, TOOLS, "settings.py <vellumo program>", refusals=(client_missing,),
                          folder="settings"))
