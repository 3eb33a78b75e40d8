#!/usr/bin/env python3
"""Writes, edits and copies a meeting's follow-up e-mail through the accessibility bus, as a
user with a screen reader would, on a desktop of its own (a private X server, session bus and
accessibility bus). The e-mail pane runs in a small window of its own; its ask for a draft goes
to a scripted OpenAI-compatible engine on loopback.

  a meeting with a summary -> press "Write Email" -> the engine is asked and the e-mail shows
  -> type into the body -> "email.edits.json" holds the edit a moment later
  -> press "Copy Email" -> the button says "Copied" and the clipboard holds subject and body.

Usage: drafts.py <drafts_desktop_host program> [screenshot folder]
Exits 77 (skipped) when a tool it needs is missing."""

import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from private_desktop import SKIP, Accessibility, PrivateDesktop, check, text, wait_for, why_it_cannot_run  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "import", "dbus-daemon")

SUBJECT = "Budget review: next steps"
BODY = "Hi all,\n\nThanks for the meeting. We agreed to ship on Friday.\n\nBest,\nAnn"


class ScriptedEngine(http.server.BaseHTTPRequestHandler):
    """Answers every chat request with the e-mail above and keeps what it was asked."""
    requests = []

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        ScriptedEngine.requests.append((self.path, json.loads(self.rfile.read(length) or b"{}")))
        reply = json.dumps({"subject": SUBJECT, "body": BODY})
        answer = json.dumps({"id": "1", "object": "chat.completion", "model": "scripted",
                             "choices": [{"index": 0, "finish_reason": "stop",
                                          "message": {"role": "assistant", "content": reply}}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


def clipboard(desktop, program):
    """The clipboard's text, as another program on this desktop reads it."""
    result = subprocess.run([program, "--clipboard"], env=desktop.env, capture_output=True, text=True, timeout=30)
    return result.stdout


def write_meeting(folder):
    os.makedirs(folder)
    summary = {"model": "gemma", "task": "summary-v3", "base_model": "gemma", "source": "original",
               "source_segments": 3, "created_at": "2026-08-01T11:00:00Z", "title": "Budget review",
               "summary": "We agreed the budget.", "topics": ["Budget"], "questions": [],
               "decisions": ["Ship Friday"], "actions": [{"text": "Send notes", "owner": "Ann"}]}
    with open(os.path.join(folder, "summary.json"), "w") as f:
        json.dump(summary, f)


def road(program, work, shots):
    os.makedirs(work, exist_ok=True)
    desktop = PrivateDesktop(work, accessibility=True)
    desktop.env.update({"no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ScriptedEngine)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        folder = os.path.join(work, "Sessions", "2026.08.01-0930")
        write_meeting(folder)
        host = desktop.spawn([program, folder, "http://127.0.0.1:%d" % server.server_port], "host.log")
        a11y = Accessibility(desktop.env)
        check(wait_for(a11y.application, 30), "the drafts window is not on the accessibility bus")

        write = wait_for(lambda: a11y.find(a11y.application(), "push button", text("drafts.email.write")), 20)
        check(write, "no write button on the empty e-mail pane")
        a11y.click(write, desktop.env)
        copy = wait_for(lambda: a11y.find(a11y.application(), "push button", text("drafts.email.copy")), 30)
        check(copy, "the written e-mail did not show (engine asked %d times, folder holds %s): %s" % (
            len(ScriptedEngine.requests), sorted(os.listdir(folder)), open(os.path.join(work, "host.log")).read()))
        check(len(ScriptedEngine.requests) == 1 and ScriptedEngine.requests[0][0] == "/v1/chat/completions",
              "the engine was not asked once: %r" % ScriptedEngine.requests)
        with open(os.path.join(folder, "email.json")) as f:
            written = json.load(f)
        check(written["subject"] == SUBJECT and written["body"] == BODY, "email.json holds %r" % written)

        body = wait_for(lambda: a11y.find(a11y.application(), "text", text("drafts.email.body")), 10)
        check(body, "no e-mail body editor")
        a11y.click(body, desktop.env)
        subprocess.run(["xdotool", "key", "ctrl+End"], env=desktop.env, check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", " PS: slides attached."], env=desktop.env, check=True)
        edits = os.path.join(folder, "email.edits.json")
        check(wait_for(lambda: os.path.exists(edits), 10), "the edit was not saved")
        with open(edits) as f:
            saved = json.load(f)
        check(saved["body"] == BODY + " PS: slides attached." and saved["edited_from"] == written["provenance"]["created_at"],
              "email.edits.json holds %r" % saved)
        check("subject" not in saved, "an unchanged subject was stored")

        a11y.click(wait_for(lambda: a11y.find(a11y.application(), "push button", text("drafts.email.copy")), 10), desktop.env)
        check(wait_for(lambda: a11y.find(a11y.application(), "push button", text("drafts.copied")), 5), "the copy button did not confirm")
        copied = wait_for(lambda: clipboard(desktop, program), 20)
        expected = "%s: %s\n\n%s PS: slides attached." % (text("drafts.email.subject"), SUBJECT, BODY)
        check(copied == expected, "the clipboard holds %r" % copied)
        subprocess.run(["import", "-window", "root", os.path.join(shots, "drafts-desktop.png")], env=desktop.env)

        host.terminate()
        host.wait(20)
    finally:
        server.shutdown()
        desktop.close()


def main():
    missing = why_it_cannot_run(TOOLS)
    if missing:
        print("skipped: " + missing)
        return SKIP
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        shots = sys.argv[2] if len(sys.argv) > 2 else work
        os.makedirs(shots, exist_ok=True)
        road(program, os.path.join(work, "road"), shots)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
