"""The program's MCP server as a user reaches it: switched on from the settings page, its address
and revealed token read off the page, and the reference MCP client (tests/mcp-sdk) connecting
with them.

    node = settings_switch(a11y, text("settings.mcp.title")); a11y.press(node)
    url, token = shown_connection(a11y)
    listed = run_client(url, token, "list_meetings", {})
"""

import json
import os
import re
import shutil
import subprocess

import private_desktop
from private_desktop import check, matching, text, wait_for

SDK = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp-sdk"))

# Connects with an address and token and lists the tools ("tools <n>"); with a tool's name and
# its JSON arguments it then calls that tool and prints its result's text ("result <text>").
CLIENT = """
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
const [url, token, tool, args] = process.argv.slice(1);
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: "vellumo-desktop-check", version: "1.0.0" });
await client.connect(transport);
const { tools } = await client.listTools();
console.log(`tools ${tools.length}`);
if (tool) {
  const result = await client.callTool({ name: tool, arguments: JSON.parse(args || "{}") });
  if (result.isError) { console.error(result.content[0].text); process.exit(1); }
  console.log(`result ${result.content[0].text}`);
}
await client.close();
"""


def client_missing():
    """Why the reference client cannot run here, or None."""
    if shutil.which("node") is None:
        return "node is not installed"
    if not os.path.isdir(os.path.join(SDK, "node_modules", "@modelcontextprotocol")):
        return "the MCP client package is not installed"
    return None


def run_client(url, token, tool=None, arguments=None):
    """The client's run: returncode, stdout ("tools <n>", then "result <json>") and stderr."""
    argv = ["node", "--input-type=module", "-e", CLIENT, url, token]
    if tool:
        argv += [tool, json.dumps(arguments or {})]
    return subprocess.run(argv, cwd=SDK, capture_output=True, text=True, timeout=60)


def tool_result(run):
    """The parsed result a client run printed, or None."""
    match = re.search(r"^result (.*)$", run.stdout, re.M)
    return json.loads(match.group(1)) if match else None


def settings_switch(a11y, name):
    """A settings switch: a check box named by its row. Rows below the page's fold count too."""
    return private_desktop.Accessibility.find(a11y, a11y.application(), "check box", name)


def switched_on(node):
    """The switch's checked state, as the accessibility bus reports it."""
    import pyatspi
    return node.getState().contains(pyatspi.STATE_CHECKED)


def shown_connection(a11y):
    """(address, token) the settings page shows once the server is on; the token is revealed
    with its button."""
    address = wait_for(lambda: matching(a11y, "label", r"http://127\.0\.0\.1:\d+/mcp"), 60)
    check(address, "the server's address did not show (is the Secret Service answering?)")
    reveal = matching(a11y, "push button", re.escape(text("settings.mcp.token.reveal")))
    check(reveal, "no button reveals the token")
    a11y.press(reveal)
    token = wait_for(lambda: matching(a11y, "label", r"[A-Za-z0-9_\-]{20,}"), 20)
    check(token and token.name != text("settings.mcp.token.masked"), "the revealed token is not readable")
    return address.name, token.name
