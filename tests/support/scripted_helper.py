"""A scripted Helper for Ask on the loopback interface, and the pairing the program reads: the
Helper's port in the settings and its token in the desktop's Secret Service.

    helper = ScriptedHelper(titles, ["harbour crane"], "In %s the crane inspection was moved.")
    store_helper_token(desktop)            # a PrivateDesktop with keyring=True
    settings.update(helper_settings(helper.port))
"""

import http.server
import json
import socketserver
import subprocess
import threading

from private_desktop import check

TOKEN = "ask-road-token-0123456789abcdefghijklmnopqrstu"
SECRET_SERVICE = "com.tessaloom.vellumo.helper"
PLANNER_PROMPT = "You turn a question"


def helper_settings(port):
    """Ask answers through the Helper on `port`, which the program does not start itself."""
    return {"askHelperModel": "claude/default", "helperPort": port, "helperDisconnected": True}


def store_helper_token(desktop):
    """An unlocked gnome-keyring on the desktop's private bus, holding the Helper's token."""
    desktop.start_keyring()
    store = ("import gi, sys\n"
             "gi.require_version('Secret', '1')\n"
             "from gi.repository import Secret\n"
             "schema = Secret.Schema.new('com.tessaloom.vellumo.Secret', Secret.SchemaFlags.DONT_MATCH_NAME,\n"
             "    {'service': Secret.SchemaAttributeType.STRING, 'account': Secret.SchemaAttributeType.STRING})\n"
             "ok = Secret.password_store_sync(schema, {'service': sys.argv[1], 'account': 'token'},\n"
             "    Secret.COLLECTION_DEFAULT, 'helper token', sys.argv[2], None)\n"
             "sys.exit(0 if ok else 1)\n")
    stored = subprocess.run(["/usr/bin/python3", "-c", store, SECRET_SERVICE, TOKEN], env=desktop.env,
                            capture_output=True, text=True, timeout=30)
    check(stored.returncode == 0, "the token could not be stored: %s" % stored.stderr)


def secret_binding_missing():
    """Why the token cannot be stored here (libsecret's Python binding is missing), or None."""
    probe = subprocess.run(["/usr/bin/python3", "-c", "import gi; gi.require_version('Secret', '1')"],
                           capture_output=True)
    return "libsecret's Python binding is missing" if probe.returncode != 0 else None


class ScriptedHelper:
    """The Helper's loopback interface: "/status" offers one ready provider and model, and
    "/v1/chat/completions" answers the planner with a plan to look for `plan_words` and the
    writer with `answer` % the one title of `titles` its records carry; with `reply`, every
    request but the planner's gets `reply(system prompt, user text)` instead. Every request must
    bear the paired token; each one is kept for the test to read."""

    def __init__(self, titles, plan_words, answer, reply=None):
        self.requests = []
        self.refused = 0
        helper = self
        replying = reply

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *arguments):
                pass

            def authorised(self):
                if self.headers.get("Authorization") == "Bearer " + TOKEN:
                    return True
                helper.refused += 1
                self.reply(401, "application/json", json.dumps({"error": {"message": "bad token"}}))
                return False

            def reply(self, status, kind, body):
                data = body.encode()
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                if not self.authorised():
                    return
                if self.path == "/status":
                    self.reply(200, "application/json", json.dumps({
                        "apiVersion": 1, "helperVersion": "1.0.0",
                        "providers": [{"id": "claude", "state": "ready", "version": "1", "models": ["default"]}]}))
                else:
                    self.reply(404, "text/plain", "no such path")

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")
                if not self.authorised():
                    return
                if self.path != "/v1/chat/completions":
                    self.reply(404, "text/plain", "no such path")
                    return
                helper.requests.append(body)
                system = next((m["content"] for m in body.get("messages", []) if m.get("role") == "system"), "")
                user = "\n".join(m["content"] for m in body.get("messages", []) if m.get("role") == "user")
                if system.startswith(PLANNER_PROMPT):
                    reply = json.dumps({"intent": "utterances", "text": list(plan_words)})
                elif replying is not None:
                    reply = replying(system, user)
                else:
                    named = [title for title in titles if title in user]
                    reply = (answer % named[0] if len(named) == 1
                             else "The records name %d meetings." % len(named))
                if body.get("stream"):
                    events = "".join("data: %s\n\n" % json.dumps({"choices": [{"delta": {"content": piece}}]})
                                     for piece in (reply[:12], reply[12:]))
                    self.reply(200, "text/event-stream", events + "data: [DONE]\n\n")
                else:
                    self.reply(200, "application/json", json.dumps({
                        "choices": [{"index": 0, "message": {"role": "assistant", "content": reply},
                                     "finish_reason": "stop"}]}))

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def roles(self):
        """"planner"/"writer" for each chat request, in order."""
        result = []
        for body in self.requests:
            system = next((m["content"] for m in body.get("messages", []) if m.get("role") == "system"), "")
            result.append("planner" if system.startswith(PLANNER_PROMPT) else "writer")
        return result

    def writer_text(self):
        """Everything the last writer request was given."""
        return "\n".join(m["content"] for m in self.requests[-1]["messages"]) if self.requests else ""

    def close(self):
        self.server.shutdown()
        self.server.server_close()
